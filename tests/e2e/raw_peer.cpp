#include "raw_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace quarnel::testing {
namespace {

// How long a client gets to send its whole request before the peer acts anyway.
constexpr int request_read_ms = 5000;

// The value of Content-Length in a request head, 0 when absent.
std::size_t content_length(const std::string& head) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const auto colon = head.find(':', at);
    const auto end = head.find("\r\n", at);
    if (colon == std::string::npos || colon > end) {
      continue;
    }
    if (text::iequals_ascii(head.substr(at, colon - at), "Content-Length")) {
      return std::strtoul(head.c_str() + colon + 1, nullptr, 10);
    }
  }
  return 0;
}

// Reads until the head and the announced body are in, the client stops, or time runs out.
std::string read_request(int fd) {
  std::string data;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request_read_ms);
  std::array<char, 8192> buffer{};
  while (true) {
    const auto head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos &&
        data.size() >= head_end + 4 + content_length(data.substr(0, head_end + 2))) {
      return data;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd item{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&item, 1, static_cast<int>(left.count())) <= 0) {
      return data;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      return data;
    }
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string http_reply(unsigned status, const std::string& content_type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

RawPeer::RawPeer(std::optional<std::string> reply, unsigned short port) : reply_(std::move(reply)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  std::array<int, 2> wake{};
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake.data(), O_CLOEXEC) != 0) {
    std::perror("RawPeer");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  wake_read_ = wake[0];
  wake_write_ = wake[1];
  thread_ = std::thread([this] { serve(); });
}

RawPeer::~RawPeer() {
  static_cast<void>(::write(wake_write_, "x", 1));
  thread_.join();
  for (const int fd : held_) {
    ::close(fd);
  }
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

std::string RawPeer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawPeer::respond(std::optional<std::string> reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
  responder_ = nullptr;
}

void RawPeer::respond_with(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void RawPeer::reset_connections() {
  std::lock_guard lock(mutex_);
  reset_ = true;
}

std::vector<std::string> RawPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RawPeer::connection_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool RawPeer::wait_until(const std::function<bool()>& holds,
                         std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (holds()) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool RawPeer::wait_connections(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until([&] { return requests_.size() >= count; }, limit);
}

bool RawPeer::wait_closed_by_clients(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until([&] { return closed_by_clients_ >= count; }, limit);
}

void RawPeer::serve() {
  while (true) {
    std::vector<pollfd> items{pollfd{listen_fd_, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      for (const int fd : held_) {
        items.push_back(pollfd{fd, POLLIN, 0});
      }
    }
    if (::poll(items.data(), items.size(), -1) < 0) {
      continue;
    }
    if (items[1].revents != 0) {
      return;
    }
    for (std::size_t i = 2; i < items.size(); ++i) {
      if (items[i].revents != 0) {
        watch_held(items[i].fd);
      }
    }
    if (items[0].revents != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        take(fd);
      }
    }
  }
}

void RawPeer::watch_held(int fd) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
    return;
  }
  std::lock_guard lock(mutex_);
  std::erase(held_, fd);
  ++closed_by_clients_;
  ::close(fd);
}

void RawPeer::take(int fd) {
  {
    std::lock_guard lock(mutex_);
    if (reset_) {
      requests_.emplace_back();
      // Closing with a zero linger time sends a reset instead of an orderly end.
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(fd);
      return;
    }
  }
  const std::string request = read_request(fd);
  std::optional<std::string> reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    reply = responder_ ? responder_(request) : reply_;
    if (!reply) {
      held_.push_back(fd);
      return;
    }
  }
  send_all(fd, *reply);
  ::close(fd);
}

}  // namespace quarnel::testing
