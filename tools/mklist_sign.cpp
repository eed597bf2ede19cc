// vornak-mklist's signing commands.
//
//   --make-key=KEY                 a new P-256 key pair: the private key goes to the new file KEY
//                                  (mode 0600, never overwritten, never printed), the public key's
//                                  text to standard output
//   --public-key=KEY               the public key's text of the private key in KEY
//   --sign=LIST --key=KEY [--sequence=N] [--expires=YYYY-MM-DDTHH:MM:SSZ]
//                                  writes LIST.sig for the list file's exact bytes
//
// Only a file the updater reads as a list is signed, and an expiry that has passed already is
// refused: either is found before anything is written or a sequence number is used.
//
// The sequence number must rise from one signing to the next, as the updater refuses a list older
// than one it has applied; the last one used is kept beside the key in KEY.seq, and without
// --sequence the next signing takes that number + 1.
#include "tools/mklist_sign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/crypto/signing.h"
#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"
#include "update/signature/list_signature.h"

namespace vornak {

namespace {

const char* const kSigningUsage =
    "Usage: vornak-mklist --make-key=KEY\n"
    "       vornak-mklist --public-key=KEY\n"
    "       vornak-mklist --sign=LIST --key=KEY [--sequence=N] [--expires=YYYY-MM-DDTHH:MM:SSZ]\n"
    "Signs lists for updaters that hold the publisher's public key.\n"
    "  --make-key=KEY   make a key pair: the private key goes to the new file KEY (mode 0600;\n"
    "                   keep it off the web server), the public key is printed for the\n"
    "                   updater's VORNAK_LIST_PUBLIC_KEY or [CONFIG] LISTKEY\n"
    "  --public-key=KEY print the public key of the private key in KEY\n"
    "  --sign=LIST      write LIST.sig, the signature of the list file LIST, to serve beside it\n"
    "  --key=KEY        the private key to sign with\n"
    "  --sequence=N     the list's sequence number (default: the last one used with KEY + 1,\n"
    "                   kept in KEY.seq); it must be higher than any signed before with KEY\n"
    "  --expires=TIME   the signature's end of validity, in UTC; it must lie ahead\n";

class EToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EToolError(SystemError("cannot read", path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw EToolError(SystemError("cannot read", path));
  return bytes.str();
}

// Writes the bytes to a new file at `path`, which must not exist yet, readable by its owner only.
void WriteNewPrivateFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EToolError(SystemError("cannot create", path));
  // The mode given to open is narrowed by the umask only, never widened; make sure of 0600.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<std::size_t>(written);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const std::string error = SystemError("cannot write", path);
    ::unlink(path.c_str());
    throw EToolError(error);
  }
}

// Writes `bytes` to `path` through a temporary file beside it, so a reader sees the old or the new
// file, never a part.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      ::unlink(temporary.c_str());
      throw EToolError(SystemError("cannot write", temporary));
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = SystemError("cannot write", path);
    ::unlink(temporary.c_str());
    throw EToolError(error);
  }
}

crypto::TPrivateKeyText ReadPrivateKey(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
    std::cerr << "vornak-mklist: warning: " << path
              << " may be read by others; the private key should be readable by its owner only "
                 "(chmod 600)\n";
  }
  return crypto::TPrivateKeyText(ReadWholeFile(path));
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The last sequence number signed with the key (0 when none is kept yet).
std::uint64_t LastSequence(const std::string& keyPath) {
  const std::string path = keyPath + ".seq";
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::string text;
  std::getline(in, text);
  const std::optional<std::uint64_t> value = ParseNumber(text);
  if (!value) throw EToolError(path + " does not hold a sequence number");
  return *value;
}

int MakeKey(const std::string& keyPath) {
  const crypto::TPrivateKeyText key = crypto::MakeP256PrivateKey();
  const std::vector<unsigned char> publicKey = crypto::P256PublicKeyInfo(key);
  WriteNewPrivateFile(keyPath, key.Text());
  std::cout << FormatListPublicKey(publicKey) << "\n";
  return 0;
}

int ShowPublicKey(const std::string& keyPath) {
  const crypto::TPrivateKeyText key = ReadPrivateKey(keyPath);
  std::cout << FormatListPublicKey(crypto::P256PublicKeyInfo(key)) << "\n";
  return 0;
}

// Throws unless the updater reads `bytes` as a list file: it loads, and its root is "Files".
void CheckListFile(const std::string& listPath, const std::string& bytes) {
  xml::TXmlDocument reader;
  try {
    LoadListFile(reader, bytes);
  } catch (const xml::EXmlError& error) {
    throw EToolError(listPath + " is not a list file: " + error.what());
  }
  if (!reader.HasRoot() || reader.Root().Name() != "Files") {
    throw EToolError(listPath + " is not a list file: its root element is not <Files>");
  }
}

