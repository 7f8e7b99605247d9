// The HTTP/1.1 server on Boost.Beast: the listening socket, the I/O threads, the connections
// (session.cpp) and the request loop (request_loop.cpp) joined up behind the Server interface.
#include "http/server.hpp"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "http/reply_writer.hpp"
#include "http/request_loop.hpp"
#include "http/session.hpp"

namespace quarnel::http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using detail::Session;

constexpr std::chrono::milliseconds accept_backoff{80};

std::atomic<std::uint64_t> accept_attempt_count{0};
constexpr int accept_batch = 64;

// Many clients at once need many descriptors; the soft limit is often far below the hard one.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
    return;
  }
  const rlim_t soft = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
    return;
  }
  // An unlimited hard limit cannot be the soft one; the kernel's ceiling can.
  limit.rlim_cur = std::max<rlim_t>(soft, 1024 * 1024);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

Reply internal_error() {
  return detail::json_error(500, "internal error");
}

// A handler's failure to answer is the server's 500, never a connection left waiting.
template <class Call>
std::optional<Reply> guarded(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (...) {
    return internal_error();
  }
}

class BeastServer final : public Server, private detail::Hub {
 public:
  explicit BeastServer(ServerLimits limits) : limits_(normalised(limits)) { link_->hub = this; }

  ~BeastServer() override {
    {
      const std::lock_guard lock(link_->mutex);
      link_->hub = nullptr;
    }
    stop();
    work_.reset();
    for (auto& thread : threads_) {
      thread.join();
    }
  }

  BeastServer(const BeastServer&) = delete;
  BeastServer& operator=(const BeastServer&) = delete;

  Status open(std::string_view host, std::uint16_t port);
  void start();

  std::uint16_t port() const override { return port_; }

  void run(const Handler& handler, const Quick& quick) override {
    {
      const std::lock_guard lock(handlers_mutex_);
      handler_ = handler;
      quick_ = quick;
    }
    loop_.run();
  }

  void post(Task task) override {
    loop_.post([task = std::move(task)] {
      try {
        task();
      } catch (...) {
        // A failing task must not end the loop for every other request.
      }
    });
  }

  void post_after(std::chrono::milliseconds delay, Task task) override;

  void stop() override;

 private:
  static ServerLimits normalised(ServerLimits limits) {
    limits.io_threads = std::max(limits.io_threads, 1U);
    limits.max_connections = std::max<std::size_t>(limits.max_connections, 1);
    return limits;
  }

  void run_io() {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (...) {
        // A failure inside one handler must not take the other connections down.
      }
    }
  }

  // Hub
  std::optional<Reply> hand_over(const std::shared_ptr<Session>& session, Request request) override;
  void last_reply_done() override { loop_.last_reply_done(); }
  void forget(const Session* session) override;
  const ServerLimits& limits() const override { return limits_; }

  Respond respond_to(const std::shared_ptr<Session>& session);
  std::shared_ptr<Session> stop_awaiting(const std::weak_ptr<Session>& session);
  void answer(const std::weak_ptr<Session>& session, Reply reply) override;
  void abandon(const std::weak_ptr<Session>& session) override;
  void wait_acceptable();
  void accept_ready();
  void back_off();
  void start_session(int fd);

  const ServerLimits limits_;
  std::shared_ptr<detail::HubLink> link_ = std::make_shared<detail::HubLink>();
  detail::RequestLoop loop_;

  std::mutex handlers_mutex_;
  Handler handler_;
  Quick quick_;

  std::mutex conn_mutex_;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions_;
  std::unordered_map<const Session*, std::shared_ptr<Session>> awaiting_;
  std::unordered_map<const asio::steady_timer*, std::weak_ptr<asio::steady_timer>> timers_;
  bool paused_ = false;
  bool stopping_ = false;

  // Declared after the state above so that handlers destroyed with the context still find it.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      asio::make_work_guard(io_)};
  asio::strand<asio::io_context::executor_type> accept_strand_{asio::make_strand(io_)};
  tcp::acceptor acceptor_{accept_strand_};
  asio::steady_timer backoff_{accept_strand_};
  // Timers of post_after are set, fire and are cancelled only on this strand.
  asio::strand<asio::io_context::executor_type> timer_strand_{asio::make_strand(io_)};
  std::uint16_t port_ = 0;
  tcp protocol_ = tcp::v4();
  std::vector<std::thread> threads_;
};

