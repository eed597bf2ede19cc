// vornak-mklist DIR: writes the list file "extrafile_list.xml" for a tree of add-on files to
// standard output. This is what a publisher of the add-on runs over the folder the map data
// server serves as POI_files, and what the demo and the integration tests use.
//
// Every regular file below DIR becomes one <File> element with all seven fields, in byte order
// of the relative path so the output is stable. The digest of an ".xml" file whose body starts
// with a UTF-8 byte order mark is that of the bytes the updater will store (its first line ends
// in LF alone after the rewrite), so that the next pass finds the stored file matching.
//
// The updater makes only the standard folders (the add-on folder, "vornak", "images",
// "images/icons", "images/maps"), so a file in any other folder fails with "Fail" for every player
// who does not have that folder yet. Each such folder gets one warning on standard error, naming
// the ways out: --exclude to leave its files out, --allow-folder to list them knowingly.
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"
#include "tools/mklist_sign.h"
#include "update/hash.h"

namespace {

namespace stdfs = std::filesystem;

struct Options {
  std::string root;
  std::vector<std::string> existGlobs;
  std::vector<std::string> excludeGlobs;
  std::vector<std::string> allowedFolders;  // relative, "/" between parts, no slash at the ends
};

const char* const kUsage =
    "Usage: vornak-mklist [--exist=GLOB]... [--exclude=GLOB]... [--allow-folder=FOLDER]... DIR\n"
    "       vornak-mklist --help | --version\n"
    "Writes the update list for the files below DIR to standard output.\n"
    "  --exist=GLOB    write \"exist\" as the digest of files whose relative path or name\n"
    "                  matches GLOB: the updater then only requires them to be present\n"
    "  --exclude=GLOB  leave out files whose relative path or name matches GLOB\n"
    "  --allow-folder=FOLDER\n"
    "                  list the files of FOLDER (relative to DIR) without a warning, although\n"
    "                  the updater does not make it: the players are known to have it\n"
    "The updater makes only the folders vornak, images, images/icons and images/maps; each\n"
    "other folder with listed files gets a warning on standard error.\n"
    "A top-level extrafile_list.xml, its signature extrafile_list.xml.sig and the updater's\n"
    "temporary files are always left out.\n";

bool Matches(const std::vector<std::string>& globs, const std::string& relative,
             const std::string& name) {
  for (const std::string& glob : globs) {
    if (fnmatch(glob.c_str(), relative.c_str(), 0) == 0) return true;
    if (fnmatch(glob.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string IsoUtc(const stdfs::file_time_type& when) {
  const auto system = std::chrono::file_clock::to_sys(when);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The folders the updater makes before it walks the list, matched as it matches local paths:
// without regard to ASCII letter case.
bool IsStandardFolder(const std::string& folder) {
  const std::string lower = vornak::AsciiLower(folder);
  return lower.empty() || lower == "vornak" || lower == "images" || lower == "images/icons" ||
         lower == "images/maps";
}

std::string TrimSlashes(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  return folder;
}

// One line per folder outside the standard ones that has listed files and was not allowed.
void WarnAboutFolders(const std::map<std::string, std::size_t>& filesPerFolder,
                      const std::vector<std::string>& allowedFolders) {
  for (const auto& [folder, count] : filesPerFolder) {
    if (IsStandardFolder(folder)) continue;
    if (std::find(allowedFolders.begin(), allowedFolders.end(), folder) != allowedFolders.end()) {
      continue;
    }
    std::cerr << "vornak-mklist: warning: " << count << (count == 1 ? " file" : " files")
              << " in folder \"" << folder
              << "\", which the updater does not make: each fails with \"Fail\" for a player "
                 "who does not have that folder (the updater makes only vornak, images, "
                 "images/icons and images/maps); leave them out with --exclude='"
              << folder << "/*' or list them knowingly with --allow-folder='" << folder << "'\n";
  }
}

bool HasXmlExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && vornak::AsciiLower(name.substr(dot)) == ".xml";
}

// The bytes the updater stores for an ".xml" body that starts with a byte order mark: the first
// line's CR and the byte after it become a single LF.
bool RewriteFirstLine(std::string& body) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') return true;
    if (body[i] == '\r') {
      if (i + 1 >= body.size()) return false;  // the updater refuses to store this body
      body.replace(i, 2, "\n");
      return true;
    }
  }
  return true;
}

// Files are read, and digests fed, in 8 KiB pieces.
constexpr std::size_t kPiece = 8192;

// A file opened for reading only: a publisher's served tree is often read-only. The hash unit's
// DigestFile is not used, as it opens files for writing too, as the updater requires.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const stdfs::path& path) {
    do {
      FDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (FDescriptor < 0 && errno == EINTR);
    if (FDescriptor < 0) throw vornak::EHashError(8);  // "File open error"
  }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
  ~TReadOnlyFile() { ::close(FDescriptor); }

  // Fills `buffer` with the next bytes; fewer than `size` only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t count = ::read(FDescriptor, buffer + got, size - got);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) throw vornak::EHashError(10);  // "File read error"
      if (count == 0) break;
      got += static_cast<std::size_t>(count);
    }
    return got;
  }

  // The bytes from here to the end of the file.
  std::string ReadRest() {
    std::string bytes;
    char piece[kPiece];
    for (std::size_t got = kPiece; got == kPiece;) {
      got = Read(piece, kPiece);
      bytes.append(piece, got);
    }
    return bytes;
  }

