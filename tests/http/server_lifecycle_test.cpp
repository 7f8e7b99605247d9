// Starting, stopping and staying responsive: ports, the end of the loop, slow and idle clients,
// the connection cap and running out of file descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/client.hpp"
#include "http/server.hpp"
#include "looped_server.hpp"
#include "raw_socket.hpp"

namespace quarnel::http {
namespace {

using testing::LoopedServer;
using testing::RawSocket;
using namespace std::chrono_literals;

Reply ok(const Request& request) {
  Reply reply;
  reply.body = request.target;
  return reply;
}

const std::string request_bytes = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";

bool answers(unsigned short port) {
  RawSocket socket(port);
  return socket.send(request_bytes) && socket.read_reply(false, 20s).has_value();
}

TEST(HttpServerLifecycle, PortZeroPicksAFreePort) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value()) << server.error();
  EXPECT_NE((*server)->port(), 0);
}

TEST(HttpServerLifecycle, TakenPortGivesTheSystemsReason) {
  auto first = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(first.has_value());
  auto second = Server::listen("127.0.0.1", (*first)->port());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Address already in use");
}

TEST(HttpServerLifecycle, AllInterfacesAreAccepted) {
  auto server = Server::listen("0.0.0.0", 0);
  ASSERT_TRUE(server.has_value()) << server.error();
  EXPECT_FALSE(Server::listen("not-an-address", 0).has_value());
}

TEST(HttpServerLifecycle, ALastReplyEndsRunAfterItWasWritten) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value());
  auto loop = std::async(std::launch::async, [&] {
    (*server)->run([](const Request& request) {
      Reply reply;
      reply.body = request.target;
      reply.last = request.target == "/shutdown";
      return reply;
    });
  });
  EXPECT_TRUE(answers((*server)->port()));
  EXPECT_EQ(loop.wait_for(0s), std::future_status::timeout);

  RawSocket socket((*server)->port());
  ASSERT_TRUE(socket.send("POST /shutdown HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  const auto reply = socket.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "/shutdown");
  EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
}

TEST(HttpServerLifecycle, StopFromAnotherThreadEndsRunAndClosesConnections) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value());
  auto loop = std::async(std::launch::async, [&] { (*server)->run(ok); });
  EXPECT_TRUE(answers((*server)->port()));
  RawSocket idle((*server)->port());
  ASSERT_TRUE(idle.connected());

  std::thread([&] { (*server)->stop(); }).join();
  EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(idle.wait_closed());
  server->reset();  // destruction joins the I/O threads
}

TEST(HttpServerLifecycle, StopBeforeRunMakesRunReturnAtOnce) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value());
  (*server)->stop();
  auto loop = std::async(std::launch::async, [&] { (*server)->run(ok); });
  EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
}

TEST(HttpServerLifecycle, StoppingCancelsTimersThatHaveNotFired) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value());
  std::atomic<bool> fired = false;
  (*server)->post_after(1h, [&] { fired = true; });
  auto loop = std::async(std::launch::async, [&] { (*server)->run(ok); });
  (*server)->stop();
  EXPECT_EQ(loop.wait_for(20s), std::future_status::ready);
  // Destruction joins the I/O threads, which a pending timer would keep busy for an hour.
  auto destroyed = std::async(std::launch::async, [&] { server->reset(); });
  EXPECT_EQ(destroyed.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(fired);
}

TEST(HttpServerLifecycle, DestroyingWithWaitingRequestsAndOpenConnectionsIsClean) {
  auto server = Server::listen("127.0.0.1", 0);
  ASSERT_TRUE(server.has_value());
  std::vector<std::unique_ptr<RawSocket>> sockets;
  for (int i = 0; i < 8; ++i) {
    sockets.push_back(std::make_unique<RawSocket>((*server)->port()));
    sockets.back()->send(i % 2 == 0 ? request_bytes : "GET /half");
  }
  std::this_thread::sleep_for(50ms);  // let the server take some of them; any outcome is fine
  server->reset();
  for (auto& socket : sockets) {
    EXPECT_TRUE(socket->wait_closed());
  }
}

