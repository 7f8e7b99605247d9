#pragma once
// An advisory lock (flock) on a small file beside the quota state, so that processes sharing
// the state (the service and direct-mode commands) update it one at a time. A lock that cannot
// be had within its patience, or a lock file that cannot be opened, is given up on: a counter
// update is never worth a stalled process.
#include <chrono>
#include <string>

namespace quarnel::quota {

class FileLock {
 public:
  FileLock(const std::string& path, std::chrono::milliseconds patience);
  ~FileLock();

  FileLock(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock& operator=(FileLock&&) = delete;

  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace quarnel::quota
