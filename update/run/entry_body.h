// Where the body of an entry's file goes while it arrives: memory while it is small, the entry's
// temporary file (the one storing writes, "." + name + ".vornakupd-part" beside the target) once
// it is large or says it will be, so that no body, however large or endless, is held in memory
// beyond kMemoryLimit. A body on file is already in its stored form (TStoreStream): storing it is
// a rename. Nothing replaces the target before Store; dropping the object removes the temporary
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_sink.h"
#include "update/run/store_stream.h"
#include "update/update_run.h"

namespace vornak {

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
  // Drops the body; a temporary file is removed.
  void Drop();

 private:
  void MoveToFile();

  std::string FPath;
  bool FKeepDigest;
  std::function<void()> FBeforeFile;
  std::exception_ptr FBeforeFileError;
  http::TMemorySink FMemory;
  bool FOnFile = false;
  bool FFileFailed = false;  // the temporary file could not be made: storing fails
  TStoreStream FStream;
  std::vector<char> FScratch;  // on file: the client reads here, Commit writes it out
};

}  // namespace vornak
