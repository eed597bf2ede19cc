#include "app/window/display_probe.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vornak {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The platform the toolkit takes: the first of QT_QPA_PLATFORM's names (before any ':' options
// or ';' alternatives), else X when DISPLAY is set, else Wayland when only WAYLAND_DISPLAY is.
std::string ChosenPlatform() {
  std::string platform = Env("QT_QPA_PLATFORM");
  platform = platform.substr(0, platform.find_first_of(":;"));
  if (!platform.empty()) return platform;
  if (!Env("DISPLAY").empty()) return "xcb";
  if (!Env("WAYLAND_DISPLAY").empty()) return "wayland";
  return "xcb";
}

// Connects to the X server as the toolkit will, through the X client library it loads too.
std::optional<std::string> XProblem() {
  const std::string display = Env("DISPLAY");
  if (display.empty()) return "no display named (DISPLAY is not set)";
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return "the X client library cannot be loaded";
  using TConnect = void* (*)(const char*, int*);
  using THasError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  const auto connect = reinterpret_cast<TConnect>(dlsym(library, "xcb_connect"));
  const auto hasError = reinterpret_cast<THasError>(dlsym(library, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<TDisconnect>(dlsym(library, "xcb_disconnect"));
  std::optional<std::string> problem;
  if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
    problem = "the X client library lacks its connection functions";
  } else {
    void* connection = connect(display.c_str(), nullptr);
    if (connection == nullptr || hasError(connection) != 0) {
      problem = "cannot open display \"" + display + "\"";
    }
    // The library hands out an error object even for a failed connection; it is freed alike.
    if (connection != nullptr) disconnect(connection);
  }
  // The library stays loaded: the toolkit's own platform code uses it next.
  return problem;
}

// Connects to the compositor's socket: WAYLAND_DISPLAY as an absolute path, or a name in
// XDG_RUNTIME_DIR.
std::optional<std::string> WaylandProblem() {
  const std::string name = Env("WAYLAND_DISPLAY").empty() ? "wayland-0" : Env("WAYLAND_DISPLAY");
  const std::string path = name.front() == '/' ? name : Env("XDG_RUNTIME_DIR") + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return "the Wayland socket's name is too long";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return "no socket for the Wayland display";
  const bool reached =
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(socket);
  if (!reached) return "cannot reach the Wayland display \"" + name + "\"";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> DisplayProblem() {
  const std::string platform = ChosenPlatform();
  if (platform == "xcb") return XProblem();
  if (platform == "wayland" || platform.starts_with("wayland-")) return WaylandProblem();
  return std::nullopt;
}

}  // namespace vornak
