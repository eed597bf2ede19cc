// Documents at the size limit of 32-bit offsets: both loads refuse one of that size or larger with
// the same text and leave the document empty; one byte less is read. Each string here is about
// 4 GiB, so the cases share them where they can.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/xml/xml_document.h"

namespace vornak::xml {
namespace {

constexpr std::size_t kLimit = TXmlElementRecord::kNone;
constexpr std::string_view kTooLarge = "Invalid XML: document too large";

// Loads into a document that held a root, and gives the error text, or "loaded".
template <typename Load>
std::string LoadError(TXmlDocument& doc, Load load) {
  doc.LoadFromBuffer("<Files><a/></Files>");
  if (!doc.HasRoot()) return "the document held no root before";
  try {
    load();
  } catch (const EXmlError& e) {
    return e.what();
  }
  return "loaded";
}

struct SizeCase {
  std::string_view name;
  std::size_t size;
};

const SizeCase kSizes[] = {
    {"exactly at the limit", kLimit},
    {"one byte past the limit", kLimit + 1},
};

TEST(XmlLargeDocument, TooLargeFromABufferFailsAndLeavesTheDocumentEmpty) {
  const std::string body(kLimit + 1, ' ');
  for (const SizeCase& c : kSizes) {
    TXmlDocument doc;
    EXPECT_EQ(LoadError(doc, [&] { doc.LoadFromBuffer(std::string_view(body).substr(0, c.size)); }),
              kTooLarge)
        << c.name;
    EXPECT_FALSE(doc.HasRoot()) << c.name;
    EXPECT_FALSE(doc.Root()) << c.name;
  }
}

TEST(XmlLargeDocument, TooLargeFromAStringFailsAndLeavesTheDocumentEmpty) {
  for (const SizeCase& c : kSizes) {
    TXmlDocument doc;
    std::string body(c.size, ' ');
    EXPECT_EQ(LoadError(doc, [&] { doc.LoadFromString(std::move(body)); }), kTooLarge) << c.name;
    EXPECT_FALSE(doc.HasRoot()) << c.name;
    EXPECT_FALSE(doc.Root()) << c.name;
  }
}

TEST(XmlLargeDocument, OneByteBelowTheLimitIsRead) {
  std::string body(kLimit - 1, ' ');
  body.replace(0, 8, "<Files/>");
  TXmlDocument doc;
  doc.LoadFromString(std::move(body));
  ASSERT_TRUE(doc.HasRoot());
  EXPECT_EQ(doc.Root().Name(), "Files");
}

}  // namespace
}  // namespace vornak::xml
