#include "raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace quarnel::testing {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<RawReply> parse_head(std::string_view head) {
  RawReply reply;
  const auto line_end = head.find("\r\n");
  const auto status_line = head.substr(0, line_end);
  if (!status_line.starts_with("HTTP/1.1 ") || status_line.size() < 12) {
    return std::nullopt;
  }
  const auto code = status_line.substr(9, 3);
  std::from_chars(code.data(), code.data() + code.size(), reply.status);
  auto rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const auto line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
      }
      reply.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 2);
  }
  return reply;
}

}  // namespace

const std::string* RawReply::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (same_name(entry.name, name)) {
      return &entry.value;
    }
  }
  return nullptr;
}

RawSocket::RawSocket(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close();
  }
}

RawSocket::~RawSocket() {
  close();
}

void RawSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool RawSocket::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

RawSocket::Fill RawSocket::fill(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (fd_ < 0) {
    return Fill::closed;
  }
  if (left.count() <= 0) {
    return Fill::timeout;
  }
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
  if (ready == 0) {
    return Fill::timeout;
  }
  if (ready < 0) {
    return errno == EINTR ? Fill::data : Fill::closed;
  }
  std::array<char, 16384> chunk{};
  const auto got = ::recv(fd_, chunk.data(), chunk.size(), 0);
  if (got <= 0) {
    return Fill::closed;
  }
  pending_.append(chunk.data(), static_cast<std::size_t>(got));
  return Fill::data;
}

std::optional<RawReply> RawSocket::read_reply(bool head, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t head_end = 0;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (fill(deadline) != Fill::data) {
      return std::nullopt;
    }
  }
  auto reply = parse_head(std::string_view(pending_).substr(0, head_end));
  pending_.erase(0, head_end + 4);
  if (!reply) {
    return std::nullopt;
  }
  const bool bodiless = head || reply->status < 200 || reply->status == 204 || reply->status == 304;
  if (bodiless) {
    return reply;
  }
  if (const auto* length = reply->header("Content-Length")) {
    std::size_t size = 0;
    std::from_chars(length->data(), length->data() + length->size(), size);
    while (pending_.size() < size) {
      if (fill(deadline) != Fill::data) {
        return std::nullopt;
      }
    }
    reply->body = pending_.substr(0, size);
    pending_.erase(0, size);
    return reply;
  }
  for (;;) {  // delimited by the end of the connection
    const auto state = fill(deadline);
    if (state == Fill::closed) {
      break;
    }
    if (state == Fill::timeout) {
      return std::nullopt;
    }
  }
  reply->body = std::move(pending_);
  pending_.clear();
  return reply;
}

bool RawSocket::wait_closed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto state = fill(deadline);
    if (state == Fill::closed) {
      return true;
    }
    if (state == Fill::timeout) {
      return false;
    }
    pending_.clear();
  }
}

bool RawSocket::quiet_for(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  return pending_.empty() && fill(deadline) == Fill::timeout;
}

}  // namespace quarnel::testing