TEST(HttpServerLifecycle, KeepsAnsweringWhileManyClientsIdleOrSendSlowly) {
  LoopedServer server(ok);
  std::vector<std::unique_ptr<RawSocket>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawSocket>(server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::atomic<bool> done = false;
  std::vector<std::thread> slow;
  for (int i = 0; i < 4; ++i) {
    slow.emplace_back([&] {
      RawSocket socket(server.port());
      for (std::size_t at = 0; !done && at < 10'000; ++at) {
        socket.send(std::string(1, "POST /slow HTTP/1.1\r\nHost: x\r\n"[at % 31]));
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  for (int i = 0; i < 10; ++i) {
    const auto response = fetch(
        {.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/fast", .timeout = 20s});
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->body, "/fast");
  }
  done = true;
  for (auto& thread : slow) {
    thread.join();
  }
}

// Each test shortens one of the two timers only, so that a close tells which one fired.
ServerLimits limits_with(std::chrono::milliseconds request_deadline,
                         std::chrono::milliseconds idle_timeout) {
  ServerLimits limits;
  limits.request_deadline = request_deadline;
  limits.idle_timeout = idle_timeout;
  return limits;
}

TEST(HttpServerLifecycle, TheWholeRequestDeadlineClosesASlowSender) {
  LoopedServer server(ok, limits_with(300ms, 1h));
  RawSocket socket(server.port());
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    // One byte every 20 ms: never idle long, but the request would take seconds.
    const std::string header = "GET /slow HTTP/1.1\r\nX-Padding: " + std::string(500, 'p');
    for (std::size_t at = 0; !done && at < header.size(); ++at) {
      if (!socket.send(std::string(1, header[at]))) {
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  const bool closed = socket.wait_closed(8s);
  done = true;
  trickle.join();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answers(server.port()));
}

TEST(HttpServerLifecycle, AnIdleKeptAliveConnectionIsClosed) {
  LoopedServer server(ok, limits_with(1h, 300ms));
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(request_bytes));
  ASSERT_TRUE(socket.read_reply().has_value());
  EXPECT_TRUE(socket.wait_closed(8s));
}

TEST(HttpServerLifecycle, ConnectionsBeyondTheCapWaitUntilOneCloses) {
  ServerLimits limits;
  limits.max_connections = 2;
  LoopedServer server(ok, limits);
  auto first = std::make_unique<RawSocket>(server.port());
  RawSocket second(server.port());
  ASSERT_TRUE(second.send(request_bytes));
  ASSERT_TRUE(second.read_reply().has_value());  // both are now taken by the server

  RawSocket third(server.port());  // waits in the backlog
  ASSERT_TRUE(third.send(request_bytes));
  EXPECT_TRUE(third.quiet_for(300ms));
  first.reset();
  const auto reply = third.read_reply(false, 20s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "/ping");
}

// The server's own sockets live in this process, so their flags can be read from here.
TEST(HttpServerLifecycle, SocketsAreCloseOnExecAndAcceptedOnesHaveNoDelay) {
  LoopedServer server(ok);
  RawSocket client(server.port());
  ASSERT_TRUE(client.send(request_bytes));
  ASSERT_TRUE(client.read_reply().has_value());

  int listening = 0;
  int accepted = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != server.port()) {
      continue;
    }
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd;
    sockaddr_in peer{};
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
      listening++;
      continue;
    }
    accepted++;
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_NE(no_delay, 0) << "fd " << fd;
  }
  EXPECT_EQ(listening, 1);
  EXPECT_GE(accepted, 1);
}

// Restores the descriptor limit however the test ends.
class FdLimit {
 public:
  FdLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
  ~FdLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  FdLimit(const FdLimit&) = delete;
  FdLimit& operator=(const FdLimit&) = delete;
  void lower_to(rlim_t soft) {
    rlimit limit = saved_;
    limit.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

 private:
  rlimit saved_{};
};

TEST(HttpServerLifecycle, RunningOutOfDescriptorsBacksOffAndRecovers) {
  LoopedServer server(ok);
  // Everything that may need a descriptor of its own happens before they run out: the sanitizer
  // runtime checks a virtual call's target through a pipe, so even `port()` must come first, and
  // one round trip makes sure the loop is already running.
  const unsigned short port = server.port();
  ASSERT_TRUE(http::fetch({.url = "http://127.0.0.1:" + std::to_string(port) + "/"}));
  rlimit raised{};
  ::getrlimit(RLIMIT_NOFILE, &raised);
  if (raised.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(raised.rlim_cur, raised.rlim_max);  // listen() raised the soft limit
  }

  // Client sockets are made first; only the server's accepts then run out of descriptors.
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(clients.back(), 0);
  }
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  {
    FdLimit limit;
    limit.lower_to(static_cast<rlim_t>(highest) + 1);
    std::vector<int> fillers;  // take the free numbers below the limit too
    for (int fd = 0; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      fillers.push_back(fd);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int fd : clients) {
      ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::send(fd, request_bytes.data(), request_bytes.size(), MSG_NOSIGNAL);
    }
    // Out of descriptors the server tries again every 80 ms; spinning would try thousands of
    // times in the second the test waits.
    const auto before = detail::accept_attempts();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(detail::accept_attempts() - before, 40U) << "accepting spun while out of descriptors";
    for (const int fd : fillers) {
      ::close(fd);
    }
  }
  for (const int fd : clients) {
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 20'000), 1);
    std::array<char, 512> reply{};
    const auto got = ::recv(fd, reply.data(), reply.size(), 0);
    EXPECT_GT(got, 0);
    EXPECT_TRUE(std::string(reply.data(), got > 0 ? static_cast<std::size_t>(got) : 0)
                    .starts_with("HTTP/1.1 200"));
    ::close(fd);
  }
}

}  // namespace
}  // namespace quarnel::http
