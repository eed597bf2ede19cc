/*
 * Writes and reads the small text record that describes a partly received body, and decides from
 * it where a later request may continue. The writer and the reader walk the same key table in
 * step, so a record counts only when it matches line for line. The resume decision then weighs the
 * parsed record against the kept file's size, and every doubt ends in offset 0.
 */
#include "update/run/kept_partial.h"

#include <array>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"

namespace vornak {
namespace {

constexpr std::string_view kFormatLine = "vornakupd kept partial 1";
constexpr std::string_view kRecordSuffix = ".vornakupd-resume";
// The order is part of the format: the writer's values and the reader's indices follow it, so
// values[2] is the length.
constexpr std::array<std::string_view, 4> kKeys = {"address", "md5", "length", "validator"};

std::optional<std::uint64_t> PlainNumber(std::string_view digits) {
  // Nineteen nines are still below 2^64, so the sum cannot wrap; twenty digits could.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool TakeLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  // A last line without its LF is refused, so a record cut short while being written does not
  // parse.
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line.find('\r') == std::string_view::npos;
}

}  // namespace

bool WorthKeeping(std::optional<std::uint64_t> length, std::string_view validator) {
  return length && *length >= kKeepThreshold && !validator.empty();
}

std::string PartialRecordPathFor(const std::string& target) {
  if (fs::TemporaryPathFor(target).empty()) return {};
  return fs::TemporaryPathFor(target + std::string(kRecordSuffix));
}

std::string PartialRecordText(const TPartialRecord& record) {
  const std::array<std::string, 4> values = {record.address, record.md5,
                                             std::to_string(record.length), record.validator};
  std::string text(kFormatLine);
  text += '\n';
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    text.append(kKeys[k]).append("=").append(values[k]).append("\n");
  }
  return text;
}

std::optional<TPartialRecord> ParsePartialRecord(std::string_view text) {
  std::string_view line;
  if (!TakeLine(text, line) || line != kFormatLine) return std::nullopt;
  std::array<std::string_view, 4> values;
  for (std::size_t k = 0; k < kKeys.size(); ++k) {
    // The size test comes first: it keeps the index of '=' in range and refuses an empty value, as
    // "md5=" has 4 characters, not more than 3 + 1.
    if (!TakeLine(text, line) || line.size() <= kKeys[k].size() + 1 ||
        line.substr(0, kKeys[k].size()) != kKeys[k] || line[kKeys[k].size()] != '=') {
      return std::nullopt;
    }
    values[k] = line.substr(kKeys[k].size() + 1);
  }
  if (!text.empty()) return std::nullopt;
  const std::optional<std::uint64_t> length = PlainNumber(values[2]);
  if (!length) return std::nullopt;
  return TPartialRecord{std::string(values[0]), std::string(values[1]), *length,
                        std::string(values[3])};
}

std::uint64_t ResumeOffset(const std::optional<TPartialRecord>& record, std::uint64_t keptBytes,
                           std::string_view address, std::string_view md5) {
  // With a length of 2097152, 1500000 kept bytes resume at 1500000, but 2097152 give 0, since no
  // rest is left to ask for.
  if (!record || record->address != address || !AsciiIEquals(record->md5, md5) ||
      record->validator.empty() || keptBytes == 0 || keptBytes >= record->length) {
    return 0;
  }
  return keptBytes;
}

}  // namespace vornak
