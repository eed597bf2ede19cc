// Fuzzes the list file as the server sends it: the reader's load, then the list reading. Every
// entry that survives must name a place inside the add-on folder once LocalPath and FileName are
// joined ("/" and "\" both separators): not absolute, no drive, no ".." component, no NUL byte.
// A second reading into the same list must give the same entries (the reader starts afresh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "list entry escapes the folder (%s): %zu bytes: ", what, path.size());
  std::fwrite(path.data(), 1, path.size() < 200 ? path.size() : 200, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The joined path, checked component by component on its own terms (not with the code under
// test): the same rules the pass relies on when it opens the path.
void CheckStaysInside(const vornak::RUpdateInfo& entry) {
  const std::string path = entry.LocalPath + entry.FileName;
  if (path.find('\0') != std::string::npos) Fail("NUL byte", path);
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) Fail("absolute", path);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    Fail("drive", path);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (std::string_view(path).substr(start, end - start) == "..") Fail("parent", path);
    start = end + 1;
  }
}

bool SameEntries(const vornak::TUpdateInfo& a, const vornak::TUpdateInfo& b) {
  if (a.Count() != b.Count()) return false;
  for (std::size_t i = 0; i < a.Count(); ++i) {
    const vornak::RUpdateInfo& x = a.Entry(i);
    const vornak::RUpdateInfo& y = b.Entry(i);
    if (x.FileName != y.FileName || x.Name != y.Name || x.MD5 != y.MD5 ||
        x.Modified != y.Modified || x.Size != y.Size || x.LocalPath != y.LocalPath ||
        x.ServerPath != y.ServerPath) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  vornak::xml::TXmlDocument reader;
  try {
    vornak::LoadListFile(reader, body);
  } catch (const vornak::xml::EXmlError&) {
    if (reader.HasRoot()) {
      std::fputs("a document that failed to load kept its root\n", stderr);
      std::abort();
    }
    return 0;
  }
  vornak::TUpdateInfo list;
  vornak::ReadUpdateList(reader, list);
  if (reader.HasRoot()) {
    std::fputs("the reader's document was not emptied after reading\n", stderr);
    std::abort();
  }
  for (std::size_t i = 0; i < list.Count(); ++i) CheckStaysInside(list.Entry(i));

  // The pass reads into a list it has cleared, with the same reader, every time.
  vornak::TUpdateInfo again;
  vornak::LoadListFile(reader, body);
  vornak::ReadUpdateList(reader, again);
  if (!SameEntries(list, again)) {
    std::fputs("reading the same list file twice gave different entries\n", stderr);
    std::abort();
  }
  return 0;
}
