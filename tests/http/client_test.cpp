// The HTTP client's limits against real loopback peers: the size of an answer, the number of
// redirects, the protocols it speaks, and the proxy settings it ignores.
#include "http/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::http {
namespace {

using testing::FakeServer;

constexpr std::size_t answer_cap = 64UL * 1024 * 1024;

Reply text_reply(unsigned status, std::string body, std::vector<Header> headers = {}) {
  Reply reply;
  reply.status = status;
  reply.headers = std::move(headers);
  reply.body = std::move(body);
  return reply;
}

std::expected<ClientResponse, TransportFailure> get(const std::string& url) {
  ClientRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(60);
  return fetch(request);
}

// A peer that answers its one connection with an endless body (no Content-Length, the end of the
// stream never comes) and counts the bytes the client took before it went.
class EndlessPeer {
 public:
  EndlessPeer() : listen_fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    EXPECT_EQ(::bind(listen_fd_, generic, length), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
    EXPECT_EQ(::getsockname(listen_fd_, generic, &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessPeer() {
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(listen_fd_);
  }
  EndlessPeer(const EndlessPeer&) = delete;
  EndlessPeer& operator=(const EndlessPeer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Waits for the peer to see the client go; the bytes it had sent by then.
  std::size_t sent() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return sent_;
  }

 private:
  void serve() {
    pollfd incoming{listen_fd_, POLLIN, 0};
    if (::poll(&incoming, 1, 30'000) != 1) {
      return;
    }
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string head(4096, '\0');
    static_cast<void>(::recv(fd, head.data(), head.size(), 0));
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    static_cast<void>(::send(fd, start.data(), start.size(), MSG_NOSIGNAL));
    const std::string chunk(1024 * 1024, 'x');
    // Sending fails once the client has closed the connection.
    while (true) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        break;
      }
      sent_ += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  int listen_fd_;
  unsigned short port_ = 0;
  std::size_t sent_ = 0;
  std::thread thread_;
};

TEST(HttpClientAnswerCap, AnAnswerOfTheCapIsTakenWholeAndOneByteMoreIsRefused) {
  FakeServer peer([](const Request& request) {
    const std::size_t size = request.target == "/cap" ? answer_cap : answer_cap + 1;
    return text_reply(200, std::string(size, 'x'));
  });
  const auto whole = get(peer.url() + "/cap");
  ASSERT_TRUE(whole.has_value()) << whole.error().description;
  EXPECT_EQ(whole->body.size(), answer_cap);

  const auto over = get(peer.url() + "/over");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, FailureClass::network_error);
  EXPECT_TRUE(over.error().description.starts_with("Failed writing received data"))
      << over.error().description;
}

// An answer that never ends is dropped at the cap: the client stops reading and closes, instead
// of filling memory until its time limit.
TEST(HttpClientAnswerCap, AnEndlessAnswerIsDroppedAtTheCap) {
  EndlessPeer peer;
  const auto endless = get(peer.url());
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().kind, FailureClass::network_error);
  EXPECT_TRUE(endless.error().description.starts_with("Failed writing received data"))
      << endless.error().description;
  // What the sockets' buffers hold on top of the cap.
  EXPECT_LT(peer.sent(), answer_cap + 32UL * 1024 * 1024);
}

// Each request of a chain is redirected to the next, /hop/1 to /hop/2 and so on: five redirects
// are followed, the sixth is refused.
TEST(HttpClientRedirects, FiveAreFollowedAndTheSixthIsRefused) {
  std::atomic<int> redirects = 0;
  FakeServer peer([&](const Request& request) {
    const int hop = std::stoi(request.target.substr(std::string("/hop/").size()));
    if (hop >= redirects) {
      return text_reply(200, "arrived at " + std::to_string(hop));
    }
    return text_reply(302, "", {{"Location", "/hop/" + std::to_string(hop + 1)}});
  });
  redirects = 5;
  const auto five = get(peer.url() + "/hop/0");
  ASSERT_TRUE(five.has_value()) << five.error().description;
  EXPECT_EQ(five->body, "arrived at 5");
  EXPECT_EQ(peer.request_count(), 6U);

  peer.clear_requests();
  redirects = 6;
  const auto six = get(peer.url() + "/hop/0");
  ASSERT_FALSE(six.has_value());
  EXPECT_EQ(six.error().kind, FailureClass::too_many_redirects);
  EXPECT_EQ(peer.request_count(), 6U) << "the sixth redirect is not followed";
}

// Only http and https are spoken: other schemes fail without a byte sent, given at first or by a
// redirect.
TEST(HttpClientProtocols, OnlyHttpAndHttps) {
  const testing::TempDir dir;
  testing::write_file(dir / "secret", "local file");
  const std::string file_url = "file://" + (dir / "secret").string();
  const testing::ClosedPort closed;
  const std::string others[] = {
      file_url,
      "ftp://127.0.0.1:" + std::to_string(closed.port()) + "/",
      "dict://127.0.0.1:" + std::to_string(closed.port()) + "/",
      "gopher://127.0.0.1:" + std::to_string(closed.port()) + "/",
  };
  FakeServer redirector([](const Request& request) {
    return text_reply(302, "", {{"Location", request.target.substr(1)}});
  });
  for (const auto& url : others) {
    const auto direct = get(url);
    ASSERT_FALSE(direct.has_value()) << url;
    EXPECT_EQ(direct.error().kind, FailureClass::unknown_scheme) << url;

    const auto redirected = get(redirector.url() + "/" + url);
    ASSERT_FALSE(redirected.has_value()) << url << " gave " << redirected->body;
    EXPECT_EQ(redirected.error().kind, FailureClass::unknown_scheme) << url;
  }
  EXPECT_EQ(redirector.request_count(), std::size(others));
}

// Sets a variable for the test's length.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Proxy variables in the environment are ignored: requests go straight to their host, and a
// proxy named there never sees a connection.
TEST(HttpClientProxies, ProxyVariablesAreIgnored) {
  FakeServer proxy([](const Request&) { return text_reply(502, "through the proxy"); });
  FakeServer target([](const Request&) { return text_reply(200, "straight"); });
  std::vector<std::unique_ptr<ScopedVariable>> variables;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    variables.push_back(std::make_unique<ScopedVariable>(name, proxy.url()));
  }
  const ScopedVariable no_proxy("NO_PROXY", "");
  const auto answer = get(target.url() + "/");
  ASSERT_TRUE(answer.has_value()) << answer.error().description;
  EXPECT_EQ(answer->body, "straight");
  EXPECT_EQ(proxy.request_count(), 0U);
}

}  // namespace
}  // namespace quarnel::http