int Sign(const std::string& listPath, const std::string& keyPath,
         std::optional<std::uint64_t> sequence, std::optional<std::int64_t> expires) {
  const std::string list = ReadWholeFile(listPath);
  CheckListFile(listPath, list);
  const std::uint64_t last = LastSequence(keyPath);
  if (!sequence) sequence = last + 1;
  if (*sequence <= last) {
    throw EToolError("the sequence number must be higher than " + std::to_string(last) +
                     ", the last one signed with " + keyPath);
  }
  if (*sequence < 1 || *sequence > kMaxListSequence) {
    throw EToolError("the sequence number must lie between 1 and " +
                     std::to_string(kMaxListSequence));
  }
  const crypto::TPrivateKeyText key = ReadPrivateKey(keyPath);
  const std::string header = SignedListHeader(*sequence, expires);
  const std::array<std::string_view, 2> message{header, list};

  RListSignature signature;
  signature.sequence = *sequence;
  signature.expires = expires;
  signature.signature = crypto::SignP256(key, message);
  ReplaceFile(listPath + std::string(kSignatureSuffix), FormatListSignature(signature));
  ReplaceFile(keyPath + ".seq", std::to_string(*sequence) + "\n");
  return 0;
}

std::optional<std::string> ValueOf(std::string_view argument, std::string_view option) {
  if (argument.substr(0, option.size()) != option) return std::nullopt;
  return std::string(argument.substr(option.size()));
}

}  // namespace

bool IsSigningCommand(std::string_view firstArgument) {
  for (const std::string_view command : {"--make-key=", "--public-key=", "--sign="}) {
    if (firstArgument.substr(0, command.size()) == command) return true;
  }
  return false;
}

bool IsSigningOption(std::string_view argument) {
  if (IsSigningCommand(argument)) return true;
  for (const std::string_view option : {"--key=", "--sequence=", "--expires="}) {
    if (argument.substr(0, option.size()) == option) return true;
  }
  return false;
}

const char* SigningUsage() noexcept {
  return kSigningUsage;
}

namespace {

int SigningUsageError(const std::string& problem) {
  std::cerr << "vornak-mklist: " << problem << "\n" << kSigningUsage;
  return 2;
}

}  // namespace

int RunSigningCommand(int argc, char** argv) {
  std::optional<std::string> makeKey, publicKey, sign, key;
  std::optional<std::uint64_t> sequence;
  std::optional<std::int64_t> expires;
  std::string expiresText;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (auto v = ValueOf(argument, "--make-key=")) {
      makeKey = v;
    } else if (auto v = ValueOf(argument, "--public-key=")) {
      publicKey = v;
    } else if (auto v = ValueOf(argument, "--sign=")) {
      sign = v;
    } else if (auto v = ValueOf(argument, "--key=")) {
      key = v;
    } else if (auto v = ValueOf(argument, "--sequence=")) {
      sequence = ParseNumber(*v);
      if (!sequence) return SigningUsageError("--sequence needs a whole number: \"" + *v + "\"");
    } else if (auto v = ValueOf(argument, "--expires=")) {
      expires = ParseUtcTime(*v);
      expiresText = *v;
      if (!expires) {
        return SigningUsageError("--expires needs a time in UTC as YYYY-MM-DDTHH:MM:SSZ: \"" + *v +
                                 "\"");
      }
    } else if (argument.substr(0, 1) == "-") {
      return SigningUsageError("unknown option \"" + std::string(argument) + "\"");
    } else {
      return SigningUsageError("unexpected argument \"" + std::string(argument) + "\"");
    }
  }
  const int commands =
      int{makeKey.has_value()} + int{publicKey.has_value()} + int{sign.has_value()};
  if (commands != 1) {
    return SigningUsageError("give one of --make-key, --public-key and --sign at a time");
  }
  if (!sign && (key || sequence || expires)) {
    return SigningUsageError("--key, --sequence and --expires go with --sign only");
  }
  if ((makeKey && makeKey->empty()) || (publicKey && publicKey->empty()) ||
      (sign && sign->empty())) {
    return SigningUsageError("the command needs a file name after its \"=\"");
  }
  if (sign && (!key || key->empty())) return SigningUsageError("--sign needs --key=KEY");
  if (expires) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (*expires <= now) {
      return SigningUsageError("--expires=" + expiresText +
                               " has passed already: updaters would refuse the list; nothing "
                               "was signed");
    }
  }
  try {
    if (makeKey) return MakeKey(*makeKey);
    if (publicKey) return ShowPublicKey(*publicKey);
    return Sign(*sign, *key, sequence, expires);
  } catch (const std::exception& error) {
    std::cerr << "vornak-mklist: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace vornak
