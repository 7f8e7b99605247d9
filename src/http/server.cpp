// The HTTP/1.1 server on Boost.Beast. I/O threads own the sockets: each connection reads one
// request, hands it to the request loop, waits for the loop's reply, writes it and only then
// reads the next request, so pipelined requests are answered in order. The loop (run()) is
// the only place where the handler is called.
#include "http/server.hpp"

#include "http/parse.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace quarnel::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t header_limit_bytes = 64 * 1024;
constexpr std::chrono::milliseconds accept_backoff{80};
constexpr std::chrono::milliseconds linger_limit{1'000};
constexpr std::size_t linger_max_bytes = 4 * 1024 * 1024;
constexpr std::size_t first_read_bytes = 4096;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) {
    return false;
  }
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool valid_header(const Header& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char)) {
    return false;
  }
  return std::ranges::none_of(header.value,
                              [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// True when a comma-separated header value holds this token (Connection: keep-alive, close).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    auto piece = value.substr(0, comma);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) {
      piece.remove_suffix(1);
    }
    if (iequals(piece, token)) {
      return true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    value.remove_prefix(comma + 1);
  }
  return false;
}

// IMF-fixdate, built by hand so that no locale can change the names.
std::string http_date() {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 64> text{};
  const int n = std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              days.at(static_cast<std::size_t>(utc.tm_wday % 7)), utc.tm_mday,
                              months.at(static_cast<std::size_t>(utc.tm_mon % 12)),
                              utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string reason_phrase(unsigned status) {
  const auto known = bhttp::int_to_status(status);
  if (known == bhttp::status::unknown) {
    return {};
  }
  return std::string(bhttp::obsolete_reason(known));
}

// What the connection knows about the request a reply answers.
struct Exchange {
  bool head = false;
  bool keep_alive = false;
  bool http10 = false;
};

struct Serialized {
  std::string bytes;
  bool keep_alive = false;
};

Serialized serialize(const Reply& reply, const Exchange& exchange) {
  const unsigned status = (reply.status >= 200 && reply.status <= 999) ? reply.status : 500;
  const bool no_body = status == 204 || status == 304;
  bool keep_alive = exchange.keep_alive && !reply.last;
  bool has_date = false;
  bool has_server = false;

  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& header : reply.headers) {
    if (!valid_header(header) || iequals(header.name, "Content-Length") ||
        iequals(header.name, "Transfer-Encoding")) {
      continue;
    }
    if (iequals(header.name, "Connection")) {
      keep_alive = keep_alive && !has_token(header.value, "close");
      continue;
    }
    has_date = has_date || iequals(header.name, "Date");
    has_server = has_server || iequals(header.name, "Server");
    out += header.name + ": " + header.value + "\r\n";
  }
  if (!has_date) {
    out += "Date: " + http_date() + "\r\n";
  }
  if (!has_server) {
    out += "Server: quarnel\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (exchange.http10) {
    out += "Connection: keep-alive\r\n";
  }
  if (!no_body) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  out += "\r\n";
  if (!no_body && !exchange.head) {
    out += reply.body;
  }
  return {std::move(out), keep_alive};
}

Reply json_error(unsigned status, std::string_view text) {
  Reply reply;
  reply.status = status;
  reply.headers.push_back({"Content-Type", "application/json"});
  reply.body = "{\"error\":\"" + std::string(text) + "\"}";
  return reply;
}

bool is_parse_error(const ErrorCode& ec) {
  static const auto& category = bhttp::make_error_code(bhttp::error::bad_target).category();
  return ec.category() == category && ec != bhttp::error::end_of_stream &&
         ec != bhttp::error::partial_message && ec != bhttp::error::need_more &&
         ec != bhttp::error::body_limit && ec != bhttp::error::header_limit &&
         ec != bhttp::error::buffer_overflow;
}

using RequestParser = bhttp::request_parser<bhttp::string_body>;

// Every request is read under these limits, on a connection or from memory.
void configure(RequestParser& parser, const ServerLimits& limits) {
  parser.body_limit(limits.max_body_bytes);
  parser.header_limit(header_limit_bytes);
}

// The answer the server gives by itself when reading a request failed; nothing when the
// connection just ends (the peer went away or ran out of time).
std::optional<Reply> refusal(const ErrorCode& ec) {
  if (ec == bhttp::error::body_limit) {
    return json_error(413, "request body too large");
  }
  if (ec == bhttp::error::header_limit) {
    return json_error(431, "request header too large");
  }
  if (is_parse_error(ec)) {
    return json_error(400, "bad request");
  }
  return std::nullopt;
}

