// The system threads of the worker's runs, kept from their start until they have ended. A kept
// thread is never detached: it is joined once it has ended, by the next start or by the wait at
// the program's end. A detached thread may still be on its last steps (its libraries' per-thread
// state, the thread library's own bookkeeping) when the program exits and frees what those steps
// use, and some thread libraries (MinGW-w64's winpthreads among them) mishandle a detach that
// meets the thread's own end, handing the freed thread record to the next thread they start.
#pragma once

#include <chrono>
#include <functional>

namespace vornak::worker {

// Any thread: runs `body` on a new system thread kept here; throws std::system_error as
// std::thread does. After `body` (and everything it holds) is gone, the thread releases the
// cryptography library's state for it (platform/crypto/crypto_thread.h), then counts as ended.
void StartKeptThread(std::function<void()> body);

// Any thread but a kept one: waits up to `bound` until every kept thread has ended, and joins
// those that have; true when none is left running.
bool AwaitKeptThreads(std::chrono::milliseconds bound);

}  // namespace vornak::worker
