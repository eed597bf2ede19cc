// The link label: how it looks, and that it opens its address only for a left-button press and
// release that both fall on it.
#include <QMouseEvent>
#include <QPalette>
#include <QtTest>
#include <vector>

#include "app/window/link_label.h"

using vornak::TProUrlLabel;

Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

const QString kSite = QStringLiteral("http://vornak.example/");

// The label at 408,48 (140 x 13) on a parent, as in the window.
struct Fixture {
  QWidget parent;
  TProUrlLabel* label = nullptr;
  std::vector<QUrl> opened;

  Fixture() {
    parent.resize(562, 113);
    label = new TProUrlLabel(&parent);
    label->setGeometry(408, 48, 140, 13);
    label->SetUrl(kSite);
    label->SetOpener([this](const QUrl& url) { opened.push_back(url); });
  }
};

}  // namespace

class LinkLabelTest : public QObject {
  Q_OBJECT

 private slots:
  void LooksLikeALink() {
    Fixture fixture;
    const TProUrlLabel& label = *fixture.label;
    QCOMPARE(label.text(), kSite);
    QCOMPARE(label.Url(), kSite);
    QCOMPARE(label.palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, QRgb{0x0000FF});
    QVERIFY(label.font().underline());
    QCOMPARE(label.font().pixelSize(), 11);
    QCOMPARE(label.font().families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
  }

  void Clicks_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("press");  // in the label's coordinates
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("opens");

    QTest::newRow("left press and release inside")
        << Qt::LeftButton << QPoint(5, 5) << QPoint(130, 10) << true;
    QTest::newRow("release outside") << Qt::LeftButton << QPoint(5, 5) << QPoint(5, 40) << false;
    QTest::newRow("release just past the right edge")
        << Qt::LeftButton << QPoint(5, 5) << QPoint(140, 5) << false;
    QTest::newRow("press outside, release inside")
        << Qt::LeftButton << QPoint(-30, 5) << QPoint(5, 5) << false;
    QTest::newRow("right button inside")
        << Qt::RightButton << QPoint(5, 5) << QPoint(5, 5) << false;
  }

  void Clicks() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(bool, opens);

    Fixture fixture;
    fixture.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.parent));
    QTest::mousePress(fixture.label, button, Qt::NoModifier, press);
    QTest::mouseRelease(fixture.label, button, Qt::NoModifier, release);
    QCOMPARE(fixture.opened.size(), opens ? std::size_t{1} : std::size_t{0});
    if (opens) QCOMPARE(fixture.opened.front(), QUrl(kSite));

    // A release without a new press opens nothing more.
    QTest::mouseRelease(fixture.label, button, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(fixture.opened.size(), opens ? std::size_t{1} : std::size_t{0});
  }
};

QTEST_MAIN(LinkLabelTest)
#include "link_label_test.moc"