// The request as the handler sees it; the body is moved out of the message.
Request to_request(bhttp::request<bhttp::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) {
    request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  request.body = std::move(message.body());
  return request;
}

class Session;

// The server's side of a connection: where requests go and where the loop learns of replies.
class Hub {
 public:
  virtual ~Hub() = default;
  virtual void hand_over(std::shared_ptr<Session> session, Request request) = 0;
  virtual void last_reply_done() = 0;
  virtual void forget(const Session* session) = 0;
  virtual const ServerLimits& limits() const = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Hub& hub, asio::io_context& io, int fd) : hub_(hub), stream_(asio::make_strand(io)) {
    ErrorCode ec;
    stream_.socket().assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      return;
    }
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  ~Session() { hub_.forget(this); }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A new connection gets no idle grace: its first request runs under the deadline at once.
  void start() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->begin_request(); });
  }

  // From any thread: the reply the loop produced for the request this connection handed over.
  void deliver(Reply reply) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), reply = std::move(reply)] { self->write_reply(reply); });
  }

  // From any thread: ends the connection whatever it is doing.
  void close() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now(); });
  }

 private:
  const ServerLimits& limits() const { return hub_.limits(); }

  void reset_parser() {
    parser_.emplace();
    configure(*parser_, limits());
  }

  // On a kept-alive connection the idle timeout runs until the next request's first byte.
  void wait_for_request() {
    if (buffer_.size() > 0) {
      begin_request();
      return;
    }
    stream_.expires_after(limits().idle_timeout);
    stream_.async_read_some(buffer_.prepare(first_read_bytes),
                            [self = shared_from_this()](const ErrorCode& ec, std::size_t n) {
                              if (ec) {
                                self->close_now();
                                return;
                              }
                              self->buffer_.commit(n);
                              self->begin_request();
                            });
  }

  // From here the whole request, header and body, must arrive within the deadline.
  void begin_request() {
    if (closed_) {
      return;
    }
    reset_parser();
    stream_.expires_after(limits().request_deadline);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](const ErrorCode& ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(const ErrorCode& ec) {
    if (ec) {
      fail_request(ec);
      return;
    }
    if (parser_->is_done()) {
      hand_over();
      return;
    }
    const auto& request = parser_->get();
    if (request.version() >= 11 && has_token(request[bhttp::field::expect], "100-continue")) {
      static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(interim.data(), interim.size()),
                        [self = shared_from_this()](const ErrorCode& write_ec, std::size_t) {
                          if (write_ec) {
                            self->close_now();
                            return;
                          }
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](const ErrorCode& ec, std::size_t) {
                        if (ec) {
                          self->fail_request(ec);
                          return;
                        }
                        self->hand_over();
                      });
  }

  void fail_request(const ErrorCode& ec) {
    if (auto reply = refusal(ec)) {
      write_refusal(*reply);
    } else {
      close_now();
    }
  }

  void hand_over() {
    auto& message = parser_->get();
    exchange_ = Exchange{
        .head = message.method() == bhttp::verb::head,
        .keep_alive = message.keep_alive(),
        .http10 = message.version() < 11,
    };
    Request request = to_request(message);
    parser_.reset();
    hub_.hand_over(shared_from_this(), std::move(request));
  }

  void write_reply(const Reply& reply) {
    last_ = reply.last;
    if (closed_) {
      finish_last();
      return;
    }
    auto serialized = serialize(reply, exchange_);
    out_ = std::move(serialized.bytes);
    keep_alive_ = serialized.keep_alive;
    stream_.expires_after(limits().request_deadline);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this()](const ErrorCode& ec, std::size_t) {
                        self->out_.clear();
                        self->finish_last();
                        if (ec || !self->keep_alive_) {
                          self->close_gracefully();
                          return;
                        }
                        self->wait_for_request();
                      });
  }

  void finish_last() {
    if (last_) {
      last_ = false;
      hub_.last_reply_done();
    }
  }

  // Replies the server gives by itself end the connection: the rest of the request is unread.
  void write_refusal(const Reply& reply) {
    exchange_ = Exchange{};
    out_ = serialize(reply, exchange_).bytes;
    stream_.expires_after(limits().request_deadline);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this()](const ErrorCode& ec, std::size_t) {
                        self->out_.clear();
                        if (ec) {
                          self->close_now();
                          return;
                        }
                        self->close_gracefully();
                      });
  }

  // Closing with unread input would reset the connection and could destroy the reply before
  // the client reads it, so the input is drained for a short while after our side is shut.
  void close_gracefully() {
    if (closed_) {
      return;
    }
    ErrorCode ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
      close_now();
      return;
    }
    stream_.expires_after(
        std::min<std::chrono::milliseconds>(linger_limit, limits().request_deadline));
    buffer_.clear();
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(first_read_bytes),
                            [self = shared_from_this()](const ErrorCode& ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > linger_max_bytes) {
                                self->close_now();
                                return;
                              }
                              self->drain();
                            });
  }

  void close_now() {
    closed_ = true;
    stream_.close();
  }

  Hub& hub_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Exchange exchange_;
  std::string out_;
  std::size_t drained_ = 0;
  bool keep_alive_ = false;
  bool last_ = false;
  bool closed_ = false;
};

