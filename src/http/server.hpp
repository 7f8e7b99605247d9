#pragma once
// The HTTP/1.1 server plumbing of `serve` and `app`. A few I/O threads accept connections and
// parse requests; every complete request is handed to one sequential loop on the thread that
// calls run(), which produces the reply; the reply is written back by the I/O threads while
// the loop goes on with the next request. No Asio type appears here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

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

  // The value of the first header with this name (names compare ASCII case-insensitively).
  const std::string* header(std::string_view name) const;
};

struct Reply {
  unsigned status = 200;
  std::vector<Header> headers;  // written in this order; Date, Server and Content-Length added
  std::string body;             // never sent for HEAD requests and 204 replies
  bool last = false;            // run() returns once this reply has been written (or failed)
};

struct ServerLimits {
  std::size_t max_body_bytes = 1024 * 1024;            // larger bodies get 413 before they are read
  std::size_t max_connections = 4096;                  // further connections wait in the backlog
  std::chrono::milliseconds request_deadline{30'000};  // for one whole request, slow or not
  std::chrono::milliseconds idle_timeout{120'000};     // keep-alive connection with no request
  unsigned io_threads = 2;
};

class Server {
 public:
  using Handler = std::function<Reply(const Request&)>;

  // Listens on host:port (port 0 picks a free port). The error text is the system's reason,
  // for example "Address already in use".
  static Expected<std::unique_ptr<Server>> listen(std::string_view host, std::uint16_t port,
                                                  ServerLimits limits = {});

  virtual ~Server() = default;

  virtual std::uint16_t port() const = 0;

  // The request loop: takes complete requests one at a time, in arrival order, and calls the
  // handler on this thread. Returns after a reply marked `last` was written, or after stop().
  virtual void run(const Handler& handler) = 0;

  // Ends run() from any thread; connections are closed.
  virtual void stop() = 0;
};

}  // namespace quarnel::http
