// Where the body of an entry's file goes while it arrives: memory while it is small, the entry's
// temporary file (the one storing writes, "." + name + ".vornakupd-part" beside the target) once
// it is large or says it will be, so that no body, however large or endless, is held in memory
// beyond kMemoryLimit. A body on file is already in its stored form (TStoreStream): storing it is
// a rename. Nothing replaces the target before Store; dropping the object removes the temporary
// file. Bodies fetched ahead of their turns share one budget of memory (TBodyBudget): one that
// finds no room in it goes to its temporary file, however small.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_sink.h"
#include "update/run/kept_download.h"
#include "update/run/store_file.h"
#include "update/run/store_stream.h"

namespace vornak {

// The memory that the bodies of transfers made ahead hold together: each body takes its bytes from
// it before they arrive in memory and gives them back when it lets them go (to its file, dropped,
// or stored and gone). Any thread.
class TBodyBudget {
 public:
  explicit TBodyBudget(std::size_t limit) : FLimit(limit) {}
  TBodyBudget(const TBodyBudget&) = delete;
  TBodyBudget& operator=(const TBodyBudget&) = delete;

  // `bytes` more taken; false, and nothing taken, when they would pass the limit.
  bool Take(std::size_t bytes);
  void Give(std::size_t bytes) { FUsed.fetch_sub(bytes); }
  std::size_t Limit() const { return FLimit; }
  std::size_t Used() const { return FUsed.load(); }
  // The most held at once so far.
  std::size_t Peak() const { return FPeak.load(); }

 private:
  const std::size_t FLimit;
  std::atomic<std::size_t> FUsed{0};
  std::atomic<std::size_t> FPeak{0};
};

class TEntryBody : public http::ABodySink {
 public:
  // A body longer than this goes to the temporary file.
  static constexpr std::size_t kMemoryLimit = std::size_t{1} << 20;

  // `path`: the entry's local path; `keepDigest`: the stored bytes' digest is wanted (a signed
  // list); `beforeFile`, when given, runs before the temporary file is made (the folders the
  // file needs): what it throws is thrown again by Store.
  TEntryBody(std::string path, bool keepDigest, std::function<void()> beforeFile = {});
  TEntryBody(const TEntryBody&) = delete;
  TEntryBody& operator=(const TEntryBody&) = delete;
  ~TEntryBody() override;

  // From now on the body's bytes in memory are taken from `budget` (which must outlive the
  // body), at most kChargeStep at a time; a body that finds no room goes to the temporary file.
  // Before the body begins.
  void ChargeTo(TBodyBudget* budget) { FBudget = budget; }
  static constexpr std::size_t kChargeStep = std::size_t{64} << 10;
  // The transfer has ended: the buffer it read a body on file through is let go, so that a body
  // waiting on file for its turn holds no memory.
  void Ended();

  // A large body of this entry, fetched from `address` with the list's digest `md5`, is kept
  // when it is cut and continued by a later request (update/run/kept_download.h). `onKept`
  // gets the count of bytes kept earlier that a body now beginning continues (for the byte
  // counter, which counts from them).
  void KeepWhenCut(std::string address, std::string md5, std::function<void(std::uint64_t)> onKept);
  // Before each request: its header lines, which ask for the rest of a body kept earlier, or
  // empty text for the whole body.
  std::string RequestFields();
  // A body being kept: a fault in the middle of it is worth asking for the rest again.
  bool Resumable() const { return FKept && (FKept->Keeping() || FKept->LeftKept()); }
  // Store found a body continued from kept bytes that is not the list's file: nothing is kept,
  // and the whole body is to be fetched again.
  bool Refetch() const { return FRefetch; }

  void BeginResponse(const http::TResponseHead& head) override;
  void Begin(std::optional<std::uint64_t> length) override;
  std::span<char> Space(std::size_t minimum) override;
  void Commit(std::size_t count) override;

  const std::string& Path() const { return FPath; }
  // Bytes held in memory now (0 once the body is on file).
  std::size_t HeldInMemory() const { return FOnFile ? 0 : FMemory.Body().Size(); }
  bool OnFile() const { return FOnFile; }
  // The body was to go to the temporary file, which could not be made.
  bool FileFailed() const { return FFileFailed; }

  // Stores the whole body at Path() as SaveDownloadedFile (with `expectedDigest`, as
  // SaveVerifiedFile) would, `reason` as they set it.
  TStoreOutcome Store(std::optional<std::string_view> expectedDigest,
                      std::string* reason = nullptr);
  // Drops the body; a temporary file is removed, unless it is a large body kept for resuming.
  void Drop();

 private:
  void MoveToFile();
  // Runs FBeforeFile once for the body now beginning; false when it failed.
  bool FolderReady();
  // Drops what went to memory or to the stored stream, not a kept body.
  void DropStored();
  // What was taken from the budget given back (the memory is let go).
  void GiveBack();

  std::string FPath;
  bool FKeepDigest;
  std::function<void()> FBeforeFile;
  std::exception_ptr FBeforeFileError;
  http::TMemorySink FMemory;
  bool FOnFile = false;
  bool FFileFailed = false;  // the temporary file could not be made: storing fails
  TStoreStream FStream;
  std::vector<char> FScratch;  // on file: the client reads here, Commit writes it out
  std::optional<TKeptDownload> FKept;
  std::function<void(std::uint64_t)> FOnKept;
  bool FIntoKept = false;  // the body now arriving goes to FKept
  bool FRefetch = false;
  TBodyBudget* FBudget = nullptr;
  std::size_t FCharged = 0;  // bytes taken from FBudget: those in memory and those offered
  std::size_t FOffered = 0;  // of them, offered by Space and not committed yet
};

}  // namespace vornak
