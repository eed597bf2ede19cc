#include "platform/fs/replacing_file.h"

#include <cstdint>
#include <cstdio>

#include "platform/fs/local_files.h"
#include "platform/fs/system_reason.h"

namespace vornak::fs {

namespace {

constexpr std::string_view kTemporarySuffix = ".vornakupd-part";
// The longest file name, in bytes, that common file systems take (NAME_MAX, and 255 UTF-16 units
// on Windows).
constexpr std::size_t kMaxNameBytes = 255;

}  // namespace

std::string TemporaryPathFor(const std::string& target) {
  std::size_t nameStart = target.size();
  while (nameStart > 0 && !IsFolderSeparator(target[nameStart - 1])) --nameStart;
  if (nameStart == target.size()) return {};
  const std::string_view name(target.data() + nameStart, target.size() - nameStart);
  std::string temporary = target.substr(0, nameStart);
  temporary += '.';
  if (1 + name.size() + kTemporarySuffix.size() <= kMaxNameBytes) {
    temporary += name;
  } else {
    // The full name would not fit a file system's name limit, and a file with a long name could
    // then never be stored. The name is cut short and a digest of the whole name keeps the
    // temporary name apart from that of any other long name sharing the same beginning.
    std::uint32_t digest = 2166136261u;  // FNV-1a
    for (const char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[10];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(digest));
    temporary += name.substr(0, kMaxNameBytes - 1 - 9 - kTemporarySuffix.size());
    temporary += tag;
  }
  temporary += kTemporarySuffix;
  return temporary;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' &&
         name.ends_with(kTemporarySuffix);
}

TReplacingFile::~TReplacingFile() {
  Discard();
}

std::string TReplacingFile::FailureReason() const {
  return ReasonLine(FError, FTarget);
}

}  // namespace vornak::fs
