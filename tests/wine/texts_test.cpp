// Windows texts and signals: Winsock error numbers with our short texts, the language choice
// from the system's default language identifier, and Ctrl+C through the console control handler.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http/socket_error.h"
#include "platform/process/stop_signals.h"
#include "platform/text/system_language.h"

namespace vornak {
namespace {

TEST(WindowsSocketErrors, WinsockNumbersWithShortTexts) {
  const struct {
    int number;
    std::string_view text;
  } cases[] = {
      {10061, "Connection refused (Error #10061)"},
      {10060, "Connection timed out (Error #10060)"},
      {10054, "Connection reset by peer (Error #10054)"},
      {10053, "Software caused connection abort (Error #10053)"},
      {10065, "No route to host (Error #10065)"},
      {10051, "Network is unreachable (Error #10051)"},
      {10049, "Cannot assign requested address (Error #10049)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::SocketErrorText(c.number), c.text) << c.number;
  }
  // A number without a short text of ours: the system's text, still with the number.
  const std::string other = http::SocketErrorText(10109);
  EXPECT_TRUE(other.ends_with(" (Error #10109)")) << other;
  EXPECT_GT(other.size(), std::string_view(" (Error #10109)").size()) << other;
}

TEST(WindowsLanguage, KoreanWhenTheDefaultLanguageIdentifiersLowByteIs0x12) {
  const LANGID id = GetSystemDefaultLangID();
  EXPECT_EQ(SystemLanguageIsKorean(), (id & 0xFF) == 0x12) << std::hex << id;
  // scripts/test-windows runs this set once with Wine's locale set to Korean and tells so.
  if (const char* expected = std::getenv("VORNAK_EXPECT_KOREAN")) {
    EXPECT_EQ(SystemLanguageIsKorean(), std::string_view(expected) == "1") << std::hex << id;
  }
}

// Ctrl+C reaches the handler on a thread of Windows's making; the first one runs the callback.
TEST(WindowsStopSignals, CtrlCRunsTheFirstCallback) {
  // A console to send it through: the one the test runs in (Wine makes one for a terminal).
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    // scripts/test-windows runs this test in a terminal and asks for it to run.
    if (std::getenv("VORNAK_REQUIRE_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console to send Ctrl+C to";
  }
  std::mutex lock;
  std::condition_variable called;
  int calls = 0;  // guarded by lock
  {
    TStopSignals signals([&] {
      std::lock_guard guard(lock);
      ++calls;
      called.notify_all();
    });
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // Bounded: a handler that never runs fails the test instead of hanging it.
    std::unique_lock guard(lock);
    called.wait_for(guard, std::chrono::seconds(60), [&] { return calls > 0; });
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vornak
