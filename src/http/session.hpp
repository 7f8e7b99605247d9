#pragma once
// One connection: reads a request (header, then body, under the deadline), hands it over,
// writes the reply when it comes, and only then reads the next request. Everything a session
// does runs on its own strand; deliver() and close() may be called from any thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/reply_writer.hpp"
#include "http/request_reader.hpp"

namespace quarnel::http::detail {

class Session;

// The server's side of a connection: where requests go and where the loop learns of replies.
class Hub {
 public:
  virtual ~Hub() = default;
  // A complete request. Answers at once with a reply to write, or takes the request on and has
  // session->deliver() called later.
  virtual std::optional<Reply> hand_over(const std::shared_ptr<Session>& session,
                                         Request request) = 0;
  // The reply to a request taken on, or the news that none will come.
  virtual void answer(const std::weak_ptr<Session>& session, Reply reply) = 0;
  virtual void abandon(const std::weak_ptr<Session>& session) = 0;
  virtual void last_reply_done() = 0;
  virtual void forget(const Session* session) = 0;
  virtual const ServerLimits& limits() const = 0;
};

// What outlives the server: a session, or a reply handed to other code, may be destroyed or
// answered after the server is gone; through the link they learn whether it still is.
struct HubLink {
  // Recursive: a session may come to its end inside a call made under this lock.
  std::recursive_mutex mutex;
  Hub* hub = nullptr;  // nothing once the server is being destroyed
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Hub& hub, std::shared_ptr<HubLink> link, boost::asio::io_context& io,
          boost::asio::ip::tcp protocol, int fd);
  ~Session();

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start();
  // The reply to the request this connection handed over.
  void deliver(Reply reply);
  // Ends the connection whatever it is doing.
  void close();

 private:
  void reset_parser();
  void wait_for_request();
  void begin_request();
  void on_header(const boost::system::error_code& ec);
  void read_body();
  void fail_request(const boost::system::error_code& ec);
  void hand_over();
  void write_reply(const Reply& reply);
  void finish_last();
  void write_refusal(const Reply& reply);
  void close_gracefully();
  void drain();
  void close_now();

  Hub& hub_;  // used only while the server's I/O threads run, so never after it is gone
  std::shared_ptr<HubLink> link_;
  boost::beast::tcp_stream stream_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Exchange exchange_;
  std::string out_;
  std::size_t drained_ = 0;
  bool keep_alive_ = false;
  bool last_ = false;
  bool closed_ = false;
};

}  // namespace quarnel::http::detail
