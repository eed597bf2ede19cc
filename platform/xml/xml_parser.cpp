#include "platform/xml/xml_parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace vornak::xml {
namespace {

constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Name characters as XML has them for 8-bit text: every byte of 128 and above counts as a letter
// (the text is UTF-8 or a legacy code page and is not decoded).
struct NameChars {
  std::array<bool, 256> start{};
  std::array<bool, 256> rest{};
};

constexpr NameChars MakeNameChars() {
  NameChars t;
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    t.start[c] = letter || c == '_' || c == ':';
    t.rest[c] = t.start[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
  return t;
}

constexpr NameChars kNameChars = MakeNameChars();

bool IsNameStart(char c) noexcept {
  return kNameChars.start[static_cast<unsigned char>(c)];
}
bool IsNameChar(char c) noexcept {
  return kNameChars.rest[static_cast<unsigned char>(c)];
}

class Parser {
 public:
  Parser(std::span<char> text, std::vector<TXmlElementRecord>& elements)
      : FBegin(text.data()), FEnd(text.data() + text.size()), FElements(elements) {}

  void Run() {
    char* p = FBegin;
    if (!SkipProlog(p)) return;
    ParseRootElement(p);
  }

 private:
  struct Frame {
    std::uint32_t node;
    std::uint32_t lastChild;
    bool holdsMarkup;  // a child element, comment, CDATA section or PI was seen
  };

  [[noreturn]] void Fail(const char* at, std::string_view what) const {
    std::size_t line = 1;
    const char* lineStart = FBegin;
    for (const char* q = FBegin; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        lineStart = q + 1;
      }
    }
    throw EXmlError("Invalid XML at line " + std::to_string(line) + ", column " +
                    std::to_string(at - lineStart + 1) + ": " + std::string(what));
  }

  bool StartsWith(const char* p, std::string_view s) const noexcept {
    return static_cast<std::size_t>(FEnd - p) >= s.size() &&
           std::memcmp(p, s.data(), s.size()) == 0;
  }

  char* SkipSpace(char* p) const noexcept {
    while (p < FEnd && IsSpace(*p)) ++p;
    return p;
  }

  // p is at the first byte of a name; returns the end of the name.
  char* ParseName(char* p, std::string_view what) const {
    if (p == FEnd || !IsNameStart(*p)) Fail(p, what);
    ++p;
    while (p < FEnd && IsNameChar(*p)) ++p;
    return p;
  }

  // Returns the position just after the next `terminator` at or after p.
  char* SkipPast(char* p, std::string_view terminator, std::string_view what) const {
    const std::string_view rest(p, static_cast<std::size_t>(FEnd - p));
    const std::size_t at = rest.find(terminator);
    if (at == std::string_view::npos) Fail(p, what);
    return p + at + terminator.size();
  }

  // p is at "<?". Returns the target name and leaves p after the closing "?>".
  std::string_view ParseProcessingInstruction(char*& p) const {
    char* const target = p + 2;
    char* const targetEnd = ParseName(target, "bad processing instruction target");
    if (targetEnd == FEnd || !(IsSpace(*targetEnd) || StartsWith(targetEnd, "?>"))) {
      Fail(targetEnd, "bad processing instruction target");
    }
    p = SkipPast(targetEnd, "?>", "unterminated processing instruction");
    return {target, static_cast<std::size_t>(targetEnd - target)};
  }

  // p is just after "<!DOCTYPE". Skips the declaration with its internal subset.
  char* SkipDoctype(char* p) const {
    if (p == FEnd || !IsSpace(*p)) Fail(p, "malformed DOCTYPE declaration");
    char* const start = p;
    bool inSubset = false;
    while (p < FEnd) {
      const char c = *p;
      if (c == '"' || c == '\'') {
        char* close = static_cast<char*>(std::memchr(p + 1, c, FEnd - p - 1));
        if (close == nullptr) Fail(p, "unterminated literal in DOCTYPE declaration");
        p = close + 1;
        continue;
      }
      if (inSubset) {
        if (StartsWith(p, "<!--")) {
          p = SkipPast(p + 4, "-->", "unterminated comment");
          continue;
        }
        if (StartsWith(p, "<?")) {
          p = SkipPast(p + 2, "?>", "unterminated processing instruction");
          continue;
        }
        if (c == ']') inSubset = false;
      } else if (c == '[') {
        inSubset = true;
      } else if (c == '>') {
        return p + 1;
      }
      ++p;
    }
    Fail(start, "unterminated DOCTYPE declaration");
  }

  // Walks the prolog. Returns false when the buffer ends without a root element (allowed only for
  // white space alone), true with p at the root's "<".
  bool SkipProlog(char*& p) const {
    bool sawMarkup = false;
    for (;;) {
      p = SkipSpace(p);
      if (p == FEnd) {
        if (sawMarkup) Fail(p, "no root element");
        return false;
      }
      if (*p != '<') Fail(p, "text before the root element");
      if (StartsWith(p, "<?")) {
        char* const at = p;
        const std::string_view target = ParseProcessingInstruction(p);
        if (target != "xml" && target != "xml-stylesheet") {
          Fail(at, "processing instruction before the root element");
        }
      } else if (StartsWith(p, "<!--")) {
        p = SkipPast(p + 4, "-->", "unterminated comment");
      } else if (StartsWith(p, "<!DOCTYPE")) {
        p = SkipDoctype(p + 9);
      } else if (p + 1 < FEnd && IsNameStart(p[1])) {
        return true;
      } else {
        Fail(p, "unexpected markup before the root element");
      }
      sawMarkup = true;
    }
  }

  // amp is at "&"; the reference must end before `limit`. Returns the position after its ";" and
  // the byte it stands for.
  char* ParseReference(char* amp, const char* limit, char& byte) const {
    char* q = amp + 1;
    if (q < limit && *q == '#') {
      ++q;
      const bool hex = q < limit && *q == 'x';
      if (hex) ++q;
      char* const digits = q;
      unsigned low = 0;  // only the low eight bits of the number count, so overflow cannot happen
      for (; q < limit; ++q) {
        const int d = hex ? AsciiHexValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
        if (d < 0) break;
        low = (low * (hex ? 16u : 10u) + static_cast<unsigned>(d)) & 0xFFu;
      }
      if (q == digits || q == limit || *q != ';') Fail(amp, "malformed character reference");
      byte = static_cast<char>(low);
      return q + 1;
    }
    char* const name = q;
    while (q < limit && IsNameChar(*q)) ++q;
    if (q == name || q == limit || *q != ';') Fail(amp, "malformed entity reference");
    const std::string_view entity(name, static_cast<std::size_t>(q - name));
    if (AsciiIEquals(entity, "amp")) {
      byte = '&';
    } else if (AsciiIEquals(entity, "lt")) {
      byte = '<';
    } else if (AsciiIEquals(entity, "gt")) {
      byte = '>';
    } else if (AsciiIEquals(entity, "apos")) {
      byte = '\'';
    } else if (AsciiIEquals(entity, "quot")) {
      byte = '"';
    } else {
      Fail(amp, "unknown entity");
    }
    return q + 1;
  }

  // Decodes the references in the text [p, stop) over the bytes they were written with; returns
  // the end of the decoded text. Bytes before the first "&" are never moved.
  char* DecodeText(char* p, char* stop) const {
    char* read = static_cast<char*>(std::memchr(p, '&', stop - p));
    if (read == nullptr) return stop;
    char* write = read;
    while (read < stop) {
      if (*read == '&') {
        read = ParseReference(read, stop, *write);
        ++write;
        continue;
      }
      char* next = static_cast<char*>(std::memchr(read, '&', stop - read));
      if (next == nullptr) next = stop;
      std::memmove(write, read, static_cast<std::size_t>(next - read));
      write += next - read;
      read = next;
    }
    return write;
  }

  // Checks an attribute value [p, stop): no "<", and well-formed references.
  void CheckAttributeValue(char* p, char* stop) const {
    if (char* lt = static_cast<char*>(std::memchr(p, '<', stop - p))) {
      Fail(lt, "'<' in an attribute value");
    }
    char scratch = 0;
    while (char* amp = static_cast<char*>(std::memchr(p, '&', stop - p))) {
      p = ParseReference(amp, stop, scratch);
    }
  }

  // p is just after the element's name. Skips the attributes; returns the position after the
  // start tag and whether it closed the element ("/>").
  char* SkipAttributes(char* p, bool& empty) const {
    for (;;) {
      char* const q = SkipSpace(p);
      const bool spaced = q != p;
      p = q;
      if (p == FEnd) Fail(p, "unterminated start tag");
      if (*p == '>') {
        empty = false;
        return p + 1;
      }
      if (*p == '/') {
        if (p + 1 < FEnd && p[1] == '>') {
          empty = true;
          return p + 2;
        }
        Fail(p, "malformed start tag");
      }
      if (!spaced) Fail(p, "malformed start tag");
      p = SkipSpace(ParseName(p, "bad attribute name"));
      if (p == FEnd || *p != '=') Fail(p, "attribute without a value");
      p = SkipSpace(p + 1);
      if (p == FEnd || (*p != '"' && *p != '\'')) Fail(p, "attribute value without quotes");
      char* const close = static_cast<char*>(std::memchr(p + 1, *p, FEnd - p - 1));
      if (close == nullptr) Fail(p, "unterminated attribute value");
      CheckAttributeValue(p + 1, close);
      p = close + 1;
    }
  }

  // p is at "<" of a start tag. Records the element, links it under the open element and opens
  // it unless it is empty; returns the position after the start tag.
  char* OpenElement(char* p) {
    if (FStack.size() >= static_cast<std::size_t>(kMaxDepth)) Fail(p, "elements nested too deeply");
    char* const name = p + 1;
    char* const nameEnd = ParseName(name, "bad element name");
    const auto index = static_cast<std::uint32_t>(FElements.size());
    TXmlElementRecord record;
    record.nameOffset = static_cast<std::uint32_t>(name - FBegin);
    record.nameLength = static_cast<std::uint32_t>(nameEnd - name);
    FElements.push_back(record);
    if (!FStack.empty()) {
      Frame& parent = FStack.back();
      parent.holdsMarkup = true;
      if (parent.lastChild == TXmlElementRecord::kNone) {
        FElements[parent.node].firstChild = index;
      } else {
        FElements[parent.lastChild].nextSibling = index;
      }
      parent.lastChild = index;
    }
    bool empty = false;
    p = SkipAttributes(nameEnd, empty);
    if (!empty) FStack.push_back(Frame{index, TXmlElementRecord::kNone, false});
    return p;
  }

  // p is at "</" of the open element's end tag; [textStart, textEnd) is the decoded text that
  // preceded it, past its leading white space. Sets the element's value and closes it; returns
  // the position after the tag.
  char* CloseElement(char* p, char* textStart, char* textEnd) {
    const Frame& frame = FStack.back();
    TXmlElementRecord& record = FElements[frame.node];
    const char* const name = FBegin + record.nameOffset;
    char* q = p + 2;
    if (static_cast<std::size_t>(FEnd - q) < record.nameLength ||
        std::memcmp(q, name, record.nameLength) != 0 ||
        (q + record.nameLength < FEnd && IsNameChar(q[record.nameLength]))) {
      Fail(p, "end tag does not match the open element");
    }
    q = SkipSpace(q + record.nameLength);
    if (q == FEnd || *q != '>') Fail(q, "malformed end tag");
    if (!frame.holdsMarkup) {
      // With nothing but text inside, that text is the one run that ends here.
      record.valueOffset = static_cast<std::uint32_t>(textStart - FBegin);
      record.valueLength = static_cast<std::uint32_t>(textEnd - textStart);
    }
    FStack.pop_back();
    return q + 1;
  }

  // p is at the root's "<". Parses up to the root's end tag; what follows it is not looked at.
  void ParseRootElement(char* p) {
    FStack.reserve(16);
    p = OpenElement(p);
    while (!FStack.empty()) {
      char* const lt = static_cast<char*>(std::memchr(p, '<', FEnd - p));
      if (lt == nullptr) Fail(FEnd, "unclosed element");
      // Leading white space is measured on the raw bytes: a reference such as "&#32;" is text.
      // Decoding never moves the bytes before the first "&", so textStart stays valid.
      char* textStart = p;
      while (textStart < lt && IsSpace(*textStart)) ++textStart;
      char* const textEnd = DecodeText(textStart, lt);
      p = lt;
      if (StartsWith(p, "</")) {
        p = CloseElement(p, textStart, textEnd);
      } else if (StartsWith(p, "<!--")) {
        FStack.back().holdsMarkup = true;
        p = SkipPast(p + 4, "-->", "unterminated comment");
      } else if (StartsWith(p, "<![CDATA[")) {
        FStack.back().holdsMarkup = true;
        p = SkipPast(p + 9, "]]>", "unterminated CDATA section");
      } else if (StartsWith(p, "<?")) {
        FStack.back().holdsMarkup = true;
        ParseProcessingInstruction(p);
      } else if (StartsWith(p, "<!")) {
        Fail(p, "unexpected markup declaration");
      } else if (p + 1 < FEnd && IsNameStart(p[1])) {
        p = OpenElement(p);
      } else {
        Fail(p, "stray '<'");
      }
    }
  }

  char* const FBegin;
  char* const FEnd;
  std::vector<TXmlElementRecord>& FElements;
  std::vector<Frame> FStack;
};

}  // namespace

void ParseDocumentInPlace(std::span<char> text, std::vector<TXmlElementRecord>& elements) {
  if (text.size() >= TXmlElementRecord::kNone) throw EXmlError("Invalid XML: document too large");
  Parser(text, elements).Run();
}

}  // namespace vornak::xml
