#include "app/window_module.h"

#include <algorithm>
#include <optional>

#include "app/program_dir.h"
#include "platform/fs/local_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vornak {
namespace {

#ifdef _WIN32
std::string LastErrorText(const std::string& path) {
  return path + ": Windows error " + std::to_string(GetLastError());
}
#else
// The system's reason, on one line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string LastErrorText(const std::string& path) {
  const char* reason = dlerror();
  return reason != nullptr ? OneLine(reason) : path + ": unknown error";
}
#endif

}  // namespace

std::string WindowModulePath() {
  const std::optional<std::string> folder = KnownExecutableDirectory();
  if (!folder) throw EWindowModuleError("the program's own folder is unknown");
  return *folder + kWindowModuleFileName;
}

TWindowModule::TWindowModule(const std::string& path) {
  // A name without a folder would be looked for along the search path, a relative one from the
  // current folder: neither is where this program's own module is.
  if (!fs::IsAbsolutePath(path)) throw EWindowModuleError(path + ": not an absolute path");
#ifdef _WIN32
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw EWindowModuleError(LastErrorText(path));
  // Pinned, so that letting go of the handle never unloads it (see the destructor's comment).
  HMODULE pinned = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
  handle_ = module;
  // FARPROC to the entry's type by way of the generic function pointer type.
  const auto entry = reinterpret_cast<void (*)()>(GetProcAddress(module, kWindowEntryName));
  if (entry == nullptr) {
    const std::string reason = LastErrorText(path) + " (no " + kWindowEntryName + ")";
    FreeLibrary(module);
    throw EWindowModuleError(reason);
  }
  entry_ = reinterpret_cast<TWindowEntry>(entry);
#else
  // Every symbol is bound now, so that a module that does not fit fails here, while the console
  // can still run, and not halfway through. RTLD_NODELETE: see the destructor's comment.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) throw EWindowModuleError(LastErrorText(path));
  dlerror();
  void* entry = dlsym(handle_, kWindowEntryName);
  if (entry == nullptr) {
    const std::string reason = LastErrorText(path);
    dlclose(handle_);
    throw EWindowModuleError(reason);
  }
  entry_ = reinterpret_cast<TWindowEntry>(entry);
#endif
}

TWindowModule::~TWindowModule() {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

int TWindowModule::Run(int argc, char** argv) const {
  return entry_(argc, argv);
}

}  // namespace vornak