Status BeastServer::open(std::string_view host, std::uint16_t port) {
  ErrorCode ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) {
    return fail(ec.message());
  }
  protocol_ = address.is_v6() ? tcp::v6() : tcp::v4();
  // Close-on-exec from the start: the program runs child processes.
  const int fd = ::socket(protocol_.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return fail(std::system_category().message(errno));
  }
  acceptor_.assign(protocol_, fd, ec);
  if (ec) {
    ::close(fd);
    return fail(ec.message());
  }
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) {
    acceptor_.bind(tcp::endpoint(address, port), ec);
  }
  if (!ec) {
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (!ec) {
    acceptor_.non_blocking(true, ec);
  }
  if (ec) {
    return fail(ec.message());
  }
  port_ = acceptor_.local_endpoint(ec).port();
  return {};
}

void BeastServer::start() {
  asio::post(accept_strand_, [this] { wait_acceptable(); });
  for (unsigned i = 0; i < limits_.io_threads; ++i) {
    threads_.emplace_back([this] { run_io(); });
  }
}

// A timer keeps the I/O threads busy until it fires, so stop() cancels every one still set.
void BeastServer::post_after(std::chrono::milliseconds delay, Task task) {
  auto timer = std::make_shared<asio::steady_timer>(timer_strand_, delay);
  {
    const std::lock_guard lock(conn_mutex_);
    if (stopping_) {
      return;
    }
    timers_.emplace(timer.get(), timer);
  }
  timer->async_wait([this, timer, task = std::move(task)](const ErrorCode& ec) mutable {
    {
      const std::lock_guard lock(conn_mutex_);
      timers_.erase(timer.get());
    }
    if (!ec) {
      post(std::move(task));
    }
  });
}

void BeastServer::stop() {
  loop_.stop();
  std::vector<std::weak_ptr<Session>> open;
  std::vector<std::weak_ptr<asio::steady_timer>> timers;
  // Let go of outside the lock: the last reference to a session ends it, which takes the lock.
  std::unordered_map<const Session*, std::shared_ptr<Session>> awaiting;
  {
    const std::lock_guard lock(conn_mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
    for (const auto& [key, session] : sessions_) {
      open.push_back(session);
    }
    awaiting.swap(awaiting_);  // a reply that comes now finds nobody to write to
    for (const auto& [key, timer] : timers_) {
      timers.push_back(timer);
    }
  }
  for (const auto& weak : timers) {
    if (auto timer = weak.lock()) {
      asio::post(timer_strand_, [timer] { timer->cancel(); });
    }
  }
  asio::post(accept_strand_, [this] {
    ErrorCode ec;
    acceptor_.close(ec);
    backoff_.cancel();
  });
  for (const auto& weak : open) {
    if (auto session = weak.lock()) {
      session->close();
    }
  }
}

// The promise of one reply. Answered once only, whatever the handler does, and not at all
// once the server is gone; dropped unanswered, it lets the connection go.
class PendingReply {
 public:
  PendingReply(std::shared_ptr<detail::HubLink> link, std::weak_ptr<Session> session)
      : link_(std::move(link)), session_(std::move(session)) {}
  ~PendingReply() {
    if (!answered_) {
      const std::lock_guard lock(link_->mutex);
      if (link_->hub != nullptr) {
        link_->hub->abandon(session_);
      }
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Reply reply) {
    if (answered_.exchange(true)) {
      return;
    }
    const std::lock_guard lock(link_->mutex);
    if (link_->hub != nullptr) {
      link_->hub->answer(session_, std::move(reply));
    }
  }

 private:
  std::shared_ptr<detail::HubLink> link_;
  std::weak_ptr<Session> session_;
  std::atomic<bool> answered_{false};
};

// The server keeps a connection waiting for its reply alive; the reply itself only points at
// it, so that nothing outside can keep a connection past the server's end.
Respond BeastServer::respond_to(const std::shared_ptr<Session>& session) {
  {
    const std::lock_guard lock(conn_mutex_);
    awaiting_.emplace(session.get(), session);
  }
  auto pending = std::make_shared<PendingReply>(link_, session);
  return [pending](Reply reply) { pending->answer(std::move(reply)); };
}

std::shared_ptr<Session> BeastServer::stop_awaiting(const std::weak_ptr<Session>& session) {
  const auto alive = session.lock();
  if (!alive) {
    return nullptr;
  }
  const std::lock_guard lock(conn_mutex_);
  return awaiting_.erase(alive.get()) > 0 ? alive : nullptr;
}

void BeastServer::answer(const std::weak_ptr<Session>& session, Reply reply) {
  const auto waiting = stop_awaiting(session);
  if (!waiting) {
    return;  // the server stopped meanwhile
  }
  if (reply.last) {
    loop_.last_reply_given();
    loop_.post([] {});  // wakes the loop should the reply come from another thread
  }
  waiting->deliver(std::move(reply));
}

void BeastServer::abandon(const std::weak_ptr<Session>& session) {
  if (const auto waiting = stop_awaiting(session)) {
    waiting->close();
  }
}

std::optional<Reply> BeastServer::hand_over(const std::shared_ptr<Session>& session,
                                            Request request) {
  Quick quick;
  {
    const std::lock_guard lock(handlers_mutex_);
    quick = quick_;
  }
  if (quick) {
    if (auto reply = guarded([&] { return quick(request); })) {
      return reply;
    }
  }
  loop_.post([this, request = std::move(request), respond = respond_to(session)]() mutable {
    const auto failed = guarded([&]() -> std::optional<Reply> {
      handler_(std::move(request), respond);
      return std::nullopt;
    });
    if (failed) {
      respond(*failed);
    }
  });
  return std::nullopt;
}

void BeastServer::forget(const Session* session) {
  const std::lock_guard lock(conn_mutex_);
  sessions_.erase(session);
  if (paused_ && !stopping_ && sessions_.size() < limits_.max_connections) {
    paused_ = false;
    asio::post(accept_strand_, [this] { accept_ready(); });
  }
}

void BeastServer::wait_acceptable() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](const ErrorCode& ec) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) {
      return;
    }
    if (ec) {
      back_off();
      return;
    }
    accept_ready();
  });
}