 private:
  int FDescriptor = -1;
};

// MD5 of the bytes that `readPiece` puts into an 8 KiB buffer, one call after another: whole
// pieces are fed as they come, and the first shorter one (empty, too) is the last.
template <typename ReadPiece>
std::string PieceDigest(ReadPiece readPiece) {
  unsigned char state[16];
  vornak::TMD5Hash hash;
  hash.StartDigest(state, std::string_view{});
  char piece[kPiece];
  for (;;) {
    const std::size_t got = readPiece(piece);
    hash.AddData(piece, static_cast<std::int32_t>(got), got < kPiece);
    if (got < kPiece) return vornak::MD5DigestText(state);
  }
}

std::string DigestOf(const stdfs::path& path, const std::string& name) {
  TReadOnlyFile file(path);
  if (!HasXmlExtension(name)) {
    return PieceDigest([&](char* piece) { return file.Read(piece, kPiece); });
  }
  std::string body = file.ReadRest();
  if (body.size() < 3) {
    std::cerr << "vornak-mklist: warning: " << path.string()
              << " has fewer than three bytes; the updater cannot store it\n";
  } else if (body.compare(0, 3, "\xEF\xBB\xBF") == 0 && !RewriteFirstLine(body)) {
    std::cerr << "vornak-mklist: warning: " << path.string()
              << " ends right after its first carriage return; the updater cannot store it\n";
  }
  std::string_view rest(body);
  return PieceDigest([&](char* piece) {
    const std::size_t count = rest.copy(piece, kPiece);
    rest.remove_prefix(count);
    return count;
  });
}

int Run(const Options& options) {
  const stdfs::path root(options.root);
  std::error_code error;
  if (!stdfs::is_directory(root, error)) {
    std::cerr << "vornak-mklist: not a folder: " << options.root << "\n";
    return 2;
  }
  struct Item {
    std::string relative;
    stdfs::path path;
  };
  std::vector<Item> items;
  for (auto it = stdfs::recursive_directory_iterator(
           root, stdfs::directory_options::follow_directory_symlink, error);
       !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    const std::string name = it->path().filename().string();
    if (relative == "extrafile_list.xml" || relative == "extrafile_list.xml.sig") continue;
    if (vornak::fs::IsTemporaryName(name)) continue;
    if (Matches(options.excludeGlobs, relative, name)) continue;
    items.push_back({relative, it->path()});
  }
  if (error) {
    std::cerr << "vornak-mklist: " << options.root << ": " << error.message() << "\n";
    return 1;
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.relative < b.relative; });

  std::map<std::string, std::size_t> filesPerFolder;
  for (const Item& item : items) {
    const std::size_t slash = item.relative.rfind('/');
    ++filesPerFolder[slash == std::string::npos ? std::string() : item.relative.substr(0, slash)];
  }

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Files>\n";
  for (const Item& item : items) {
    const std::size_t slash = item.relative.rfind('/');
    const std::string name =
        slash == std::string::npos ? item.relative : item.relative.substr(slash + 1);
    const std::string folder =
        slash == std::string::npos ? std::string() : item.relative.substr(0, slash + 1);
    const bool exist = Matches(options.existGlobs, item.relative, name);
    const std::string digest = exist ? std::string("exist") : DigestOf(item.path, name);
    const auto size = stdfs::file_size(item.path, error);
    const auto modified = stdfs::last_write_time(item.path, error);
    if (error) {
      std::cerr << "vornak-mklist: " << item.path.string() << ": " << error.message() << "\n";
      return 1;
    }
    out += "  <File>\n";
    out += "    <FileName>" + Escape(name) + "</FileName>\n";
    out += "    <Name>" + Escape(name) + "</Name>\n";
    out += "    <MD5>" + digest + "</MD5>\n";
    out += "    <Modified>" + IsoUtc(modified) + "</Modified>\n";
    out += "    <Size>" + std::to_string(size) + "</Size>\n";
    out += "    <LocalPath>" + Escape(folder) + "</LocalPath>\n";
    out += "    <ServerPath>" + Escape(folder) + "</ServerPath>\n";
    out += "  </File>\n";
  }
  out += "</Files>\n";
  // Only a list that is written gets the warnings: after an error there is nothing to publish.
  WarnAboutFolders(filesPerFolder, options.allowedFolders);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && vornak::IsSigningCommand(argv[1])) return vornak::RunSigningCommand(argc, argv);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "vornak-mklist " << VORNAK_VERSION << "\n";
      return 0;
    } else if (arg.rfind("--allow-folder=", 0) == 0) {
      const std::string folder = TrimSlashes(arg.substr(15));
      if (folder.empty()) {
        std::cerr << "vornak-mklist: --allow-folder needs a folder below DIR\n";
        return 2;
      }
      options.allowedFolders.push_back(folder);
    } else if (arg.rfind("--exist=", 0) == 0) {
      options.existGlobs.push_back(arg.substr(8));
    } else if (arg.rfind("--exclude=", 0) == 0) {
      options.excludeGlobs.push_back(arg.substr(10));
    } else if (arg.rfind("--", 0) == 0 || !options.root.empty()) {
      std::cerr << kUsage;
      return 2;
    } else {
      options.root = arg;
    }
  }
  if (options.root.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "vornak-mklist: " << error.what() << "\n";
    return 1;
  }
}
