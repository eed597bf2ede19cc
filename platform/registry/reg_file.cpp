/*
 * Turns the text of a Wine registry hive into keys with their values, in file order. ParseRegFile
 * draws lines from one TLineReader and lends the same reader to ParseValueData, because hex data
 * may run over several lines, which must be consumed with their value. Names, paths and quoted
 * data are decoded by DecodeEscaped, and hex data of text types by TextFromUtf16; both build UTF-8
 * through TUtf8Builder. Malformed headers and values are skipped, not reported.
 */
#include "platform/registry/reg_file.h"

#include <cstddef>

#include "platform/text/ascii.h"

namespace vornak::registry {
namespace {

constexpr bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Builds UTF-8 text from UTF-16 code units and raw bytes, pairing surrogates.
class TUtf8Builder {
 public:
  // A high surrogate has no UTF-8 form of its own, so it waits in FPendingHigh for the next unit.
  // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
  void PutUnit(std::uint16_t unit) {
    if (FPendingHigh != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        const std::uint32_t point =
            0x10000 + ((static_cast<std::uint32_t>(FPendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
        FPendingHigh = 0;
        PutPoint(point);
        return;
      }
      // The waiting surrogate got no partner: it becomes U+FFFD, and the new unit is then treated
      // on its own.
      FlushPending();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FPendingHigh = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      PutPoint(0xFFFD);
    } else {
      PutPoint(unit);
    }
  }

  void PutByte(char byte) {
    // A raw byte cannot complete a pair, so a waiting surrogate is written first to keep the
    // order. The byte itself is copied as it is.
    FlushPending();
    FOut.push_back(byte);
  }

  std::string Take() {
    FlushPending();
    return std::move(FOut);
  }

 private:
  void FlushPending() {
    if (FPendingHigh == 0) return;
    FPendingHigh = 0;
    PutPoint(0xFFFD);
  }

  // For example, U+00E9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
  void PutPoint(std::uint32_t point) {
    if (point < 0x80) {
      FOut.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      FOut.push_back(static_cast<char>(0xC0 | (point >> 6)));
      FOut.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      FOut.push_back(static_cast<char>(0xE0 | (point >> 12)));
      FOut.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      FOut.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      FOut.push_back(static_cast<char>(0xF0 | (point >> 18)));
      FOut.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      FOut.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      FOut.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }

  std::string FOut;
  // Zero means that none is waiting; it can serve as the mark because it is not a surrogate.
  std::uint16_t FPendingHigh = 0;
};

// Decodes an escaped text that ends at the first unescaped `endChar`. On success returns the
// text and advances `text` past `endChar`; nothing when `endChar` never comes.
std::optional<std::string> DecodeEscaped(std::string_view& text, char endChar) {
  TUtf8Builder out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Tested only outside an escape, so an escaped end character is taken as text. The caller's
    // view moves only on this path; on failure it stays where it was.
    if (c == endChar) {
      text.remove_prefix(i + 1);
      return out.Take();
    }
    if (c != '\\') {
      out.PutByte(c);
      ++i;
      continue;
    }
    // A backslash as the last character has nothing to escape, and no end character can follow it.
    if (++i == text.size()) break;
    const char e = text[i++];
    switch (e) {
      case 'a':
        out.PutUnit(7);
        break;
      case 'b':
        out.PutUnit(8);
        break;
      case 'e':
        out.PutUnit(27);
        break;
      case 'f':
        out.PutUnit(12);
        break;
      case 'n':
        out.PutUnit(10);
        break;
      case 'r':
        out.PutUnit(13);
        break;
      case 't':
        out.PutUnit(9);
        break;
      case 'v':
        out.PutUnit(11);
        break;
      case 'x': {
        // Takes at most four digits, which fills one UTF-16 unit: "\x00e91" is U+00E9 followed by
        // a plain "1". A character beyond U+FFFF therefore needs two escapes in a row, which
        // PutUnit pairs.
        std::uint16_t unit = 0;
        int digits = 0;
        for (; digits < 4 && i < text.size() && AsciiHexValue(text[i]) >= 0; ++digits, ++i) {
          unit = static_cast<std::uint16_t>(unit * 16 + AsciiHexValue(text[i]));
        }
        if (digits == 0) {
          out.PutByte('x');
        } else {
          out.PutUnit(unit);
        }
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          // Up to three octal digits in all: "\101" goes 1, 8, 65 and gives "A". The largest, 777,
          // is 511 and fits the unit.
          std::uint16_t unit = static_cast<std::uint16_t>(e - '0');
          for (int more = 0; more < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7';
               ++more, ++i) {
            unit = static_cast<std::uint16_t>(unit * 8 + (text[i] - '0'));
          }
          out.PutUnit(unit);
        } else {
          out.PutByte(e);  // "\\", "\"", "\]" and any other escaped byte stand for themselves
        }
        break;
    }
  }
  return std::nullopt;
}

// Reads "N)" of "hex(N)" or "str(N)"; advances past ")".
std::optional<std::uint32_t> ReadTypeNumber(std::string_view& text) {
  std::uint32_t type = 0;
  std::size_t i = 0;
  // The number is hexadecimal, and the limit of eight digits keeps it within 32 bits. A ninth
  // digit fails the test for ")" below.
  for (; i < text.size() && i < 8 && AsciiHexValue(text[i]) >= 0; ++i) {
    type = type * 16 + static_cast<std::uint32_t>(AsciiHexValue(text[i]));
  }
  if (i == 0 || i >= text.size() || text[i] != ')') return std::nullopt;
  text.remove_prefix(i + 1);
  return type;
}

// A comma-separated list of bytes written as one or two hexadecimal digits each.
std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  text = TrimRight(TrimLeft(text));
  while (!text.empty()) {
    int value = AsciiHexValue(text.front());
    if (value < 0) return std::nullopt;
    text.remove_prefix(1);
    // A second digit is optional, so "4" is the byte 0x04 and "41" is 0x41. A third digit fails
    // the comma test below.
    if (!text.empty() && AsciiHexValue(text.front()) >= 0) {
      value = value * 16 + AsciiHexValue(text.front());
      text.remove_prefix(1);
    }
    bytes.push_back(static_cast<char>(value));
    text = TrimLeft(text);
    if (text.empty()) break;
    if (text.front() != ',') return std::nullopt;
    // A comma at the very end is accepted, since the loop stops once nothing is left.
    text = TrimLeft(text.substr(1));
  }
  return bytes;
}

// UTF-16LE data of a string type as UTF-8, without its terminating NUL.
std::string TextFromUtf16(std::string_view bytes) {
  TUtf8Builder out;
  // An odd last byte is left out by the division.
  std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t k) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the other
    // half of the unit.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                      (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  // Drops one NUL only: 41 00 00 00 becomes "A", while NULs inside a list of strings stay in the
  // text.
  if (units > 0 && unitAt(units - 1) == 0) --units;
  for (std::size_t k = 0; k < units; ++k) out.PutUnit(unitAt(k));
  return out.Take();
}

bool IsTextType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Splits the hive into lines; a line ending in "\" is joined with the next (its leading blanks
// dropped), as hex data is continued.
class TLineReader {
 public:
  explicit TLineReader(std::string_view bytes) : FBytes(bytes) {}