// Takes the waiting connections, a bounded batch at a time, while below the cap.
void BeastServer::accept_ready() {
  for (int batch = 0; batch < accept_batch; ++batch) {
    {
      const std::lock_guard lock(conn_mutex_);
      if (stopping_) {
        return;
      }
      if (sessions_.size() >= limits_.max_connections) {
        paused_ = true;  // forget() resumes accepting once a connection closes
        return;
      }
    }
    accept_attempt_count.fetch_add(1, std::memory_order_relaxed);
    const int fd =
        ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        break;
      }
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        back_off();
        return;
      }
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) {
        return;  // the acceptor was closed
      }
      continue;  // the peer gave up before we took it, or a signal interrupted
    }
    start_session(fd);
  }
  wait_acceptable();
}

// Out of descriptors: accepting again at once would only spin, so wait a little.
void BeastServer::back_off() {
  backoff_.expires_after(accept_backoff);
  backoff_.async_wait([this](const ErrorCode& ec) {
    if (ec || !acceptor_.is_open()) {
      return;
    }
    accept_ready();
  });
}

void BeastServer::start_session(int fd) {
  std::shared_ptr<Session> session;
  try {
    session =
        std::make_shared<Session>(static_cast<detail::Hub&>(*this), link_, io_, protocol_, fd);
  } catch (...) {
    return;
  }
  {
    const std::lock_guard lock(conn_mutex_);
    if (stopping_) {
      return;
    }
    sessions_.emplace(session.get(), session);
  }
  session->start();
}

}  // namespace

std::string endpoint_text(std::string_view host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

std::uint64_t detail::accept_attempts() {
  return accept_attempt_count.load(std::memory_order_relaxed);
}

const std::string* Request::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (detail::iequals(entry.name, name)) {
      return &entry.value;
    }
  }
  return nullptr;
}

void Server::run(const ReplyingHandler& handler) {
  run([&handler](Request request, Respond respond) { respond(handler(request)); });
}

Expected<std::unique_ptr<Server>> Server::listen(std::string_view host, std::uint16_t port,
                                                 ServerLimits limits) {
  try {
    raise_open_file_limit();
    auto server = std::make_unique<BeastServer>(limits);
    if (auto opened = server->open(host, port); !opened) {
      return fail(opened.error());
    }
    server->start();
    return std::unique_ptr<Server>(std::move(server));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace quarnel::http
