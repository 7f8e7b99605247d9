#include "http/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <string_view>
#include <utility>

namespace quarnel::http::detail {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::chrono::milliseconds linger_limit{1'000};
constexpr std::size_t linger_max_bytes = 4 * 1024 * 1024;
constexpr std::size_t first_read_bytes = 4096;

std::string peer_address(const tcp::socket& socket) {
  ErrorCode ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string() : endpoint.address().to_string(ec);
}

}  // namespace

Session::Session(Hub& hub, std::shared_ptr<HubLink> link, asio::io_context& io, tcp protocol,
                 int fd)
    : hub_(hub), link_(std::move(link)), stream_(asio::make_strand(io)) {
  ErrorCode ec;
  stream_.socket().assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  stream_.socket().set_option(tcp::no_delay(true), ec);
  peer_ = peer_address(stream_.socket());
}

Session::~Session() {
  const std::lock_guard lock(link_->mutex);
  if (link_->hub != nullptr) {
    link_->hub->forget(this);
  }
}

// A new connection gets no idle grace: its first request runs under the deadline at once.
void Session::start() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] { self->begin_request(); });
}

void Session::deliver(Reply reply) {
  asio::post(stream_.get_executor(),
             [self = shared_from_this(), reply = std::move(reply)] { self->write_reply(reply); });
}

void Session::close() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void Session::reset_parser() {
  parser_.emplace();
  configure(*parser_, hub_.limits());
}

// On a kept-alive connection the idle timeout runs until the next request's first byte.
void Session::wait_for_request() {
  if (buffer_.size() > 0) {
    begin_request();
    return;
  }
  stream_.expires_after(hub_.limits().idle_timeout);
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
void Session::begin_request() {
  if (closed_) {
    return;
  }
  reset_parser();
  stream_.expires_after(hub_.limits().request_deadline);
  bhttp::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](const ErrorCode& ec, std::size_t) { self->on_header(ec); });
}

void Session::on_header(const ErrorCode& ec) {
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

void Session::read_body() {
  bhttp::async_read(stream_, buffer_, *parser_,
                    [self = shared_from_this()](const ErrorCode& ec, std::size_t) {
                      if (ec) {
                        self->fail_request(ec);
                        return;
                      }
                      self->hand_over();
                    });
}

void Session::fail_request(const ErrorCode& ec) {
  if (auto reply = refusal(ec)) {
    write_refusal(*reply);
  } else {
    close_now();
  }
}

void Session::hand_over() {
  auto& message = parser_->get();
  exchange_ = Exchange{
      .head = message.method() == bhttp::verb::head,
      .keep_alive = message.keep_alive(),
      .http10 = message.version() < 11,
  };
  Request request = to_request(message, peer_);
  parser_.reset();
  // While the reply is being worked out, the connection has no deadline: a reply that waits
  // for Mouser must not be cut off by the time limit on reading a request.
  stream_.expires_never();
  if (auto reply = hub_.hand_over(shared_from_this(), std::move(request))) {
    write_reply(*reply);
  }
}

void Session::write_reply(const Reply& reply) {
  last_ = reply.last;
  if (closed_) {
    finish_last();
    return;
  }
  auto serialized = serialize(reply, exchange_);
  out_ = std::move(serialized.bytes);
  keep_alive_ = serialized.keep_alive;
  stream_.expires_after(hub_.limits().request_deadline);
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

void Session::finish_last() {
  if (last_) {
    last_ = false;
    hub_.last_reply_done();
  }
}

// Replies the server gives by itself end the connection: the rest of the request is unread.
void Session::write_refusal(const Reply& reply) {
  exchange_ = Exchange{};
  out_ = serialize(reply, exchange_).bytes;
  stream_.expires_after(hub_.limits().request_deadline);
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
void Session::close_gracefully() {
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
      std::min<std::chrono::milliseconds>(linger_limit, hub_.limits().request_deadline));
  buffer_.clear();
  drain();
}

void Session::drain() {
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

void Session::close_now() {
  closed_ = true;
  stream_.close();
}

}  // namespace quarnel::http::detail
