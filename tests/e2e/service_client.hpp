#pragma once
// A raw HTTP/1.1 exchange with a server on 127.0.0.1: the test writes the request bytes itself
// (any method, any headers, none at all) and sees the reply's headers in the order sent.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

struct RawReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of this name (case-insensitive), or the empty text.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct RawRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given; nothing added
  std::string body;                                          // Content-Length added when set
};

// Sends one request on a fresh connection and reads one reply; a failure is an exception.
RawReply exchange(unsigned short port, const RawRequest& request);

// Sends these bytes on a fresh connection and closes it at once, before any answer.
void send_and_close(unsigned short port, const std::string& bytes);

class Socket;

// The same exchange in two steps: the request goes out at once, the reply is read by finish().
// Meanwhile the test can look whether the reply has arrived, without reading it.
class PendingExchange {
 public:
  PendingExchange(unsigned short port, RawRequest request);
  ~PendingExchange();
  PendingExchange(const PendingExchange&) = delete;
  PendingExchange& operator=(const PendingExchange&) = delete;

  bool reply_arrived() const;
  RawReply finish();

 private:
  std::unique_ptr<Socket> socket_;
  RawRequest request_;
};

}  // namespace quarnel::testing
