/*
 * Chooses between a normal return and an abrupt exit.
 */
#include "app/program_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "worker/kept_threads.h"

namespace vornak {

int EndProgram(int status) {
  if (worker::AwaitKeptThreads(kWorkerEndBound)) return status;
  // _Exit need not flush streams, so pending output goes first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vornak
