// The reader of list files: loads an XML document from bytes into a small tree that the list
// reading walks. The bytes are read as 8-bit text, byte for byte; an encoding named in the XML
// declaration is deliberately not applied, and no characters are converted.
#pragma once

#include <memory>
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

// Nesting deeper than this fails to load with EXmlError instead of exhausting the stack.
inline constexpr int kMaxDepth = 256;

struct TXmlNode {
  enum class Kind { Element, Text, Comment, CData, ProcessingInstruction };
  Kind kind = Kind::Element;
  std::string name;   // elements: the name as written
  // Elements: the value as the list reading takes it (the element's text when it holds text
  // alone, leading white space dropped, trailing kept, references decoded; otherwise empty).
  // Other nodes: their raw content.
  std::string value;
  std::vector<TXmlNode> children;  // elements only, in document order

  // The first child element whose name equals `name` without regard to ASCII letter case, or
  // null.
  const TXmlNode* FindChildElement(std::string_view name) const;
};

class TXmlDocument {
 public:
  // Empties the document: prolog and root.
  void Clear();
  // Empties the document, then loads `bytes`. Throws EXmlError when the bytes are not a document
  // as the list file format allows. A body with no root element at all (empty, or white space
  // only) loads without error and leaves HasRoot() false.
  void LoadFromBuffer(std::string_view bytes);
  bool HasRoot() const noexcept { return root_ != nullptr; }
  const TXmlNode& Root() const { return *root_; }

 private:
  std::unique_ptr<TXmlNode> root_;
};

}  // namespace vornak::xml
