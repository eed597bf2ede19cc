/*
 * Takes an exclusive flock on the folder's own descriptor and keeps that descriptor open in
 * TState, which is what keeps the lock. ListenForWakes needs a successful Take first, because it
 * names its socket after the locked descriptor; WakeHolder gets the same name from its own open of
 * the folder. A wake is one short exchange: the second start sends the request, the listening
 * thread checks the peer's user, runs the callback and answers. The destructor ends that thread
 * through a pipe polled beside the socket.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "platform/instance/folder_lock.h"

namespace vornak::instance {
namespace {

// Both texts go out without their terminating NUL: sizeof minus 1 makes 6 bytes here and 3 for the
// answer.
constexpr const char kWakeRequest[] = "raise\n";
constexpr const char kWakeAnswer[] = "ok\n";
constexpr int kPeerAnswerMs = 1000;  // a peer that connects and says nothing is dropped then

// A descriptor closed with its owner.
class TDescriptor {
 public:
  explicit TDescriptor(int fd = -1) : FFd(fd) {}
  ~TDescriptor() { Reset(); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }
  // The caller owns the descriptor afterwards; used to hand it to TState once the steps that can
  // fail are done.
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (FFd >= 0) close(FFd);
    FFd = fd;
  }

 private:
  int FFd;
};

// The abstract socket address of the wake channel of the folder open as `folder` (no file in any
// folder): named after the folder's device and inode, which every path to it shares.
bool WakeAddress(int folder, sockaddr_un& address, socklen_t& length) {
  struct stat info {};
  if (fstat(folder, &info) != 0) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string name =
      "vornakupd-wake-" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino);
  // The zero byte left at sun_path[0] marks the abstract namespace. There the length delimits the
  // name, so it counts that byte and no terminator: device 5 and inode 12 give 19 name bytes after
  // it.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return true;
}

int OpenFolder(const std::string& folder) {
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // Without MSG_NOSIGNAL a peer that has already gone would end the process with SIGPIPE instead
    // of failing the send.
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads until `expected` has arrived whole, for at most `limitMs`.
bool ReadExpected(int fd, const std::string& expected, int limitMs) {
  std::string got;
  // Fixed once, so a peer sending byte by byte cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (got.size() < expected.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[16];
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(count));
  }
  // Only the start is compared: bytes received beyond the expected text are ignored.
  return got.compare(0, expected.size(), expected) == 0;
}

}  // namespace

struct TFolderLock::TState {
  TDescriptor folder;    // the add-on folder, open and locked
  TDescriptor listener;  // the wake channel's socket
  TDescriptor stopRead;  // the listening thread's stop signal: the write end's close
  TDescriptor stopWrite;
  std::thread listening;
};

TFolderLock::TFolderLock() : FState(std::make_unique<TState>()) {}

TFolderLock::~TFolderLock() {
  // The thread uses descriptor numbers that TState owns, so it must end before the members close
  // them. An exchange under way is finished first, so onWake must not wait for the thread running
  // this destructor.
  if (FState->listening.joinable()) {
    FState->stopWrite.Reset();
    FState->listening.join();
  }
  // Closing the folder releases the lock.
}

TLockResult TFolderLock::Take(const std::string& folder) {
  TDescriptor opened(OpenFolder(folder));
  if (opened.Get() < 0) return TLockResult::Unavailable;
  while (flock(opened.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another open of the folder holds the lock; other errors mean that no lock
    // can be had.
    return errno == EWOULDBLOCK ? TLockResult::HeldElsewhere : TLockResult::Unavailable;
  }
  FState->folder.Reset(opened.Release());
  return TLockResult::Taken;
}

bool TFolderLock::ListenForWakes(std::function<void()> onWake) {
  if (FState->folder.Get() < 0 || FState->listening.joinable()) return false;
  TDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  socklen_t length = 0;
  // The socket stays local until the pipe exists too, so a failed call closes it and leaves TState
  // as it was.
  if (listener.Get() < 0 || !WakeAddress(FState->folder.Get(), address, length)) return false;
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(listener.Get(), 4) != 0) {
    return false;
  }
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  FState->stopRead.Reset(pipeEnds[0]);
  FState->stopWrite.Reset(pipeEnds[1]);
  FState->listener.Reset(listener.Release());
  const int listenFd = FState->listener.Get();
  const int stopFd = FState->stopRead.Get();
  FState->listening = std::thread([listenFd, stopFd, onWake = std::move(onWake)] {
    for (;;) {
      pollfd waits[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Closing the write end reports POLLHUP rather than POLLIN, hence the test for any event. It
      // comes before the socket's, so a waiting peer does not delay the stop.
      if (waits[1].revents != 0) return;
      if ((waits[0].revents & POLLIN) == 0) continue;
      TDescriptor peer(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.Get() < 0) continue;
      // Only the same user's programs may raise the window.
      ucred credentials{};
      socklen_t size = sizeof credentials;
      if (getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
          credentials.uid != getuid()) {
        continue;
      }
      if (!ReadExpected(peer.Get(), kWakeRequest, kPeerAnswerMs)) continue;
      onWake();
      // Sent after the callback has returned, so the answer tells the second start that its wake
      // was handed on.
      WriteAll(peer.Get(), kWakeAnswer, sizeof kWakeAnswer - 1);
    }
  });
  return true;
}

bool WakeHolder(const std::string& folder, std::chrono::milliseconds limit) {
  TDescriptor opened(OpenFolder(folder));
  sockaddr_un address{};
  socklen_t length = 0;
  if (opened.Get() < 0 || !WakeAddress(opened.Get(), address, length)) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The holder may have taken the lock a moment ago and not be listening yet: asked again until
  // the limit.
  for (;;) {
    TDescriptor peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (peer.Get() >= 0 &&
        connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        WriteAll(peer.Get(), kWakeRequest, sizeof kWakeRequest - 1)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // An accepted request gets at least 100 ms for its answer, even past the limit: with 20 ms
      // left it still waits 100.
      if (ReadExpected(peer.Get(), kWakeAnswer,
                       static_cast<int>(std::max<long long>(left.count(), 100)))) {
        return true;
      }
    }
    // Tested after the attempt, so a limit of zero still makes one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vornak::instance
