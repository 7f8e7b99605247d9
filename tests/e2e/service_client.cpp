#include "service_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "base/text.hpp"

namespace quarnel::testing {

class Socket {
 public:
  explicit Socket(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval limit{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void send_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        throw std::runtime_error("send failed");
      }
      sent += static_cast<std::size_t>(n);
    }
  }

  // Whether bytes (or the end of the stream) wait to be read.
  bool readable() const {
    pollfd item{fd_, POLLIN, 0};
    return ::poll(&item, 1, 0) > 0;
  }

  // Appends what arrives next; false at the end of the stream.
  bool receive(std::string& into) {
    char buffer[16384];
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) {
      throw std::runtime_error("no reply in time");
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
  }

 private:
  int fd_;
};

namespace {

std::string request_text(const RawRequest& request) {
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    text += name + ": " + value + "\r\n";
  }
  if (!request.body.empty() || request.method == "POST") {
    text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  text += "\r\n" + request.body;
  return text;
}

// Parses the status line and headers of `head` (without the blank line).
RawReply parse_head(const std::string& head) {
  RawReply reply;
  const auto first_end = head.find("\r\n");
  const std::string status_line = head.substr(0, first_end);
  reply.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
  std::size_t at = first_end == std::string::npos ? head.size() : first_end + 2;
  while (at < head.size()) {
    auto end = head.find("\r\n", at);
    if (end == std::string::npos) {
      end = head.size();
    }
    const std::string line = head.substr(at, end - at);
    const auto colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace_back(line.substr(0, colon), value);
    at = end + 2;
  }
  return reply;
}

bool closes(const RawRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (text::iequals_ascii(name, "Connection") && value == "close") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string RawReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::iequals_ascii(key, name)) {
      return value;
    }
  }
  return {};
}

bool RawReply::has_header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (text::iequals_ascii(key, name)) {
      return true;
    }
  }
  return false;
}

namespace {

RawReply read_reply(Socket& socket, const RawRequest& request) {
  std::string data;
  while (true) {
    const auto head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos) {
      if (!socket.receive(data)) {
        throw std::runtime_error("connection closed before the reply's head");
      }
      continue;
    }
    RawReply reply = parse_head(data.substr(0, head_end));
    data.erase(0, head_end + 4);
    if (reply.status == 100) {
      continue;  // the interim reply before the body was read
    }
    const bool bodiless = request.method == "HEAD" || reply.status == 204 || reply.status == 304;
    const std::string length = reply.header("Content-Length");
    const std::size_t expected = bodiless || length.empty() ? 0 : std::stoul(length);
    while (data.size() < expected && socket.receive(data)) {
    }
    if (closes(request)) {
      // Whatever the server sends until it closes belongs to this reply.
      while (socket.receive(data)) {
      }
    }
    reply.body = data;
    return reply;
  }
}

}  // namespace

RawReply exchange(unsigned short port, const RawRequest& request) {
  Socket socket(port);
  socket.send_all(request_text(request));
  return read_reply(socket, request);
}

void send_and_close(unsigned short port, const std::string& bytes) {
  Socket socket(port);
  socket.send_all(bytes);
}

PendingExchange::PendingExchange(unsigned short port, RawRequest request)
    : socket_(std::make_unique<Socket>(port)), request_(std::move(request)) {
  socket_->send_all(request_text(request_));
}

PendingExchange::~PendingExchange() = default;

bool PendingExchange::reply_arrived() const {
  return socket_->readable();
}

RawReply PendingExchange::finish() {
  return read_reply(*socket_, request_);
}

}  // namespace quarnel::testing
