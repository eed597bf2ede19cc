/*
 * Opens a shared object with dlopen, looks up one entry and turns a failure of either step into
 * EModuleError with the loader's own message.
 */
#include "platform/process/loadable_module.h"

#include <dlfcn.h>

#include <algorithm>

namespace vornak {
namespace {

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

}  // namespace

TLoadableModule::TLoadableModule(const std::string& path, const char* entryName) {
  FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (FHandle == nullptr) throw EModuleError(LastErrorText(path));
  dlerror();
  void* entry = dlsym(FHandle, entryName);
  if (entry == nullptr) {
    // The text is copied before dlclose, which may replace the loader's message. The handle is
    // released here because a constructor that throws gets no destructor call.
    const std::string reason = LastErrorText(path);
    dlclose(FHandle);
    throw EModuleError(reason);
  }
  FEntry = reinterpret_cast<TEntry>(entry);
}

TLoadableModule::~TLoadableModule() {
  dlclose(FHandle);
}

}  // namespace vornak
