/*
 * Turns signature files, public keys and UTC times into values and back, and decides whether a
 * list's bytes may be accepted under a key. CheckSignedList ties the parts together: it parses the
 * signature file, rebuilds the signed header from the parsed values, has platform/crypto verify
 * header and list, then applies the sequence and expiry rules. Parsing is strict, so text that
 * strays from the one accepted form is refused rather than repaired. The small parsers report bad
 * text as nullopt, and the functions that read a whole file or key turn that into an
 * ESignedListError. No state is kept between calls.
 */
#include "update/signature/list_signature.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "platform/crypto/signature.h"

namespace vornak {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the character's 6-bit value: 'A' gives 0 and '/' gives 63. '='
// is not in the alphabet, so it gives -1 like any other foreign character.
int Base64Value(char c) {
  const std::size_t at = kBase64Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Being noreturn, it lets the parser dereference an optional right after "if (!x) Malformed();".
[[noreturn]] void Malformed() {
  throw ESignedListError(TSignedListFault::Malformed);
}

// The file's lines, each without its LF and the CR before it; the last line may lack its LF.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  // The views point into the caller's bytes and are valid only as long as those are. A final LF
  // adds no empty line: "a\n" gives one line, while "a\n\n" gives two, the second empty.
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// The value of a line "name: value", or nothing when the line has another name.
std::optional<std::string_view> FieldValue(std::string_view line, std::string_view name) {
  // The size test comes first, so both substr calls stay within the line. A second blank after the
  // colon stays in the value, where the strict value parsers refuse it.
  if (line.size() < name.size() + 2 || line.substr(0, name.size()) != name ||
      line.substr(name.size(), 2) != ": ") {
    return std::nullopt;
  }
  return line.substr(name.size() + 2);
}

std::optional<std::uint64_t> ParseSequence(std::string_view text) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits, so the loop
  // cannot overflow before the range test below. Refusing a leading '0' rules out zero itself as
  // well as padded numbers.
  if (text.empty() || text.size() > 19 || text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kMaxListSequence) return std::nullopt;
  return value;
}

// Sets no limit on length and gives 0 for empty text; ParseUtcTime passes only slices of two or
// four characters, which an int holds easily.
std::optional<int> Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Keeps the last two decimal digits, with a leading zero where needed: 7 gives "07".
void AppendTwoDigits(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string SignedListText(TSignedListFault fault, bool korean) {
  switch (fault) {
    case TSignedListFault::KeyInvalid:
      return korean ? "업데이트 목록의 공개 키가 올바르지 않습니다"
                    : "The update list's public key is not valid";
    case TSignedListFault::Missing:
      return korean ? "업데이트 목록의 서명을 받지 못했습니다"
                    : "The update list's signature could not be fetched";
    case TSignedListFault::Malformed:
      return korean ? "업데이트 목록의 서명을 읽을 수 없습니다"
                    : "The update list's signature is unreadable";
    case TSignedListFault::Mismatch:
      return korean ? "업데이트 목록의 서명이 맞지 않습니다: 배포자가 서명한 목록이 아닙니다"
                    : "The update list's signature does not match: the list is not the "
                      "publisher's";
    case TSignedListFault::Replayed:
      return korean ? "이미 적용한 것보다 오래된 업데이트 목록입니다"
                    : "The update list is older than the one already applied";
    case TSignedListFault::Expired:
      return korean ? "업데이트 목록의 서명이 만료되었습니다"
                    : "The update list's signature has expired";
    case TSignedListFault::DigestMismatch:
      return korean ? "서명된 목록의 다이제스트와 다릅니다" : "Does not match the signed list";
  }
  // Reached only by a value that has no case above, so a new fault needs its own case or its
  // exception carries an empty text.
  return {};
}

std::string Base64Encode(std::span<const unsigned char> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kBase64Alphabet[group >> shift & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes remain. The missing ones count as zero, and '=' fills the group to four
  // characters: the single byte 0x4D gives "TQ==".
  if (rest > 0) {
    const unsigned group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += kBase64Alphabet[group >> 18 & 63];
    text += kBase64Alphabet[group >> 12 & 63];
    text += rest == 2 ? kBase64Alphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' at the very end count as padding. One anywhere else reaches Base64Value and
  // fails the whole text. Empty text decodes to no bytes.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    unsigned group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const bool padded = last && j >= 4 - padding;
      const int value = padded ? 0 : Base64Value(text[i + j]);
      if (value < 0) return std::nullopt;
      group = group << 6 | static_cast<unsigned>(value);
    }
    // Each padding character takes one byte off the last group. "TQ==" keeps one byte, 0x4D, and
    // its low 16 bits are zero; "TR==" would give the same byte but leaves 0x1000 there, so it is
    // refused.
    const std::size_t keep = last ? 3 - padding : 3;
    // Bits that no byte takes must be zero, or two texts would give the same bytes.
    if (keep < 3 && (group & ((1u << (8 * (3 - keep))) - 1)) != 0) return std::nullopt;
    for (std::size_t j = 0; j < keep; ++j) {
      bytes.push_back(static_cast<unsigned char>(group >> (16 - 8 * j) & 0xFF));
    }
  }
  return bytes;
}

std::string FormatUtcTime(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds(seconds)};
  // floor, unlike a truncating cast, rounds towards the past, so the time of day is never
  // negative: -1 gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{time - day};
  std::string text = std::to_string(static_cast<int>(date.year()));
  text += '-';
  AppendTwoDigits(text, static_cast<unsigned>(date.month()));
  text += '-';
  AppendTwoDigits(text, static_cast<unsigned>(date.day()));
  text += 'T';
  AppendTwoDigits(text, static_cast<unsigned>(clock.hours().count()));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(clock.minutes().count()));
  text += ':';
  AppendTwoDigits(text, static_cast<unsigned>(clock.seconds().count()));
  text += 'Z';
  return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto y = Digits(text.substr(0, 4));
  const auto mo = Digits(text.substr(5, 2));
  const auto d = Digits(text.substr(8, 2));
  const auto h = Digits(text.substr(11, 2));
  const auto mi = Digits(text.substr(14, 2));
  const auto s = Digits(text.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !s || *y < 1970 || *h > 23 || *mi > 59 || *s > 59) {
    return std::nullopt;
  }
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // The calendar test catches what the digit tests let through, such as month 00 or 2027-02-30. It
  // must precede the conversion to sys_days, which would otherwise yield some other day.
  if (!date.ok()) return std::nullopt;
  const sys_seconds time = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
  return time.time_since_epoch().count();
}

