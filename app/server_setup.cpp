/*
 * Picks the server and site from candidates in order of rank, and can probe an address by fetching
 * and parsing its list. The choices are plain text work without network access. StoreServerSetting
 * does not probe, so the caller decides the order of the two.
 */
#include "app/server_setup.h"

#include <exception>

#include "app/settings.h"
#include "platform/http/http_client.h"
#include "platform/ini/ini_file.h"
#include "platform/text/ascii.h"
#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"

namespace vornak {
namespace {

// The list a pass fetches first, under the server's base address.
constexpr const char* kListFile = "extrafile_list.xml";

}  // namespace

std::optional<std::string> ServerInUse(const std::optional<std::string>& option,
                                       const std::string& stored, const std::string& builtIn) {
  // A given option wins even when empty; only the stored text is skipped for being empty.
  if (option) return *option;
  if (!stored.empty()) return stored;
  if (builtIn.empty() || builtIn == kPlaceholderServer) return std::nullopt;
  return builtIn;
}

std::string NoServerText(const std::string& iniPath) {
  return "no map data server is set: give its address with --server=URL, or store it as "
         "SERVER=URL in section [CONFIG] of " +
         iniPath;
}

std::string SiteInUse(const std::string& builtInSite, const std::string& serverBase) {
  if (!builtInSite.empty() && builtInSite != kPlaceholderSite) return builtInSite;
  // Only a web address is opened as the site; a server of another kind shows the built-in one.
  const std::string lower = AsciiLower(serverBase);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return builtInSite;
  const std::size_t scheme = serverBase.find("://");
  const std::size_t path = serverBase.find('/', scheme + 3);
  if (path == std::string::npos) return serverBase + "/";
  return serverBase.substr(0, path + 1);
}

std::optional<std::string> ServerProblem(const std::string& serverBase,
                                         const http::TProxies& proxies,
                                         std::chrono::milliseconds stallLimit) {
  // Plain joining: the base must already end in "/".
  const std::string address = serverBase + kListFile;
  try {
    http::THttpCli client;
    client.SetStallLimit(stallLimit);
    client.SetProxies(proxies);
    http::TBodyBuffer body = client.Get(address);
    body.Rewind();
    std::string bytes(body.Size(), '\0');
    // Shrinks the text to the count Read returns, so no zero padding reaches the parser.
    if (!bytes.empty()) bytes.resize(body.Read(bytes.data(), bytes.size()));
    xml::TXmlDocument reader;
    LoadListFileString(reader, std::move(bytes));
    TUpdateInfo list;
    ReadUpdateList(reader, list);
    return std::nullopt;
  } catch (const std::exception& error) {
    // Any standard exception from fetching, loading or reading the list becomes the reason.
    return address + " - " + error.what();
  }
}

void StoreServerSetting(const std::string& iniPath, const std::string& server) {
  try {
    ini::WriteIniString(iniPath, kSettingsSection, kServerKey, server);
  } catch (const std::exception&) {
    throw ESettingsError("Unable to write to " + iniPath);
  }
}

}  // namespace vornak
