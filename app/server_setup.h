// Which map data server and web site the program uses, and the check that an address a player
// types is a map data server. A publisher names both when building (VORNAK_SERVER_URL,
// VORNAK_SITE_URL; scripts/package --server= --site=); a program still built with the
// placeholders names no server of its own, and then needs --server or [CONFIG] SERVER: the window
// asks for it once and stores it, the console says where to give it.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/proxy.h"

namespace vornak {

// The addresses a build has when its publisher named none.
inline constexpr const char* kPlaceholderServer = "http://vornak.example/POI_files/";
inline constexpr const char* kPlaceholderSite = "http://vornak.example/";

// No server to use: none given with --server or [CONFIG] SERVER, and the built-in one is the
// placeholder. what() is the line that says where to give one.
class ENoServer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server a pass uses: --server, else the stored one, else the built-in one unless it is the
// placeholder; nothing when none is left.
std::optional<std::string> ServerInUse(const std::optional<std::string>& option,
                                       const std::string& stored, const std::string& builtIn);

// What ENoServer says for the settings file at `iniPath`.
std::string NoServerText(const std::string& iniPath);

// The web site the link label shows and opens: the built-in one unless it is the placeholder,
// else the origin of the server in use ("http://host:port/"), which is the publisher's.
std::string SiteInUse(const std::string& builtInSite, const std::string& serverBase);

// Whether `serverBase` (as NormalizeServerBase gives it) answers with an update list: nothing
// when it does, else the line that says why not (the list's address, " - " and the reason).
// Blocks the calling thread for the fetch, bounded by `stallLimit`.
std::optional<std::string> ServerProblem(const std::string& serverBase,
                                         const http::TProxies& proxies,
                                         std::chrono::milliseconds stallLimit);

// Stores the server for the add-on folder's later starts, as [CONFIG] SERVER of the settings
// file at `iniPath`. Throws ESettingsError (app/settings.h).
void StoreServerSetting(const std::string& iniPath, const std::string& server);

}  // namespace vornak
