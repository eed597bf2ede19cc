// A pass with a public key set: the signature file fetched right after the list, each way a list
// is refused (one red line after the opening line, automatic mode cleared, nothing written), the
// sequence number remembered, and downloads that must have the signed list's digest. Without a
// key the pass never asks for a signature. The signatures are fixed ones made by the openssl
// command line (signature_vectors.h), so the Windows build checks them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/system_text.h"
#include "tests/update/run/run_test_support.h"
#include "tests/update/signature/signature_vectors.h"
#include "update/run/update_run.h"
#include "update/signature/list_signature.h"

namespace vornak::testing {
namespace {

using namespace signature_vectors;

const std::string kSignatureAddress = kListAddress + ".sig";
const std::string kFileAddress = std::string(kServerBase) + "images/maps/a%2Epng";

std::string SignatureFile(std::string_view signature, std::string_view expires = {}) {
  std::string text = "VORNAK-LIST-SIGNATURE 1\nsequence: 7\n";
  if (!expires.empty()) text += "expires: " + std::string(expires) + "\n";
  return text + "signature: " + std::string(signature) + "\n";
}

// The fake host with a key, a stored sequence number and a clock.
class TSignedHost : public TFakeHost {
 public:
  using TFakeHost::TFakeHost;
  std::string ListPublicKey() override { return key; }
  std::uint64_t AppliedListSequence() override { return applied; }
  void StoreAppliedListSequence(std::uint64_t sequence) override {
    if (storeFails) throw std::runtime_error("Unable to write to vornakupd.ini");
    stored.push_back(sequence);
    applied = sequence;
  }
  std::int64_t UtcNow() override { return now; }

