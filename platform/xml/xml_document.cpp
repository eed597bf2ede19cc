#include "platform/xml/xml_document.h"

#include <span>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/xml/xml_parser.h"

namespace vornak::xml {

const TXmlElementRecord& TXmlElement::Record() const noexcept {
  return FDoc->FElements[FIndex];
}

std::string_view TXmlElement::Name() const noexcept {
  if (FDoc == nullptr) return {};
  const TXmlElementRecord& r = Record();
  return std::string_view(FDoc->FText).substr(r.nameOffset, r.nameLength);
}

std::string_view TXmlElement::Value() const noexcept {
  if (FDoc == nullptr) return {};
  const TXmlElementRecord& r = Record();
  return std::string_view(FDoc->FText).substr(r.valueOffset, r.valueLength);
}

TXmlElement TXmlElement::FirstChild() const noexcept {
  if (FDoc == nullptr) return {};
  const std::uint32_t child = Record().firstChild;
  return child == TXmlElementRecord::kNone ? TXmlElement() : TXmlElement(FDoc, child);
}

TXmlElement TXmlElement::NextSibling() const noexcept {
  if (FDoc == nullptr) return {};
  const std::uint32_t next = Record().nextSibling;
  return next == TXmlElementRecord::kNone ? TXmlElement() : TXmlElement(FDoc, next);
}

TXmlElement TXmlElement::FindChildElement(std::string_view name) const noexcept {
  for (TXmlElement child = FirstChild(); child; child = child.NextSibling()) {
    if (AsciiIEquals(child.Name(), name)) return child;
  }
  return {};
}

void TXmlDocument::Clear() noexcept {
  // Swapping with empty containers gives the memory back, so that an emptied document does not
  // keep a large list file's bytes alive.
  std::string().swap(FText);
  std::vector<TXmlElementRecord>().swap(FElements);
}

void TXmlDocument::LoadFromBuffer(std::string_view bytes) {
  Clear();
  // Offsets are 32-bit; a list file is far below this, and the HTTP client stops at 2 GiB.
  if (bytes.size() >= TXmlElementRecord::kNone) throw EXmlError("Invalid XML: document too large");
  LoadFromString(std::string(bytes));
}

void TXmlDocument::LoadFromString(std::string bytes) {
  Clear();
  // ParseDocumentInPlace refuses a document too large for 32-bit offsets before reading it.
  try {
    FText = std::move(bytes);
    ParseDocumentInPlace(std::span<char>(FText.data(), FText.size()), FElements);
  } catch (...) {
    Clear();
    throw;
  }
}

TXmlElement TXmlDocument::Root() const noexcept {
  return HasRoot() ? TXmlElement(this, 0) : TXmlElement();
}

}  // namespace vornak::xml
