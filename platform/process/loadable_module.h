// A shared object opened at run time and one entry point of it. Which module and which entry are
// the caller's business. (The Windows program links its window in and opens no module.)
#pragma once

#include <stdexcept>
#include <string>

namespace vornak {

// The module cannot be used; what() says why, in one line.
class EModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLoadableModule {
 public:
  // Opens the module at `path` with every symbol bound at once, so that a module that does not
  // fit fails here and not halfway through, and finds `entryName`. Throws EModuleError when the
  // file is missing, is no loadable module or lacks the entry.
  TLoadableModule(const std::string& path, const char* entryName);
  // Lets go of the module. Its code stays mapped until the process ends (RTLD_NODELETE): what it
  // brought in may still have threads or exit handlers of its own.
  ~TLoadableModule();
  TLoadableModule(const TLoadableModule&) = delete;
  TLoadableModule& operator=(const TLoadableModule&) = delete;

  // The entry point, as a generic function pointer for the caller to cast to its type.
  using TEntry = void (*)();
  TEntry Entry() const { return FEntry; }

 private:
  void* FHandle = nullptr;
  TEntry FEntry = nullptr;
};

}  // namespace vornak