struct Pending {
  std::shared_ptr<Session> session;
  Request request;
};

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

class BeastServer final : public Server, private Hub {
 public:
  explicit BeastServer(ServerLimits limits) : limits_(normalised(limits)) {}

  ~BeastServer() override {
    stop();
    work_.reset();
    for (auto& thread : threads_) {
      thread.join();
    }
    std::deque<Pending> dropped;
    {
      std::lock_guard lock(loop_mutex_);
      dropped.swap(queue_);
    }
  }

  BeastServer(const BeastServer&) = delete;
  BeastServer& operator=(const BeastServer&) = delete;

  Status open(std::string_view host, std::uint16_t port) {
    ErrorCode ec;
    const auto address = asio::ip::make_address_v4(std::string(host), ec);
    if (ec) {
      return fail(ec.message());
    }
    // Close-on-exec from the start: the program runs child processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return fail(std::system_category().message(errno));
    }
    acceptor_.assign(tcp::v4(), fd, ec);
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

  // A new connection gets no idle grace: its first request runs under the deadline at once.
  void start() {
    asio::post(accept_strand_, [this] { wait_acceptable(); });
    for (unsigned i = 0; i < limits_.io_threads; ++i) {
      threads_.emplace_back([this] { run_io(); });
    }
  }

  std::uint16_t port() const override { return port_; }

  void run(const Handler& handler) override {
    while (auto pending = next_request()) {
      Reply reply = call(handler, pending->request);
      const bool last = reply.last;
      pending->session->deliver(std::move(reply));
      if (last) {
        std::unique_lock lock(loop_mutex_);
        loop_wakeup_.wait(lock, [this] { return stopped_ || last_done_; });
        return;
      }
    }
  }

