#pragma once
// The HTTP/1.1 server plumbing of `serve` and `app`. A few I/O threads accept connections and
// parse requests; every complete request goes to one request loop on the thread that calls
// run(), which owns the program's state. A handler there either answers at once or starts work
// elsewhere (a worker thread) and answers later, when the work's outcome has come back to the
// loop as a posted task; meanwhile the loop goes on with the next request. A connection reads
// its next request only once its reply is written, so pipelined requests are answered in
// order. No Asio type appears here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/task_loop.hpp"

namespace quarnel::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // as sent: GET, POST, ... or any non-standard token
  std::string target;  // the URL as sent on the request line (path plus optional query)
  std::vector<Header> headers;
  std::string body;
  std::string peer;  // the client's address, "127.0.0.1"; empty when not known

  // The value of the first header with this name (names compare ASCII case-insensitively).
  const std::string* header(std::string_view name) const;
};

struct Reply {
  unsigned status = 200;
  std::vector<Header> headers;  // written in this order; Date, Server and Content-Length added
  std::string body;             // never sent for HEAD requests and 204 replies
  bool last = false;            // run() returns once this reply has been written (or failed)
};

// Sends the reply to one request. Call it exactly once, from any thread; the reply of a client
// that has gone away is dropped.
using Respond = std::function<void(Reply)>;

struct ServerLimits {
  std::size_t max_body_bytes = 1024 * 1024;            // larger bodies get 413 before they are read
  std::size_t max_connections = 4096;                  // further connections wait in the backlog
  std::chrono::milliseconds request_deadline{30'000};  // for one whole request, slow or not
  std::chrono::milliseconds idle_timeout{120'000};     // keep-alive connection with no request
  unsigned io_threads = 1;
};

class Server : public TaskLoop {
 public:
  // Runs on the loop thread for every request that `Quick` did not answer.
  using Handler = std::function<void(Request, Respond)>;
  // The same for handlers that always answer at once.
  using ReplyingHandler = std::function<Reply(const Request&)>;
  // Runs on an I/O thread, before the request goes to the loop: answers what needs nothing the
  // loop owns (a cached answer, say), or nothing to pass the request on. Must be thread-safe.
  using Quick = std::function<std::optional<Reply>(const Request&)>;

  // Listens on host:port, host an IPv4 or IPv6 address (port 0 picks a free port). The error
  // text is the system's reason, for example "Address already in use".
  static Expected<std::unique_ptr<Server>> listen(std::string_view host, std::uint16_t port,
                                                  ServerLimits limits = {});

  virtual ~Server() = default;

  virtual std::uint16_t port() const = 0;

  // The request loop: takes requests and posted tasks one at a time, in arrival order, on this
  // thread. Returns after a reply marked `last` was written, or after stop().
  virtual void run(const Handler& handler, const Quick& quick = {}) = 0;
  void run(const ReplyingHandler& handler);

  // post() and post_after() run tasks on this loop; they are dropped once it has ended.

  // Ends run() from any thread; connections are closed.
  virtual void stop() = 0;
};

// "host:port", or "[host]:port" for an IPv6 address: how addresses are shown.
std::string endpoint_text(std::string_view host, std::uint16_t port);

namespace detail {

// How many times any server of the process has tried to accept a connection: lets a test see
// that a server out of descriptors backs off instead of spinning.
std::uint64_t accept_attempts();

}  // namespace detail

}  // namespace quarnel::http
