/*
 * Answers that file openings share no single server on POSIX.
 */
#include "platform/fs/file_opening.h"

namespace vornak::fs {

bool FileOpensShareOneServer() {
  return false;
}

}  // namespace vornak::fs
