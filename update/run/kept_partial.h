// What a pass keeps of a large download that was cut, so that a later request asks only for the
// rest. The bytes stay in the entry's temporary file (fs::TemporaryPathFor of the target), and
// beside it a record says what they are part of: the address they came from, the list's MD5 for
// the entry, the whole body's length and the server's validator (http::RangeValidator). The
// record is written when the body begins, before the first byte is kept, so that a kill leaves
// one too; how many bytes are kept is what the temporary file holds.
//
// The record's name has the form of a temporary name too (fs::IsTemporaryName), so every rule
// on the updater's temporary files holds for it: no list entry may name one, tools that list a
// tree skip it, and a pass removes those of entries it no longer lists. There is one record and
// one kept file per target: a new cut replaces what an older one kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornak {

// Bodies from this length on are kept when cut. Below it, fetching the whole body again costs
// about what asking for the rest does: at 10 MiB a second, 1 MiB is one 100 ms round trip.
inline constexpr std::uint64_t kKeepThreshold = std::uint64_t{1} << 20;

struct TPartialRecord {
  std::string address;       // the entry's address, as the pass asks for it
  std::string md5;           // the list's digest for the entry, as the list gives it
  std::uint64_t length = 0;  // the whole body's length, as the server gave it
  std::string validator;     // the If-Range value: the server's strong ETag or Last-Modified
};

// Whether the body of an answer with this length and validator is kept when it is cut: its
// length known and at least kKeepThreshold, and a validator to ask for the rest with.
bool WorthKeeping(std::optional<std::uint64_t> length, std::string_view validator);

// The record beside `target`: the temporary path of the target's name + ".vornakupd-resume";
// empty text when the target has no file name.
std::string PartialRecordPathFor(const std::string& target);

// The record's file: a first line naming the format, then one "key=value" line for each field,
// in order, each ending with LF.
std::string PartialRecordText(const TPartialRecord& record);
// The record read back, or nothing when the text is not exactly of that form (another format
// line, a field missing, repeated, out of order or empty, a length that is no plain number, a
// CR or any line after the last).
std::optional<TPartialRecord> ParsePartialRecord(std::string_view text);

// Where a fetch of the entry from `address` whose list digest is `md5` starts, given the kept
// file's `keptBytes` and its record (nothing when there is none or it cannot be read): the kept
// bytes' count when the record is theirs (the same address, the same digest without regard to
// letter case, a validator) and they are more than none and less than the whole body; 0
// otherwise, and the kept file and its record are then to go.
std::uint64_t ResumeOffset(const std::optional<TPartialRecord>& record, std::uint64_t keptBytes,
                           std::string_view address, std::string_view md5);

}  // namespace vornak
