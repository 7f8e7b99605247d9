#pragma once
// A server under test with its request loop on a background thread; the handler records on
// which thread it ran.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "http/server.hpp"

namespace quarnel::testing {

class LoopedServer {
 public:
  explicit LoopedServer(const http::Server::ReplyingHandler& handler,
                        http::ServerLimits limits = {})
      : LoopedServer(http::Server::Handler([handler](http::Request request, http::Respond respond) {
                       respond(handler(request));
                     }),
                     limits) {}

  explicit LoopedServer(http::Server::Handler handler, http::ServerLimits limits = {},
                        http::Server::Quick quick = {})
      : handler_(std::move(handler)) {
    auto server = http::Server::listen("127.0.0.1", 0, limits);
    if (!server) {
      ADD_FAILURE() << server.error();
      return;
    }
    server_ = std::move(*server);
    loop_ = std::thread([this, quick = std::move(quick)] {
      loop_id_ = std::this_thread::get_id();
      server_->run(
          [this](http::Request request, http::Respond respond) {
            if (std::this_thread::get_id() != loop_id_) {
              off_loop_calls_++;
            }
            handler_(std::move(request), std::move(respond));
          },
          quick);
      returned_ = true;
    });
  }

  ~LoopedServer() {
    if (server_) {
      server_->stop();
      loop_.join();
    }
  }

  LoopedServer(const LoopedServer&) = delete;
  LoopedServer& operator=(const LoopedServer&) = delete;

  unsigned short port() const { return server_->port(); }
  http::Server& server() { return *server_; }
  bool run_returned() const { return returned_; }
  int off_loop_calls() const { return off_loop_calls_; }

 private:
  http::Server::Handler handler_;
  std::unique_ptr<http::Server> server_;
  std::thread loop_;
  std::thread::id loop_id_;
  std::atomic<int> off_loop_calls_ = 0;
  std::atomic<bool> returned_ = false;
};

}  // namespace quarnel::testing
