#include "app/window_module.h"

#include <optional>

#include "platform/fs/local_files.h"
#include "platform/fs/program_folder.h"

namespace vornak {
namespace {

// A name without a folder would be looked for along the search path, a relative one from the
// current folder: neither is where this program's own module is.
const std::string& AbsoluteOnly(const std::string& path) {
  if (!fs::IsAbsolutePath(path)) throw EWindowModuleError(path + ": not an absolute path");
  return path;
}

}  // namespace

std::string WindowModulePath() {
  const std::optional<std::string> folder = KnownExecutableDirectory();
  if (!folder) throw EWindowModuleError("the program's own folder is unknown");
  return *folder + kWindowModuleFileName;
}

TWindowModule::TWindowModule(const std::string& path)
    : FModule(AbsoluteOnly(path), kWindowEntryName) {}

int TWindowModule::Run(int argc, char** argv) const {
  // The generic function pointer to the entry's own type.
  return reinterpret_cast<TWindowEntry>(FModule.Entry())(argc, argv);
}

}  // namespace vornak
