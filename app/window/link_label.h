// The link label: shows a web address in blue, underlined, with a hand cursor, and opens it in
// the desktop's browser when the left mouse button is pressed and released over it. A press that
// starts elsewhere or a release outside the label opens nothing.
#pragma once

#include <QLabel>
#include <QUrl>
#include <functional>

namespace vornak {

// UI thread only.
class TProUrlLabel : public QLabel {
  Q_OBJECT

 public:
  using TOpener = std::function<void(const QUrl&)>;
  static constexpr QRgb kLinkColour = 0x0000FF;

  explicit TProUrlLabel(QWidget* parent = nullptr);

  // The address both shown and opened.
  QString Url() const { return FUrl; }
  void SetUrl(const QString& url);

  // What opening does; by default QDesktopServices::openUrl. Tests put a recorder here.
  void SetOpener(TOpener opener) { FOpener = std::move(opener); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString FUrl;
  TOpener FOpener;
  bool FPressedInside = false;
};

}  // namespace vornak
