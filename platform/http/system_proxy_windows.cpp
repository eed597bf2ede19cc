#include <windows.h>

#include <optional>
#include <string>

#include "platform/http/system_proxy.h"

namespace vornak::http {
namespace {

// The user's own settings, which the system's proxy dialog writes and WinINet and WinHTTP read.
constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::optional<DWORD> NumberValue(const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// A text value in the system's ANSI code page (host names are ASCII); empty when there is none.
std::string TextValue(const char* name) {
  DWORD size = 0;
  if (RegGetValueA(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS ||
      size == 0) {
    return {};
  }
  std::string text(size, '\0');
  if (RegGetValueA(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, text.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  text.resize(size > 0 ? size - 1 : 0);  // without the terminating zero
  return text;
}

}  // namespace

TProxies SystemProxies() {
  // An automatic configuration script or detection (AutoConfigURL, WPAD) is not followed.
  if (NumberValue("ProxyEnable").value_or(0) != 0) {
    const std::string server = TextValue("ProxyServer");
    if (!server.empty()) return ProxiesFromSystemSetting(server, TextValue("ProxyOverride"));
  }
  return ProxiesFromEnvironment();
}

}  // namespace vornak::http