RListSignature ParseListSignature(std::string_view bytes) {
  if (bytes.size() > kMaxSignatureFileSize || bytes.find('\0') != std::string_view::npos) {
    Malformed();
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);
  // Three lines mean no expiry, four mean one. Each position then demands its own field name,
  // which is how repeated or swapped lines fail.
  if (lines.size() < 3 || lines.size() > 4 || lines[0] != kSignatureFormatLine) Malformed();

  RListSignature signature;
  const auto sequence = FieldValue(lines[1], "sequence");
  if (!sequence) Malformed();
  const auto number = ParseSequence(*sequence);
  if (!number) Malformed();
  signature.sequence = *number;

  std::size_t next = 2;
  if (lines.size() == 4) {
    const auto expires = FieldValue(lines[2], "expires");
    if (!expires) Malformed();
    signature.expires = ParseUtcTime(*expires);
    if (!signature.expires) Malformed();
    next = 3;
  }
  const auto value = FieldValue(lines[next], "signature");
  if (!value) Malformed();
  auto decoded = Base64Decode(*value);
  if (!decoded || decoded->size() != crypto::kP256SignatureSize) Malformed();
  signature.signature = std::move(*decoded);
  return signature;
}

std::string FormatListSignature(const RListSignature& signature) {
  std::string text(kSignatureFormatLine);
  text += "\nsequence: " + std::to_string(signature.sequence) + "\n";
  if (signature.expires) text += "expires: " + FormatUtcTime(*signature.expires) + "\n";
  text += "signature: " + Base64Encode(signature.signature) + "\n";
  return text;
}

// Built from values, not from the file's lines, so CR LF line ends in the signature file do not
// alter what is verified. The "-" keeps a missing expiry visible in the signed text, so removing
// the expires line breaks the signature. Any change to this text invalidates existing signatures.
std::string SignedListHeader(std::uint64_t sequence, std::optional<std::int64_t> expires) {
  std::string header(kSignatureFormatLine);
  header += "\nsequence: " + std::to_string(sequence);
  header += "\nexpires: " + (expires ? FormatUtcTime(*expires) : std::string("-"));
  header += "\n\n";
  return header;
}

std::vector<unsigned char> ParseListPublicKey(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) throw ESignedListError(TSignedListFault::KeyInvalid);
  // A non-blank character is known to exist here, so find_last_not_of cannot return npos.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  auto decoded = Base64Decode(text);
  // The size is tested before std::equal reads the decoded bytes; the fixed head then ties the key
  // to the expected key type.
  if (!decoded || decoded->size() != crypto::kP256PublicKeyInfoSize ||
      !std::equal(std::begin(crypto::kP256PublicKeyInfoHead),
                  std::end(crypto::kP256PublicKeyInfoHead), decoded->begin())) {
    throw ESignedListError(TSignedListFault::KeyInvalid);
  }
  return std::move(*decoded);
}

std::string FormatListPublicKey(std::span<const unsigned char> publicKeyInfo) {
  return Base64Encode(publicKeyInfo);
}

std::uint64_t CheckSignedList(std::span<const unsigned char> publicKeyInfo,
                              std::string_view signatureFile, std::string_view listBytes,
                              std::uint64_t appliedSequence, std::int64_t now) {
  const RListSignature signature = ParseListSignature(signatureFile);
  const std::string header = SignedListHeader(signature.sequence, signature.expires);
  const std::array<std::string_view, 2> message{header, listBytes};
  // Verification comes before the sequence and expiry are judged, as until then they are only
  // claims of the file. The header precedes the list bytes, in the order they were signed.
  if (!crypto::VerifyP256Signature(publicKeyInfo, signature.signature, message)) {
    throw ESignedListError(TSignedListFault::Mismatch);
  }
  // With 42 applied, 41 is refused and 42 passes, so an unchanged list can be fetched again.
  if (signature.sequence < appliedSequence) throw ESignedListError(TSignedListFault::Replayed);
  if (signature.expires && now >= *signature.expires) {
    throw ESignedListError(TSignedListFault::Expired);
  }
  return signature.sequence;
}

}  // namespace vornak
