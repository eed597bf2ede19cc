#include <cerrno>
#include <cstring>

#include "platform/fs/system_reason.h"

namespace vornak::fs {

std::string SystemReason(int code) {
  return std::strerror(code);
}

bool IsRefusedRight(int code) {
  return code == EACCES || code == EPERM || code == EROFS;
}

int LastSystemError() {
  return errno;
}

}  // namespace vornak::fs