  std::optional<std::string_view> NextRaw() {
    // A last line without a line feed is still returned; after it the position equals the size and
    // the reader is done.
    if (FPos >= FBytes.size()) return std::nullopt;
    const std::size_t lf = FBytes.find('\n', FPos);
    const std::size_t end = lf == std::string_view::npos ? FBytes.size() : lf;
    std::string_view line = FBytes.substr(FPos, end - FPos);
    FPos = lf == std::string_view::npos ? FBytes.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  // The rest of a value whose first line is `first`, continuations joined.
  std::string_view Continued(std::string_view first) {
    std::string_view trimmed = TrimRight(first);
    if (trimmed.empty() || trimmed.back() != '\\') return first;
    // The pieces lie apart in the input, so they are joined in a buffer of the reader's own. The
    // view returned stays good only until the next joined value or the reader's end. "01,\"
    // followed by "  02" gives "01,02".
    FJoined.assign(trimmed.substr(0, trimmed.size() - 1));
    for (;;) {
      const std::optional<std::string_view> next = NextRaw();
      // When the input ends after a continuation mark, what has been joined so far is the value.
      if (!next) break;
      trimmed = TrimRight(TrimLeft(*next));
      if (!trimmed.empty() && trimmed.back() == '\\') {
        FJoined.append(trimmed.substr(0, trimmed.size() - 1));
        continue;
      }
      FJoined.append(trimmed);
      break;
    }
    return FJoined;
  }

 private:
  std::string_view FBytes;
  std::size_t FPos = 0;
  std::string FJoined;
};

// The data after "=" of a value line; nothing for a deleted or malformed value.
std::optional<TRegValue> ParseValueData(std::string_view data, TLineReader& lines) {
  TRegValue value;
  // Moves past the prefix only when it matches, so each failed test leaves the data whole for the
  // next one.
  auto startsWith = [&](std::string_view prefix) {
    if (data.substr(0, prefix.size()) != prefix) return false;
    data.remove_prefix(prefix.size());
    return true;
  };

  if (startsWith("\"")) {
    value.type = kRegSz;
  } else if (startsWith("str:\"")) {
    value.type = kRegSz;
  } else if (startsWith("str(")) {
    const std::optional<std::uint32_t> type = ReadTypeNumber(data);
    if (!type || !startsWith(":\"")) return std::nullopt;
    // Only the type differs from a plain quoted string; the text is decoded by the shared step at
    // the end.
    value.type = *type;
  } else if (startsWith("dword:")) {
    const std::string_view digits = TrimRight(data);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t number = 0;
    for (const char c : digits) {
      if (AsciiHexValue(c) < 0) return std::nullopt;
      number = number * 16 + static_cast<std::uint32_t>(AsciiHexValue(c));
    }
    value.type = kRegDword;
    // Stored low byte first, as the registry keeps a dword: "dword:0000000a" becomes 0A 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
      value.data.push_back(static_cast<char>((number >> shift) & 0xFF));
    }
    return value;
  } else if (startsWith("hex")) {
    if (startsWith(":")) {
      value.type = kRegBinary;
    } else if (startsWith("(")) {
      const std::optional<std::uint32_t> type = ReadTypeNumber(data);
      if (!type || !startsWith(":")) return std::nullopt;
      value.type = *type;
    } else {
      return std::nullopt;
    }
    // Continued pulls the following lines from the reader before the bytes are checked, so a bad
    // list still uses up its own lines.
    std::optional<std::string> bytes = ParseHexBytes(lines.Continued(data));
    if (!bytes) return std::nullopt;
    value.data = IsTextType(value.type) ? TextFromUtf16(*bytes) : std::move(*bytes);
    return value;
  } else {
    return std::nullopt;  // "-" (deleted) or unknown
  }

