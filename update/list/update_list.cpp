#include "update/list/update_list.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "platform/text/ascii.h"

namespace vornak {

RUpdateInfo& TUpdateInfo::NewEntry() {
  FItems.push_back(std::make_unique<RUpdateInfo>());
  return *FItems.back();
}

RUpdateInfo& TUpdateInfo::Entry(std::size_t index) const {
  if (index >= FItems.size()) throw std::out_of_range("List index out of bounds");
  return *FItems[index];
}

std::size_t TUpdateInfo::Count() const noexcept {
  return FItems.size();
}

void TUpdateInfo::RemoveEntry(const RUpdateInfo& entry) {
  // Searched from the end: the list reading removes the entry it has just appended.
  const auto it =
      std::find_if(FItems.rbegin(), FItems.rend(),
                   [&](const std::unique_ptr<RUpdateInfo>& p) { return p.get() == &entry; });
  if (it != FItems.rend()) FItems.erase(std::next(it).base());
}

void TUpdateInfo::Clear() {
  FItems.clear();
}

namespace {

bool IsSeparator(char c) noexcept {
  return c == '/' || c == '\\';
}
bool IsAsciiLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool JoinedPathStaysInside(std::string_view localPath, std::string_view fileName) {
  // A NUL would cut the path short in every file API, so the name used would not be the one
  // checked here.
  if (localPath.find('\0') != std::string_view::npos) return false;
  if (fileName.find('\0') != std::string_view::npos) return false;

  // The pass opens LocalPath immediately followed by FileName, so the test runs over that
  // concatenation ("." + "./x" is "../x"), without building it.
  const std::size_t size = localPath.size() + fileName.size();
  const auto at = [&](std::size_t i) {
    return i < localPath.size() ? localPath[i] : fileName[i - localPath.size()];
  };
  if (size >= 1 && IsSeparator(at(0))) return false;                    // "/x", "\x", "\\host"
  if (size >= 2 && IsAsciiLetter(at(0)) && at(1) == ':') return false;  // "C:", "C:\x", "c:x"
  std::size_t componentStart = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && !IsSeparator(at(i))) continue;
    if (i - componentStart == 2 && at(componentStart) == '.' && at(componentStart + 1) == '.') {
      return false;
    }
    componentStart = i + 1;
  }
  return true;
}

void LoadListFile(xml::TXmlDocument& reader, std::string_view body) {
  reader.LoadFromBuffer(body);
}

void LoadListFileString(xml::TXmlDocument& reader, std::string body) {
  reader.LoadFromString(std::move(body));
}

namespace {

// The seven field elements, in the order they are looked up.
enum Field { kFileName, kMD5, kName, kModified, kSize, kLocalPath, kServerPath, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "FileName", "MD5", "Name", "Modified", "Size", "LocalPath", "ServerPath"};

// Empties the reader's document however reading ends: the list is then the only copy.
class ClearOnExit {
 public:
  explicit ClearOnExit(xml::TXmlDocument& doc) : FDoc(doc) {}
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;
  ~ClearOnExit() { FDoc.Clear(); }

 private:
  xml::TXmlDocument& FDoc;
};

}  // namespace

void ReadUpdateList(xml::TXmlDocument& reader, TUpdateInfo& list) {
  const ClearOnExit clearReader(reader);
  const xml::TXmlElement root = reader.Root();
  if (!root || root.Name() != "Files" || !root.HasChildElements()) return;

  for (xml::TXmlElement node = root.FirstChild(); node; node = node.NextSibling()) {
    // One pass over the node's children finds all seven fields; the first element of each name
    // counts, whatever the order and letter case.
    std::array<std::string_view, kFieldCount> values{};
    std::array<bool, kFieldCount> found{};
    int missing = kFieldCount;
    for (xml::TXmlElement child = node.FirstChild(); child && missing > 0;
         child = child.NextSibling()) {
      const std::string_view name = child.Name();
      for (int f = 0; f < kFieldCount; ++f) {
        if (!found[f] && AsciiIEquals(name, kFieldNames[f])) {
          found[f] = true;
          values[f] = child.Value();
          --missing;
          break;
        }
      }
    }
    // An element lacking a field is not an entry, and one whose path would leave the program's
    // folder is dropped the same way: silently. Checking before appending has the effect of
    // appending and removing again, without the churn.
    if (missing > 0) continue;
    if (!JoinedPathStaysInside(values[kLocalPath], values[kFileName])) continue;

    RUpdateInfo& entry = list.NewEntry();
    try {
      entry.FileName.assign(values[kFileName]);
      entry.MD5.assign(values[kMD5]);
      entry.Name.assign(values[kName]);
      entry.Modified.assign(values[kModified]);
      entry.Size.assign(values[kSize]);
      entry.LocalPath.assign(values[kLocalPath]);
      entry.ServerPath.assign(values[kServerPath]);
    } catch (...) {
      // An entry that cannot be filled is dropped like one with a missing field; reading goes
      // on with the next node, as for any other faulty entry.
      list.RemoveEntry(entry);
    }
  }
}

}  // namespace vornak
