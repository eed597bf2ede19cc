// The reader of list files: loads an XML document from bytes into a small tree of elements that
// the list reading walks. The bytes are read as 8-bit text, byte for byte; an encoding named in
// the XML declaration is deliberately not applied, no characters are converted and line ends are
// kept as they are. It is not a general XML reader: it accepts the markup a list file may hold
// and rejects the rest (see xml_parser.h for the exact rules).
//
// The document keeps its own copy of the loaded bytes, and names and values are views into that
// copy, so loading a large list costs one copy of the body and one flat array of elements rather
// than a heap block per node. Views stay valid until the document is cleared or loaded again.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::xml {

// A document the reader cannot load. what() is the reader's own description of the fault.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Elements nested deeper than this (the root counting as depth 1) fail to load with EXmlError
// instead of exhausting anything.
inline constexpr int kMaxDepth = 256;

// One element as the parser stores it: offsets into the document's text, and the tree as
// first-child / next-sibling indices into the document's element array.
struct TXmlElementRecord {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t nameOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t valueOffset = 0;
  std::uint32_t valueLength = 0;
  std::uint32_t firstChild = kNone;
  std::uint32_t nextSibling = kNone;
};

class TXmlDocument;

// A light handle on one element of a loaded document; a default-made handle names no element
// and answers every question with empty text or another handle that names none. Valid as long
// as the document is neither cleared nor loaded again.
class TXmlElement {
 public:
  TXmlElement() = default;

  explicit operator bool() const noexcept { return FDoc != nullptr; }

  // The name exactly as written.
  std::string_view Name() const noexcept;
  // The element's value as the list reading takes it: its text when it holds text alone (no
  // child element, comment, CDATA section or processing instruction), with leading white space
  // dropped, trailing white space kept and references decoded; otherwise empty.
  std::string_view Value() const noexcept;

  // Child elements in document order. Text, comments, CDATA sections and processing
  // instructions are checked while loading but are not kept as nodes.
  TXmlElement FirstChild() const noexcept;
  TXmlElement NextSibling() const noexcept;
  bool HasChildElements() const noexcept { return static_cast<bool>(FirstChild()); }

  // The first child element whose name equals `name` without regard to ASCII letter case, or a
  // handle that names no element.
  TXmlElement FindChildElement(std::string_view name) const noexcept;

 private:
  friend class TXmlDocument;
  TXmlElement(const TXmlDocument* doc, std::uint32_t index) noexcept : FDoc(doc), FIndex(index) {}
  const TXmlElementRecord& Record() const noexcept;

  const TXmlDocument* FDoc = nullptr;
  std::uint32_t FIndex = 0;
};

class TXmlDocument {
 public:
  // Empties the document (prolog and root) and releases its memory.
  void Clear() noexcept;
  // Empties the document, then loads `bytes`. Throws EXmlError when the bytes are not a document
  // as the list file format allows; the document is then empty. A body with no root element at
  // all (empty, or white space only) loads without error and leaves HasRoot() false.
  void LoadFromBuffer(std::string_view bytes);
  // The same for bytes the caller gives up: the document keeps the string itself as its text
  // instead of a copy of it, which spares a copy of a large list.
  void LoadFromString(std::string bytes);

  bool HasRoot() const noexcept { return !FElements.empty(); }
  // The root element; names no element when HasRoot() is false.
  TXmlElement Root() const noexcept;

 private:
  friend class TXmlElement;
  std::string FText;  // the loaded bytes, references decoded in place inside element values
  std::vector<TXmlElementRecord> FElements;  // elements_[0] is the root
};

}  // namespace vornak::xml
