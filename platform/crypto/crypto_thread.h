// What the system's cryptography keeps for each thread that used it. OpenSSL makes per-thread
// state (error queue, random generators) on a thread's first use and frees it from a thread-exit
// handler of its own; a thread that ends while the program exits then races OpenSSL's exit handler
// over that state. A thread that may have used it therefore releases it itself, as its last step.
#pragma once

namespace vornak::crypto {

// On the calling thread, which uses no cryptography afterwards; nothing where the system keeps no
// such state (Windows).
void ReleaseThreadState() noexcept;

}  // namespace vornak::crypto
