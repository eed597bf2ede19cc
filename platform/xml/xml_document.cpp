#include "platform/xml/xml_document.h"

#include <span>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/xml/xml_parser.h"

namespace vornak::xml {

const TXmlElementRecord& TXmlElement::Record() const noexcept {
  return doc_->elements_[index_];
}

std::string_view TXmlElement::Name() const noexcept {
  if (doc_ == nullptr) return {};
  const TXmlElementRecord& r = Record();
  return std::string_view(doc_->text_).substr(r.nameOffset, r.nameLength);
}

std::string_view TXmlElement::Value() const noexcept {
  if (doc_ == nullptr) return {};
  const TXmlElementRecord& r = Record();
  return std::string_view(doc_->text_).substr(r.valueOffset, r.valueLength);
}

TXmlElement TXmlElement::FirstChild() const noexcept {
  if (doc_ == nullptr) return {};
  const std::uint32_t child = Record().firstChild;
  return child == TXmlElementRecord::kNone ? TXmlElement() : TXmlElement(doc_, child);
}

TXmlElement TXmlElement::NextSibling() const noexcept {
  if (doc_ == nullptr) return {};
  const std::uint32_t next = Record().nextSibling;
  return next == TXmlElementRecord::kNone ? TXmlElement() : TXmlElement(doc_, next);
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
  std::string().swap(text_);
  std::vector<TXmlElementRecord>().swap(elements_);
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
    text_ = std::move(bytes);
    ParseDocumentInPlace(std::span<char>(text_.data(), text_.size()), elements_);
  } catch (...) {
    Clear();
    throw;
  }
}

TXmlElement TXmlDocument::Root() const noexcept {
  return HasRoot() ? TXmlElement(this, 0) : TXmlElement();
}

}  // namespace vornak::xml