  std::string key;
  std::uint64_t applied = 0;
  std::vector<std::uint64_t> stored;
  bool storeFails = false;
  std::int64_t now = kNow;
};

// Everything below the add-on folder, as relative paths, with the bytes of each file.
std::vector<std::string> TreeOf(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = std::filesystem::relative(item.path(), root).generic_string();
    if (item.is_regular_file()) name += "=" + ReadFile(item.path().string()).value_or("?");
    found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SignedPass, RefusedListsEndAfterTheOpeningLineWithNothingWritten) {
  struct Case {
    std::string_view name;
    std::string key;
    std::optional<std::string> signatureFile;  // nullopt: the server answers "Not Found"
    std::uint64_t applied;
    std::int64_t now;
    bool korean;
    std::string line;
  };
  const std::string expiring = SignatureFile(kSigA7Expiring, "2030-01-01T00:00:00Z");
  const Case cases[] = {
      {"signature missing", std::string(kKeyA), std::nullopt, 0, kNow, false,
       "The update list's signature could not be fetched (Not Found)"},
      {"signature from another key", std::string(kKeyA), SignatureFile(kSigB7), 0, kNow, false,
       "The update list's signature does not match: the list is not the publisher's"},
      {"signature cut short", std::string(kKeyA), SignatureFile(kSigA7).substr(0, 60), 0, kNow,
       false, "The update list's signature is unreadable"},
      {"empty signature file", std::string(kKeyA), "", 0, kNow, false,
       "The update list's signature is unreadable"},
      {"signature file of 1 KiB + 1", std::string(kKeyA), std::string(1025, 'A'), 0, kNow, false,
       "The update list's signature is unreadable"},
      {"older than the list applied here", std::string(kKeyA), SignatureFile(kSigA7), 8, kNow,
       false, "The update list is older than the one already applied"},
      {"expired", std::string(kKeyA), expiring, 0, 1893456000, false,
       "The update list's signature has expired"},
      {"configured key is no key", "not a key", SignatureFile(kSigA7), 0, kNow, false,
       "The update list's public key is not valid"},
      // Korean lines in the system's code page, as the log holds them (949 on Windows under a
      // Korean locale; end to end in tests/wine/signed_pass.py).
      {"Korean: another key", std::string(kKeyA), SignatureFile(kSigB7), 0, kNow, true,
       Utf8ToSystemText(SignedListText(TSignedListFault::Mismatch, true))},
      {"Korean: missing", std::string(kKeyA), std::nullopt, 0, kNow, true,
       Utf8ToSystemText(SignedListText(TSignedListFault::Missing, true)) + " (Not Found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    TSignedHost host(dir.Path());
    host.key = c.key;
    host.applied = c.applied;
    host.now = c.now;
    host.korean = c.korean;
    host.ServeList(std::string(kList));
    if (c.signatureFile) {
      host.Serve(kSignatureAddress, *c.signatureFile);
    } else {
      host.Fail(kSignatureAddress, "Not Found");
    }
    host.Serve(kFileAddress, "a");

    RunUpdate(host);
    EXPECT_EQ(host.lines,
              (std::vector<TLine>{{clNoticeGreen, "Download Update information files..."},
                                  {clRed, c.line}}));
    EXPECT_FALSE(host.autoUpdate);
    EXPECT_TRUE(host.stored.empty());
    EXPECT_EQ(host.list.Count(), 0u);
    // A key that is no key refuses every list before its signature is asked for.
    const bool keyValid = c.key == kKeyA;
    std::vector<std::string> asked{kListAddress};
    if (keyValid) asked.push_back(kSignatureAddress);
    EXPECT_EQ(host.asked, asked);
    EXPECT_TRUE(TreeOf(dir.Path()).empty());  // not even the standard folders
  }
}

TEST(SignedPass, AGoodSignatureIsRememberedAndEachFileMustHaveItsDigest) {
  struct Case {
    std::string_view name;
    std::string served;              // the body the server sends for a.png
    std::optional<std::string> old;  // a.png before the pass
    std::uint64_t applied;
    std::string line;
    TColor colour;
    std::string after;  // a.png after the pass
    bool automatic;
    std::vector<std::uint64_t> stored;
  };
  const std::string local = "images/maps/a.png";
  const Case cases[] = {
      {"new file with the listed bytes",
       "a",
       std::nullopt,
       0,
       " - Updated",
       clBlue,
       "a",
       true,
       {7}},
      {"old file replaced by the listed bytes",
       "a",
       "old",
       3,
       " - Updated",
       clBlue,
       "a",
       true,
       {7}},
      {"same list again: nothing new to store", "a", "old", 7, " - Updated", clBlue, "a", true, {}},
      {"server swapped the file",
       "b",
       "old",
       0,
       " - Does not match the signed list",
       clRed,
       "old",
       false,
       {7}},
      {"server swapped the file, none there before",
       "evil",
       std::nullopt,
       0,
       " - Does not match the signed list",
       clRed,
       "",
       false,
       {7}},
      {"server cut the file short",
       "",
       "old",
       0,
       " - Does not match the signed list",
       clRed,
       "old",
       false,
       {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    if (c.old) {
      std::filesystem::create_directories(dir / "images/maps");
      test::WriteBytes(dir / local, *c.old);
    }
    TSignedHost host(dir.Path());
    host.key = std::string(kKeyA);
    host.applied = c.applied;
    host.ServeList(std::string(kList));
    host.Serve(kSignatureAddress, SignatureFile(kSigA7));
    host.Serve(kFileAddress, c.served);

    RunUpdate(host);
    EXPECT_EQ(host.lines,
              (std::vector<TLine>{{clNoticeGreen, "Download Update information files..."},
                                  {c.colour, (dir / local) + c.line},
                                  {clBlue, "Done."}}));
    EXPECT_EQ(host.autoUpdate, c.automatic);
    EXPECT_EQ(host.stored, c.stored);
    EXPECT_EQ(ReadFile(dir / local).value_or(""), c.after);
    EXPECT_EQ(host.asked,
              (std::vector<std::string>{kListAddress, kSignatureAddress, kFileAddress}));
  }
}

// A host that keeps a copy of the list and answers the list's fetch with it, as a server's
// "304 Not Modified" makes the window's and the console's host do.
class TKeptCopyHost : public TSignedHost {
 public:
  using TSignedHost::TSignedHost;
  http::TBodyBuffer HttpGetList(const std::string& address, std::uint64_t) override {
    fromCopy = kept.has_value();
    if (!fromCopy) return HttpGet(address);
    asked.push_back("kept copy");
    return BodyOf(*kept);
  }
  bool DropKeptList() override {
    if (!fromCopy) return false;
    kept.reset();
    fromCopy = false;
    ++dropped;
    return true;
  }
  std::optional<std::string> kept;
  bool fromCopy = false;
  int dropped = 0;
};

TEST(SignedPass, AKeptCopyThatFailsIsDroppedAndTheServersListDecides) {
  struct Case {
    std::string_view name;
    bool signedList;
    std::optional<std::string> kept;  // nullopt: no copy kept
    std::string served;               // the server's list
    bool clean;
  };
  const std::string list(kList);
  const Case cases[] = {
      {"copy with an entry added, signed", true, list + "<File/>", list, true},
      {"copy cut short, signed", true, list.substr(0, list.size() / 2), list, true},
      {"copy that does not load, unsigned", false, std::string("<Files><File>"), list, true},
      {"copy and the server's list both altered", true, list + "<File/>", list + " ", false},
      {"no copy, the server's list altered", true, std::nullopt, list + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    TKeptCopyHost host(dir.Path());
    if (c.signedList) host.key = std::string(kKeyA);
    host.kept = c.kept;
    host.ServeList(c.served);
    host.Serve(kSignatureAddress, SignatureFile(kSigA7));
    host.Serve(kFileAddress, "a");

    RunUpdate(host);

    std::vector<std::string> asked;
    if (c.kept) {
      asked.push_back("kept copy");
      if (c.signedList) asked.push_back(kSignatureAddress);
    }
    asked.push_back(kListAddress);
    if (c.signedList) asked.push_back(kSignatureAddress);
    std::vector<TLine> lines = {{clNoticeGreen, "Download Update information files..."}};
    if (c.clean) {
      asked.push_back(kFileAddress);
      lines.push_back({clBlue, (dir / "images/maps/a.png") + " - Updated"});
      lines.push_back({clBlue, "Done."});
    } else {
      lines.push_back({clRed, SignedListText(TSignedListFault::Mismatch, false)});
    }
    EXPECT_EQ(host.asked, asked);
    EXPECT_EQ(host.lines, lines) << "a copy's failure alone writes no line";
    EXPECT_EQ(host.autoUpdate, c.clean);
    EXPECT_EQ(host.dropped, c.kept ? 1 : 0);
  }
}

TEST(SignedPass, AStopDuringTheSignaturesTransferEndsThePassWithoutALineOfItsOwn) {
  TTempDir dir;
  TSignedHost host(dir.Path());
  host.key = std::string(kKeyA);
  host.ServeList(std::string(kList));
  host.Fail(kSignatureAddress, "Connection aborted on request");
  host.hook = [&host](const std::string& event) {
    if (event == "get " + kSignatureAddress) host.userBreak = true;
  };
  RunUpdate(host);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"Download Update information files..."});
  EXPECT_FALSE(host.autoUpdate);
  EXPECT_TRUE(TreeOf(dir.Path()).empty());
}

TEST(SignedPass, StoringTheSequenceNumberFailsBeforeAnythingIsWritten) {
  TTempDir dir;
  TSignedHost host(dir.Path());
  host.key = std::string(kKeyA);
  host.storeFails = true;
  host.ServeList(std::string(kList));
  host.Serve(kSignatureAddress, SignatureFile(kSigA7));
  host.Serve(kFileAddress, "a");
  EXPECT_THROW(RunUpdate(host), std::runtime_error);
  EXPECT_TRUE(TreeOf(dir.Path()).empty());
}

TEST(SignedPass, WithoutAKeyNoSignatureIsAskedForAndFilesAreNotChecked) {
  // Whatever the server has beside the list, a pass without a key is the plain pass: a file whose
  // bytes differ from the listed digest is stored as before.
  for (const bool signatureServed : {false, true}) {
    SCOPED_TRACE(signatureServed ? "signature served" : "no signature");
    TTempDir dir;
    TSignedHost host(dir.Path());
    host.ServeList(std::string(kList));
    if (signatureServed) host.Serve(kSignatureAddress, SignatureFile(kSigB7));
    host.Serve(kFileAddress, "b");
    RunUpdate(host);
    EXPECT_EQ(host.Texts(),
              (std::vector<std::string>{"Download Update information files...",
                                        (dir / "images/maps/a.png") + " - Updated", "Done."}));
    EXPECT_EQ(host.asked, (std::vector<std::string>{kListAddress, kFileAddress}));
    EXPECT_EQ(ReadFile(dir / "images/maps/a.png"), "b");
    EXPECT_TRUE(host.autoUpdate);
  }
}

}  // namespace
}  // namespace vornak::testing