  void stop() override {
    {
      std::lock_guard lock(loop_mutex_);
      stopped_ = true;
    }
    loop_wakeup_.notify_all();

    std::vector<std::weak_ptr<Session>> open;
    {
      std::lock_guard lock(conn_mutex_);
      if (stopping_) {
        return;
      }
      stopping_ = true;
      for (const auto& [key, session] : sessions_) {
        open.push_back(session);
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

 private:
  static ServerLimits normalised(ServerLimits limits) {
    limits.io_threads = std::max(limits.io_threads, 1U);
    limits.max_connections = std::max<std::size_t>(limits.max_connections, 1);
    return limits;
  }

  static Reply call(const Handler& handler, const Request& request) {
    try {
      return handler(request);
    } catch (const std::exception&) {
      return json_error(500, "internal error");
    } catch (...) {
      return json_error(500, "internal error");
    }
  }

  std::optional<Pending> next_request() {
    std::unique_lock lock(loop_mutex_);
    loop_wakeup_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) {
      return std::nullopt;
    }
    Pending pending = std::move(queue_.front());
    queue_.pop_front();
    return pending;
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
  void hand_over(std::shared_ptr<Session> session, Request request) override {
    {
      std::lock_guard lock(loop_mutex_);
      if (stopped_) {
        return;
      }
      queue_.push_back(Pending{std::move(session), std::move(request)});
    }
    loop_wakeup_.notify_all();
  }

  void last_reply_done() override {
    {
      std::lock_guard lock(loop_mutex_);
      last_done_ = true;
    }
    loop_wakeup_.notify_all();
  }

  void forget(const Session* session) override {
    std::lock_guard lock(conn_mutex_);
    sessions_.erase(session);
    if (paused_ && !stopping_ && sessions_.size() < limits_.max_connections) {
      paused_ = false;
      asio::post(accept_strand_, [this] { accept_ready(); });
    }
  }

  const ServerLimits& limits() const override { return limits_; }

  void wait_acceptable() {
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
  void accept_ready() {
    for (int batch = 0; batch < 64; ++batch) {
      {
        std::lock_guard lock(conn_mutex_);
        if (stopping_) {
          return;
        }
        if (sessions_.size() >= limits_.max_connections) {
          paused_ = true;  // forget() resumes accepting once a connection closes
          return;
        }
      }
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
  void back_off() {
    backoff_.expires_after(accept_backoff);
    backoff_.async_wait([this](const ErrorCode& ec) {
      if (ec || !acceptor_.is_open()) {
        return;
      }
      accept_ready();
    });
  }

  void start_session(int fd) {
    std::shared_ptr<Session> session;
    try {
      session = std::make_shared<Session>(static_cast<Hub&>(*this), io_, fd);
    } catch (...) {
      return;
    }
    {
      std::lock_guard lock(conn_mutex_);
      if (stopping_) {
        return;
      }
      sessions_.emplace(session.get(), session);
    }
    session->start();
  }

  const ServerLimits limits_;

  std::mutex loop_mutex_;
  std::condition_variable loop_wakeup_;
  std::deque<Pending> queue_;
  bool stopped_ = false;
  bool last_done_ = false;

  std::mutex conn_mutex_;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions_;
  bool paused_ = false;
  bool stopping_ = false;

  // Declared after the state above so that handlers destroyed with the context still find it.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      asio::make_work_guard(io_)};
  asio::strand<asio::io_context::executor_type> accept_strand_{asio::make_strand(io_)};
  tcp::acceptor acceptor_{accept_strand_};
  asio::steady_timer backoff_{accept_strand_};
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// A socket stand-in for parse_request_bytes: hands out the bytes, then the end of the stream.
class MemoryStream {
 public:
  explicit MemoryStream(std::string_view bytes) : rest_(bytes) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, ErrorCode& ec) {
    ec = {};
    if (rest_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    const std::size_t n = asio::buffer_copy(buffers, asio::buffer(rest_.data(), rest_.size()));
    rest_.remove_prefix(n);
    return n;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    ErrorCode ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) {
      throw boost::system::system_error(ec);
    }
    return n;
  }

 private:
  std::string_view rest_;
};

// Where a failed read leaves the connection, as fail_request and wait_for_request decide.
void note_failure(detail::ParseOutcome& outcome, const ErrorCode& ec) {
  if (auto reply = refusal(ec)) {
    outcome.end = detail::ParseEnd::refused;
    outcome.status = reply->status;
  } else if (ec == bhttp::error::end_of_stream) {
    outcome.end = detail::ParseEnd::used_up;
  } else if (ec == bhttp::error::partial_message) {
    outcome.end = detail::ParseEnd::needs_more;
  } else {
    outcome.end = detail::ParseEnd::dropped;
  }
}

}  // namespace

namespace detail {

// Header first, then the body, exactly as a connection reads them.
ParseOutcome parse_request_bytes(std::string_view bytes, const ServerLimits& limits) {
  ParseOutcome outcome;
  try {
    MemoryStream stream(bytes);
    beast::flat_buffer buffer;
    for (;;) {
      RequestParser parser;
      configure(parser, limits);
      ErrorCode ec;
      bhttp::read_header(stream, buffer, parser, ec);
      if (!ec && !parser.is_done()) {
        bhttp::read(stream, buffer, parser, ec);
      }
      if (ec) {
        note_failure(outcome, ec);
        return outcome;
      }
      const bool keep_alive = parser.get().keep_alive();
      outcome.requests.push_back(to_request(parser.get()));
      if (!keep_alive) {
        outcome.end = ParseEnd::closes;
        return outcome;
      }
    }
  } catch (...) {
    outcome.end = ParseEnd::dropped;
  }
  return outcome;
}

}  // namespace detail

const std::string* Request::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (iequals(entry.name, name)) {
      return &entry.value;
    }
  }
  return nullptr;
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
