#pragma once
// A plain TCP client for the server tests: it sends exactly the bytes a test writes and reads
// replies byte for byte, so framing, pipelining and broken requests can be checked.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.hpp"

namespace quarnel::testing {

using namespace std::chrono_literals;

struct RawReply {
  unsigned status = 0;
  std::vector<http::Header> headers;  // in the order received
  std::string body;

  const std::string* header(std::string_view name) const;
};

class RawSocket {
 public:
  explicit RawSocket(unsigned short port);  // connects to 127.0.0.1:port (close-on-exec)
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);

  // One reply; a reply to HEAD has no body whatever its Content-Length says. Nothing when the
  // connection ends or the limit passes first.
  std::optional<RawReply> read_reply(bool head = false, std::chrono::milliseconds limit = 10s);

  // True once the server closed the connection (end of stream or reset) within the limit;
  // whatever arrives before is discarded.
  bool wait_closed(std::chrono::milliseconds limit = 10s);

  // True when no byte arrives and the connection stays open for this long.
  bool quiet_for(std::chrono::milliseconds span);

  void close();

 private:
  enum class Fill { data, closed, timeout };
  Fill fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
};

}  // namespace quarnel::testing
