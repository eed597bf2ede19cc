// The server a pass uses (a build's placeholder names none), the site the link label shows, and
// the check that an address answers with an update list, against a scripted server on 127.0.0.1.
#include "app/server_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/scripted_server.h"

namespace vornak {
namespace {

// Checks three decisions about the server address. ServerInUse picks the first source that names a
// server, and SiteInUse derives the link from that server when the build has only a placeholder
// site; both are checked as plain functions of their arguments. ServerProblem goes over HTTP, so
// its test first sets up routes on a local server and then asks for each folder. It returns
// nothing for a usable address and otherwise the text to show.
TEST(ServerInUse, TheSwitchThenTheSettingThenTheBuildsOwnUnlessItIsThePlaceholder) {
  const std::string builtIn = "http://maps.example.org/POI_files/";
  const struct {
    const char* name;
    std::optional<std::string> option;
    // A plain string, unlike the option: here the empty text stands for no setting, and the choice
    // moves on to the build's server.
    std::string stored;
    std::string builtIn;
    std::optional<std::string> expected;
  } cases[] = {
      {"--server first", "http://a/", "http://b/", builtIn, "http://a/"},
      {"then the setting", std::nullopt, "http://b/", builtIn, "http://b/"},
      {"then the build's", std::nullopt, "", builtIn, builtIn},
      {"the placeholder is none", std::nullopt, "", kPlaceholderServer, std::nullopt},
      {"an empty build's is none", std::nullopt, "", "", std::nullopt},
      {"a setting beats the placeholder", std::nullopt, "http://b/", kPlaceholderServer,
       "http://b/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerInUse(c.option, c.stored, c.builtIn), c.expected) << c.name;
  }
}

TEST(SiteInUse, TheBuildsOwnElseTheServersOrigin) {
  const struct {
    const char* name;
    std::string builtIn;
    std::string server;
    std::string expected;
  } cases[] = {
      {"the publisher's site", "http://vornak.org/", "http://maps.example/POI_files/",
       "http://vornak.org/"},
      {"the placeholder gives the server's origin", kPlaceholderSite,
       "http://maps.example:8080/POI_files/", "http://maps.example:8080/"},
      {"over https", kPlaceholderSite, "https://maps.example/a/b/", "https://maps.example/"},
      {"a server without a path", kPlaceholderSite, "http://maps.example", "http://maps.example/"},
      {"no web address keeps the build's", kPlaceholderSite, "file:///c/POI_files/",
       kPlaceholderSite},
  };
  for (const auto& c : cases) EXPECT_EQ(SiteInUse(c.builtIn, c.server), c.expected) << c.name;
}

TEST(ServerProblem, OnlyAnAddressThatAnswersWithAListIsTaken) {
  test::TScriptedServer site;
  site.Route("/good/extrafile_list.xml",
             test::SendAndClose(test::LengthResponse(
                 "200 OK",
                 "<Files><File><FileName>a.png</FileName><MD5>x</MD5>"
                 "<LocalPath>images/</LocalPath><ServerPath></ServerPath></File></Files>")));
  // Status 200 with a body that is no list: success at the HTTP level alone must not be enough.
  site.Route("/page/extrafile_list.xml",
             test::SendAndClose(test::LengthResponse("200 OK", "<html><body>hello")));
  site.Route("/gone/extrafile_list.xml",
             test::SendAndClose(test::LengthResponse("404 Not Found", "")));
  const std::chrono::seconds limit(10);
  EXPECT_EQ(ServerProblem(site.Url("/good/"), {}, limit), std::nullopt);
  for (const char* folder : {"/page/", "/gone/"}) {
    const std::optional<std::string> why = ServerProblem(site.Url(folder), {}, limit);
    // Stops before the dereference below, which needs a value.
    ASSERT_TRUE(why.has_value()) << folder;
    EXPECT_TRUE(why->starts_with(site.Url(folder) + "extrafile_list.xml - ")) << *why;
  }
  // For an HTTP error the whole text is fixed: the address of the list, then the status line's
  // reason without its number.
  EXPECT_EQ(ServerProblem(site.Url("/gone/"), {}, limit),
            std::optional<std::string>(site.Url("/gone/") + "extrafile_list.xml - Not Found"));
}

}  // namespace
}  // namespace vornak
