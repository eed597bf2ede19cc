// A program that crashes: a read of address 0 on a thread it has just started, as a thread
// started on freed state would. scripts/test-windows runs it in the test prefix, the way CTest
// runs a test, and fails the stage unless the crash gives a non-zero exit status: a prefix whose
// crash handler lets a crashed test end with 0 would count every crash as a pass.
#include <cstdio>
#include <thread>

int main() {
  std::puts("crash_probe: reading address 0 on a new thread");
  std::fflush(stdout);
  std::thread thread([] {
    volatile const int* nowhere = nullptr;
    std::printf("%d\n", *nowhere);
  });
  thread.join();
  return 0;
}
