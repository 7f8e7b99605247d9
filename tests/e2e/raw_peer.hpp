#pragma once
// A peer on 127.0.0.1 that misbehaves at the TCP level, where an HTTP server library would not:
// it accepts every connection, reads the request's head and body, and then either writes fixed
// bytes (a whole reply, or a reply cut short) and closes, or never answers at all and keeps the
// connection open until the client gives up or the peer is destroyed. Or it resets every
// connection the moment it accepts it, before reading anything.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnel::testing {

class RawPeer {
 public:
  // With no reply the peer stays silent. Port 0 takes any free one.
  explicit RawPeer(std::optional<std::string> reply = std::nullopt, unsigned short port = 0);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  // What later connections get; nothing means silence.
  void respond(std::optional<std::string> reply);
  // Later connections are reset at once; each counts as a request with no bytes.
  void reset_connections();
  // The same, decided for each request from its bytes.
  using Responder = std::function<std::optional<std::string>(const std::string& request)>;
  void respond_with(Responder responder);
  // Every request received so far, as the bytes that arrived on its connection.
  std::vector<std::string> requests() const;
  std::size_t connection_count() const;
  // Waits until this many connections have come in; false after the limit.
  bool wait_connections(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // Waits until clients have closed this many of the connections held in silence; false after
  // the limit.
  bool wait_closed_by_clients(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  void serve();
  void take(int fd);
  // Polls `holds` under the lock until it is true or the limit passes.
  bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit) const;
  // Reads what a held connection sent; ends it when the client closed it.
  void watch_held(int fd);

  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> reply_;
  bool reset_ = false;
  Responder responder_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // silent connections, closed when the client closes or at destruction
  std::size_t closed_by_clients_ = 0;
  std::thread thread_;
};

// A complete HTTP/1.1 reply that ends the connection, with Content-Length set.
std::string http_reply(unsigned status, const std::string& content_type, const std::string& body);

}  // namespace quarnel::testing