  // The quoted forms meet here with the opening quote already removed; anything after the closing
  // quote is ignored.
  std::optional<std::string> text = DecodeEscaped(data, '"');
  if (!text) return std::nullopt;
  value.data = std::move(*text);
  return value;
}

}  // namespace

std::vector<TRegKey> ParseRegFile(std::string_view bytes) {
  std::vector<TRegKey> keys;
  bool inKey = false;  // false before the first section and after a malformed header
  TLineReader lines(bytes);
  while (const std::optional<std::string_view> raw = lines.NextRaw()) {
    std::string_view line = TrimLeft(*raw);
    if (line.empty()) continue;
    const char first = line.front();
    if (first == '[') {
      line.remove_prefix(1);
      std::optional<std::string> path = DecodeEscaped(line, ']');
      // After a bad header the values that follow must not land in the previous key, so they are
      // dropped until the next good one. Text after "]" is not looked at.
      inKey = path.has_value();
      // A path that appears twice gives two entries; SubkeysOf merges them.
      if (inKey) keys.push_back(TRegKey{std::move(*path), {}});
      continue;
    }
    if (first != '@' && first != '"') continue;  // "#time=", "#link", comments, the header line

    TRegValue named;
    // "@" leaves the name empty, which is how SubkeysOf recognizes the default value.
    if (first == '@') {
      line.remove_prefix(1);
    } else {
      line.remove_prefix(1);
      std::optional<std::string> name = DecodeEscaped(line, '"');
      if (!name) continue;
      named.name = std::move(*name);
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') continue;
    line = TrimLeft(line.substr(1));
    // Parse even outside a key, so that a continued value's lines are consumed.
    std::optional<TRegValue> value = ParseValueData(line, lines);
    if (!value || !inKey) continue;
    value->name = std::move(named.name);
    keys.back().values.push_back(std::move(*value));
  }
  return keys;
}

}  // namespace vornak::registry
