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
//
// Names are written in the code page of the players the list is for (--code-page, UTF-8 unless
// told): the updater takes the list's bytes as they are, in its system's code page, and asks the
// server for the name in those same bytes. A name the code page cannot write is left out with a
// warning, as no player of that code page could get it under its name.
//
// Left out as well, each with a warning: the files of version control, editors and file
// managers (.git/, .DS_Store, *~ ...), and the updater's own files (its settings file, list copy,
// program and temporary files), which the updater refuses to take from a list. Left out silently:
// the list's own output file when standard output is a file in the tree, the top-level list and
// its signature, and the names a file is also served under for another code page.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"
#include "tools/code_page.h"
#include "tools/mklist_sign.h"
#include "update/hash/hash.h"
#include "update/run/own_files.h"

namespace {

namespace stdfs = std::filesystem;

struct Options {
  std::string root;
  std::vector<std::string> existGlobs;
  std::vector<std::string> excludeGlobs;
  std::vector<std::string> allowedFolders;  // relative, "/" between parts, no slash at the ends
  std::string codePage = "UTF-8";
  bool linkNames = false;
};

const char* const kUsage =
    "Usage: vornak-mklist [--exist=GLOB]... [--exclude=GLOB]... [--allow-folder=FOLDER]...\n"
    "                     [--code-page=CP [--link-names]] DIR\n"
    "       vornak-mklist --help | --version\n"
    "Writes the update list for the files below DIR to standard output.\n"
    "  --exist=GLOB    write \"exist\" as the digest of files whose relative path or name\n"
    "                  matches GLOB: the updater then only requires them to be present\n"
    "  --exclude=GLOB  leave out files whose relative path or name matches GLOB\n"
    "  --allow-folder=FOLDER\n"
    "                  list the files of FOLDER (relative to DIR) without a warning, although\n"
    "                  the updater does not make it: the players are known to have it\n"
    "  --code-page=CP  write the names in the code page of the players the list is for:\n"
    "                  UTF-8 (the default; Linux players), 949 (Korean Windows), 1252 (English\n"
    "                  and Western European Windows) or another Windows code page's number; a\n"
    "                  name it cannot write is left out with a warning\n"
    "  --link-names    beside each file whose name the code page writes in other bytes, make a\n"
    "                  hard link under the name in those bytes: the name the updater asks for\n"
    "The updater makes only the folders vornak, images, images/icons and images/maps; each\n"
    "other folder with listed files gets a warning on standard error.\n"
    "A top-level extrafile_list.xml, its signature extrafile_list.xml.sig, the updater's\n"
    "temporary files and the output file itself are always left out; so are the files of\n"
    "version control, editors and file managers (.git/, .DS_Store, *~ ...), with a warning.\n";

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

// Names of version control's, editors' and file managers' files and folders, never part of an
// add-on, matched without regard to ASCII letter case. A folder of such a name is left out with
// everything in it.
constexpr const char* kJunkNames[] = {
    ".git",      ".gitignore",  ".gitattributes", ".gitmodules", ".gitkeep",
    ".svn",      ".hg",         ".hgignore",      ".hgtags",     ".bzr",
    "CVS",       ".cvsignore",  "__MACOSX",       ".DS_Store",   "._*",
    "Thumbs.db", "ehthumbs.db", "desktop.ini",    "*~",          ".*.swp",
    ".*.swo",    "#*#",
};

bool IsJunkName(const std::string& name) {
  for (const char* glob : kJunkNames) {
    if (fnmatch(glob, name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a relative path, with its last "/"; empty at the top.
std::string FolderOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

bool HasByteOutsideAscii(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Which players get names outside ASCII under their own names, for the one warning that says so;
// `one`: the list holds a single such name.
std::string WhoGetsNamesOutsideAscii(const vornak::tools::TCodePage& page, bool one) {
  const std::string them = one ? "it under its name" : "them under their names";
  const std::string garbled = one ? "it under a garbled name" : "them under garbled names";
  if (page.IsUtf8()) {
    return "Linux players get " + them +
           ", and Windows players only when their system code page is UTF-8; Korean or English "
           "Windows stores " +
           garbled + ": for those players write the list with --code-page=949 or --code-page=1252";
  }
  std::string who = "players whose system code page is " + page.Label().substr(10);
  if (page.Label() == "code page 949") who += " (Korean Windows)";
  if (page.Label() == "code page 1252") who += " (English and Western European Windows)";
  return who + " get " + them + "; other players store " + garbled;
}

// Makes `linkPath` a hard link to the file at `target` (a link at `target` followed), replacing
// what is there in one step. The error's text, or empty text when done.
std::string MakeServedLink(const std::string& target, const std::string& linkPath) {
  const std::string temporary = vornak::fs::TemporaryPathFor(linkPath);
  ::unlink(temporary.c_str());
  if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return std::strerror(errno);
  }
  if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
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

int Run(const Options& options, const vornak::tools::TCodePage& page) {
  const stdfs::path root(options.root);
  std::error_code error;
  if (!stdfs::is_directory(root, error)) {
    std::cerr << "vornak-mklist: not a folder: " << options.root << "\n";
    return 2;
  }
  // `vornak-mklist DIR > DIR/list.tmp` must not list the file it is writing.
  struct stat output {};
  const bool outputIsFile = ::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode);
  // Written only with a list: after an error there is nothing to publish.
  std::vector<std::string> warnings;
  struct Item {
    std::string relative;  // as on the disk
    stdfs::path path;
    std::optional<std::string> listed;  // the relative path in the list's code page
  };
  std::vector<Item> items;
  for (auto it = stdfs::recursive_directory_iterator(
           root, stdfs::directory_options::follow_directory_symlink, error);
       !error && it != stdfs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    const std::string name = it->path().filename().string();
    if (it->is_directory(error)) {
      if (IsJunkName(name)) {
        it.disable_recursion_pending();
        if (!Matches(options.excludeGlobs, relative, name)) {
          warnings.push_back("left out the folder \"" + relative +
                             "/\" and everything in it: version control's or a file manager's "
                             "folder, not part of the add-on");
        }
      }
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    if (relative == "extrafile_list.xml" || relative == "extrafile_list.xml.sig") continue;
    if (outputIsFile) {
      const std::optional<struct stat> info = StatOf(it->path().string());
      if (info && SameFile(*info, output)) continue;
    }
    if (Matches(options.excludeGlobs, relative, name)) continue;
    // The updater never takes its own files from a list (update/run/own_files.h): a settings file,
    // list copy, program or temporary file in the tree is the publisher's own updater at work.
    if (const vornak::TOwnFile own = vornak::OwnFileOf("", relative);
        own != vornak::TOwnFile::None) {
      std::string reason = vornak::OwnFileText(own, false);
      reason[0] = vornak::AsciiLowerChar(reason[0]);
      warnings.push_back("left out \"" + relative + "\": " + reason);
      continue;
    }
    if (IsJunkName(name)) {
      warnings.push_back("left out \"" + relative +
                         "\": a file of version control, an editor or a file manager, not part "
                         "of the add-on");
      continue;
    }
    items.push_back({relative, it->path(), page.FromUtf8(relative)});
  }
  if (error) {
    std::cerr << "vornak-mklist: " << options.root << ": " << error.message() << "\n";
    return 1;
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.relative < b.relative; });
  std::sort(warnings.begin(), warnings.end());  // the walk's order is the file system's

  // A file also served under its name in the list's code page (the name the updater asks for) is
  // that other file's second name, not a file of its own.
  std::set<std::string> servedNames;
  for (const Item& item : items) {
    if (item.listed && *item.listed != item.relative) servedNames.insert(*item.listed);
  }
  const vornak::tools::TCodePage utf8("UTF-8");
  std::vector<Item> listed;
  std::size_t outsideAscii = 0;
  for (Item& item : items) {
    if (servedNames.count(item.relative) != 0) continue;
    if (!item.listed && !utf8.FromUtf8(item.relative)) {
      warnings.push_back("left out \"" + item.relative +
                         "\": its name is not UTF-8 text (a name in another code page, such as "
                         "a file's second name for other players, is never listed)");
      continue;
    }
    if (!item.listed) {
      warnings.push_back("left out \"" + item.relative + "\": its name cannot be written in " +
                         page.Label() + ", the code page of the players the list is for " +
                         "(--code-page), so none of them could get it under its name");
      continue;
    }
    if (item.listed->find('\\') != std::string::npos) {
      warnings.push_back("left out \"" + item.relative + "\": its name in " + page.Label() +
                         " holds a \"\\\", which the updater takes for a folder separator");
      continue;
    }
    const std::string name = item.path.filename().string();
    if (name.find('+') != std::string::npos && name.find(' ') != std::string::npos) {
      warnings.push_back("\"" + item.relative +
                         "\" holds both a \"+\" and a space: the updater asks for a space as "
                         "\"+\", and a server's \"+\" rule (docs/nginx-vornak.conf's too) "
                         "cannot find such a name; rename the file, or leave it out with "
                         "--exclude");
    }
    if (HasByteOutsideAscii(*item.listed)) ++outsideAscii;
    if (*item.listed != item.relative) {
      // The updater asks for the name in the code page's bytes, and the server looks for those.
      const std::string servedPath = (root / *item.listed).string();
      const std::optional<struct stat> served = StatOf(servedPath);
      const std::optional<struct stat> file = StatOf(item.path.string());
      if (!served || !file || !SameFile(*served, *file)) {
        std::string failure = "no link made";
        if (options.linkNames) failure = MakeServedLink(item.path.string(), servedPath);
        if (!failure.empty()) {
          warnings.push_back(
              "\"" + item.relative + "\" is asked for under its name in " + page.Label() +
              ", which the server does not have as a link to this file (" + failure +
              "): every player gets \"Not Found\"; --link-names makes the link beside it" +
              (FolderOf(item.relative) != FolderOf(*item.listed)
                   ? " (its folder needs its name in those bytes too)"
                   : ""));
        }
      }
    }
    listed.push_back(std::move(item));
  }
  if (outsideAscii > 0) {
    warnings.push_back(std::to_string(outsideAscii) +
                       (outsideAscii == 1 ? " name outside ASCII is" : " names outside ASCII are") +
                       " written in " + page.Label() + ": " +
                       WhoGetsNamesOutsideAscii(page, outsideAscii == 1));
  }

  std::map<std::string, std::size_t> filesPerFolder;
  for (const Item& item : listed) {
    const std::size_t slash = item.relative.rfind('/');
    ++filesPerFolder[slash == std::string::npos ? std::string() : item.relative.substr(0, slash)];
  }

  std::string out = "<?xml version=\"1.0\" encoding=\"" + page.XmlName() + "\"?>\n<Files>\n";
  for (const Item& item : listed) {
    const std::string& relative = *item.listed;
    const std::size_t slash = relative.rfind('/');
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const std::string folder =
        slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
    const std::string diskName = item.path.filename().string();
    const bool exist = Matches(options.existGlobs, item.relative, diskName);
    const std::string digest = exist ? std::string("exist") : DigestOf(item.path, diskName);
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
  for (const std::string& warning : warnings) {
    std::cerr << "vornak-mklist: warning: " << warning << "\n";
  }
  WarnAboutFolders(filesPerFolder, options.allowedFolders);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// The usage error's line, then the usage: exit status 2.
int UsageError(const std::string& problem) {
  std::cerr << "vornak-mklist: " << problem << "\n" << kUsage;
  return 2;
}

int main(int argc, char** argv) {
  if (argc > 1 && vornak::IsSigningCommand(argv[1])) return vornak::RunSigningCommand(argc, argv);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage << "\n" << vornak::SigningUsage();
      return 0;
    } else if (arg == "--version") {
      std::cout << "vornak-mklist " << VORNAK_VERSION << "\n";
      return 0;
    } else if (arg.rfind("--allow-folder=", 0) == 0) {
      const std::string folder = TrimSlashes(arg.substr(15));
      if (folder.empty()) return UsageError("--allow-folder needs a folder below DIR");
      options.allowedFolders.push_back(folder);
    } else if (arg.rfind("--exist=", 0) == 0) {
      options.existGlobs.push_back(arg.substr(8));
    } else if (arg.rfind("--exclude=", 0) == 0) {
      options.excludeGlobs.push_back(arg.substr(10));
    } else if (arg.rfind("--code-page=", 0) == 0) {
      options.codePage = arg.substr(12);
    } else if (arg == "--link-names") {
      options.linkNames = true;
    } else if (vornak::IsSigningOption(arg)) {
      return UsageError(arg.substr(0, arg.find('=')) +
                        " belongs to the signing commands, which come first: --sign=LIST "
                        "--key=KEY ...");
    } else if (arg.rfind("-", 0) == 0 && arg != "-") {
      return UsageError("unknown option \"" + arg + "\"");
    } else if (!options.root.empty()) {
      return UsageError("one DIR only, but \"" + options.root + "\" and \"" + arg +
                        "\" were given");
    } else {
      options.root = arg;
    }
  }
  if (options.root.empty()) return UsageError("no DIR given");
  std::optional<vornak::tools::TCodePage> page;
  try {
    page.emplace(options.codePage);
  } catch (const std::invalid_argument& error) {
    return UsageError(error.what());
  }
  if (options.linkNames && page->IsUtf8()) {
    return UsageError(
        "--link-names goes with a --code-page other than UTF-8: UTF-8 names are "
        "asked for as they are on the disk");
  }
  try {
    return Run(options, *page);
  } catch (const std::exception& error) {
    std::cerr << "vornak-mklist: " << error.what() << "\n";
    return 1;
  }
}
