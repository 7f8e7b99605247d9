#include "support/fake_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quarnel::testing {

namespace {

http::Reply default_reply(const http::Request&) {
  return json_reply(200, "{}");
}

}  // namespace

http::Reply json_reply(unsigned status, std::string body) {
  http::Reply reply;
  reply.status = status;
  reply.headers.push_back({"Content-Type", "application/json"});
  reply.body = std::move(body);
  return reply;
}

FakeServer::FakeServer(Responder responder, unsigned short port)
    : responder_(responder ? std::move(responder) : Responder(default_reply)) {
  http::ServerLimits limits;
  limits.io_threads = 1;
  auto server = http::Server::listen("127.0.0.1", port, limits);
  if (!server) {
    std::fprintf(stderr, "FakeServer: cannot listen: %s\n", server.error().c_str());
    std::abort();
  }
  server_ = std::move(*server);
  loop_ = std::thread(
      [this] { server_->run([this](const http::Request& request) { return answer(request); }); });
}

FakeServer::~FakeServer() {
  server_->stop();
  loop_.join();
}

unsigned short FakeServer::port() const {
  return server_->port();
}

std::string FakeServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void FakeServer::respond(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = responder ? std::move(responder) : Responder(default_reply);
}

std::vector<http::Request> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

http::Reply FakeServer::answer(const http::Request& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    responder = responder_;
  }
  return responder(request);
}

}  // namespace quarnel::testing
