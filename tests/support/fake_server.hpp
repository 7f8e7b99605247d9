#pragma once
// An in-test HTTP server on 127.0.0.1 that stands in for a peer (the Mouser API, a backend, a
// webhook). It records every request and answers with a replaceable responder; its request
// loop runs on a background thread. While held, it answers nothing until released, so that a
// test can keep calls in flight as long as it likes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/server.hpp"

namespace quarnel::testing {

class FakeServer {
 public:
  using Responder = std::function<http::Reply(const http::Request&)>;

  // Without a responder every request gets 200 with the JSON body {}. Port 0 takes any free one.
  explicit FakeServer(Responder responder = {}, unsigned short port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  unsigned short port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"

  void respond(Responder responder);
  std::vector<http::Request> requests() const;
  std::size_t request_count() const;
  void clear_requests();

  // From now on requests wait for release(), which answers them all and ends the hold.
  void hold();
  void release();
  // Waits until at least `count` requests have arrived; false when `limit` passed first.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  void answer(const http::Request& request, const http::Respond& respond);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  Responder responder_;
  std::vector<http::Request> requests_;
  bool holding_ = false;
  std::vector<std::pair<http::Request, http::Respond>> held_;
  std::unique_ptr<http::Server> server_;
  std::thread loop_;
};

// A reply with Content-Type application/json.
http::Reply json_reply(unsigned status, std::string body);

}  // namespace quarnel::testing
