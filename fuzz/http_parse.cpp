// The HTTP front: raw bytes through the server's own request reading, and the same bytes sent
// to a live server on loopback: the connection must answer exactly the requests the reading
// found, in order (pipelining, keep-alive, interim 100 replies skipped), then a refusal if there
// was one. The first byte picks the body limit and whether the header is padded past the header
// limit; the rest is the wire.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <memory>
#include <thread>
#include <vector>

#include "check.hpp"
#include "http/parse.hpp"
#include "http/server.hpp"

namespace {

using quarnel::fuzz::check;
namespace http = quarnel::http;
using http::detail::ParseEnd;

constexpr std::size_t header_limit = 64 * 1024;
constexpr std::array<std::size_t, 8> body_limits = {0, 1, 7, 64, 1000, 4096, 65536, 1024 * 1024};

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!is_token_char(c)) {
      return false;
    }
  }
  return true;
}

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A padding header line after the request line, long enough to pass the header limit.
std::string padded(std::string_view wire) {
  const auto line_end = wire.find('\n');
  if (line_end == std::string_view::npos) {
    return std::string(wire);
  }
  std::string out(wire.substr(0, line_end + 1));
  out += "X-Pad: " + std::string(header_limit, 'a') + "\r\n";
  out += wire.substr(line_end + 1);
  return out;
}

void check_request(const http::Request& request, std::size_t body_limit) {
  check(is_token(request.method), "the method is a token");
  check(!request.target.empty(), "the target is never empty");
  check(request.target.find_first_of(" \r\n") == std::string::npos,
        "the target holds no space or line break");
  check(request.body.size() <= body_limit, "a body is never over the limit");
  for (const auto& header : request.headers) {
    check(is_token(header.name), "header names are tokens");
    check(!has_line_break_or_nul(header.value), "header values hold no CR, LF or NUL");
  }
}

// One live server for each body limit, answering every request with its method and target.
// They live as long as the process: their loops are never stopped.
std::array<http::Server*, body_limits.size()> live{};

http::Server& live_server(std::size_t which) {
  if (live[which] == nullptr) {
    http::ServerLimits limits;
    limits.max_body_bytes = body_limits[which];
    limits.io_threads = 1;
    auto server = http::Server::listen("127.0.0.1", 0, limits);
    check(server.has_value(), "the live server listens");
    live[which] = server->release();
    std::thread([server = live[which]] {
      server->run([](const http::Request& request) {
        http::Reply reply;
        reply.body = request.method + " " + request.target;
        return reply;
      });
    }).detach();
  }
  return *live[which];
}

// A connect that a signal interrupts goes on by itself: it is then awaited.
bool connect_to(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  if (errno != EINTR) {
    return false;
  }
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, 10'000) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Writes the wire, ends our side, and reads everything until the server closes.
std::string exchange(std::uint16_t port, std::string_view wire) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, "a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(connect_to(fd, address), "connects");
  std::size_t sent = 0;
  // libFuzzer's timer signal interrupts blocking calls now and then: they are tried again.
  while (sent < wire.size()) {
    const ssize_t n = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // the server closed after a refusal or a last request
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string received;
  std::array<char, 8192> buffer{};
  pollfd waiting{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, 10'000);
    const ssize_t n = ready == 1 ? ::read(fd, buffer.data(), buffer.size()) : -1;
    if ((ready < 0 || n < 0) && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

struct LiveReply {
  unsigned status = 0;
  std::string body;
};

// The replies on the wire, interim ones left out. A HEAD request's reply has no body.
std::vector<LiveReply> read_replies(std::string_view received,
                                    const std::vector<http::Request>& requests) {
  std::vector<LiveReply> replies;
  while (!received.empty()) {
    const auto head_end = received.find("\r\n\r\n");
    check(head_end != std::string_view::npos, "every reply has a whole head");
    const std::string_view head = received.substr(0, head_end);
    check(head.starts_with("HTTP/1.1 ") && head.size() >= 12, "a status line");
    const auto status = static_cast<unsigned>(std::stoul(std::string(head.substr(9, 3))));
    received.remove_prefix(head_end + 4);
    if (status == 100) {
      continue;
    }
    std::size_t length = 0;
    if (const auto at = head.find("\r\nContent-Length: "); at != std::string_view::npos) {
      length = std::stoul(std::string(head.substr(at + 18, head.find("\r\n", at + 2) - at - 18)));
    }
    const bool head_request =
        replies.size() < requests.size() && requests[replies.size()].method == "HEAD";
    if (head_request) {
      length = 0;
    }
    check(received.size() >= length, "every reply has its whole body");
    replies.push_back({status, std::string(received.substr(0, length))});
    received.remove_prefix(length);
  }
  return replies;
}

void check_live(std::size_t which, std::string_view wire,
                const http::detail::ParseOutcome& outcome) {
  const auto replies = read_replies(exchange(live_server(which).port(), wire), outcome.requests);
  const bool refused = outcome.end == ParseEnd::refused;
  check(replies.size() == outcome.requests.size() + (refused ? 1 : 0),
        "the connection answers exactly the requests read, then the refusal");
  for (std::size_t i = 0; i < outcome.requests.size(); ++i) {
    const auto& request = outcome.requests[i];
    check(replies[i].status == 200, "a request read is handled");
    check(request.method == "HEAD" || replies[i].body == request.method + " " + request.target,
          "replies come in the order of the requests");
  }
  if (refused) {
    check(replies.back().status == outcome.status, "the refusal is the one the reading gave");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  http::ServerLimits limits;
  const std::size_t which = data[0] % body_limits.size();
  limits.max_body_bytes = body_limits[which];
  const bool pad = (data[0] & 0x08) != 0;
  const std::string_view raw = quarnel::fuzz::as_text(data + 1, size - 1);
  const std::string wire = pad ? padded(raw) : std::string(raw);

  const auto outcome = http::detail::parse_request_bytes(wire, limits);
  check(outcome.end != ParseEnd::dropped, "the server answers or waits; it never just drops");
  if (outcome.end == ParseEnd::refused) {
    check(outcome.status == 400 || outcome.status == 413 || outcome.status == 431,
          "a refusal is 400, 413 or 431");
  } else {
    check(outcome.status == 0, "only a refusal has a status");
  }
  if (outcome.status == 431) {
    check(wire.size() > header_limit, "431 needs a header over the limit");
  }
  if (outcome.end == ParseEnd::closes) {
    check(!outcome.requests.empty(), "closing follows a request");
  }
  if (wire.empty()) {
    check(outcome.end == ParseEnd::used_up && outcome.requests.empty(), "nothing reads nothing");
  }
  for (const auto& request : outcome.requests) {
    check_request(request, limits.max_body_bytes);
  }
  check_live(which, wire, outcome);
  return 0;
}
