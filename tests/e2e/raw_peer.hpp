#pragma once
// A peer on 127.0.0.1 that misbehaves at the TCP level, where an HTTP server library would not:
// it accepts every connection, reads the request's head and body, and then either writes fixed
// bytes (a whole reply, or a reply cut short) and closes, or never answers at all and keeps the
// connection open until the peer is destroyed.
#include <atomic>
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
  // With no reply the peer stays silent.
  explicit RawPeer(std::optional<std::string> reply = std::nullopt);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  // What later connections get; nothing means silence.
  void respond(std::optional<std::string> reply);
  // The same, decided for each request from its bytes.
  using Responder = std::function<std::optional<std::string>(const std::string& request)>;
  void respond_with(Responder responder);
  // Every request received so far, as the bytes that arrived on its connection.
  std::vector<std::string> requests() const;
  std::size_t connection_count() const;

 private:
  void serve();
  void take(int fd);

  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> reply_;
  Responder responder_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // silent connections, closed at destruction
  std::thread thread_;
};

// A complete HTTP/1.1 reply that ends the connection, with Content-Length set.
std::string http_reply(unsigned status, const std::string& content_type, const std::string& body);

}  // namespace quarnel::testing
