// Restores an environment variable as it was when the guard was made (tests that change PATH,
// HOME or WINEPREFIX).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vornak::test {

class TEnvGuard {
 public:
  explicit TEnvGuard(std::string name) : FName(std::move(name)) {
    if (const char* value = std::getenv(FName.c_str())) FSaved = value;
  }
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;
  ~TEnvGuard() {
    if (FSaved) {
      ::setenv(FName.c_str(), FSaved->c_str(), 1);
    } else {
      ::unsetenv(FName.c_str());
    }
  }

 private:
  std::string FName;
  std::optional<std::string> FSaved;
};

}  // namespace vornak::test
