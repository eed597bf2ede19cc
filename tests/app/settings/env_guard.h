// Restores an environment variable as it was when the guard was made (tests that change PATH,
// HOME or WINEPREFIX).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vornak::test {

class TEnvGuard {
 public:
  explicit TEnvGuard(std::string name) : name_(std::move(name)) {
    if (const char* value = std::getenv(name_.c_str())) saved_ = value;
  }
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;
  ~TEnvGuard() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace vornak::test
