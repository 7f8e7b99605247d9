#include "quota/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace quarnel::quota {
namespace {

constexpr std::chrono::milliseconds retry_interval{2};

// The lock file sits in a directory others may write to (/tmp): never follow a link planted
// there, and never block on a FIFO. flock works on a descriptor opened for reading only, so a
// lock file made by another user still serves.
int open_lock_file(const std::string& path) {
  constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | flags, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_RDONLY | flags, 0644);
  }
  return fd;
}

}  // namespace

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience)
    : fd_(open_lock_file(path)) {
  if (fd_ < 0) {
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return;
    }
    std::this_thread::sleep_for(retry_interval);
  }
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), held_(std::exchange(other.held_, false)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the descriptor releases the lock
  }
}

}  // namespace quarnel::quota
