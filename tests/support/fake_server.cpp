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
  loop_ = std::thread([this] {
    server_->run(
        [this](http::Request request, http::Respond respond) { answer(request, respond); });
  });
}

FakeServer::~FakeServer() {
  release();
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

void FakeServer::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeServer::release() {
  std::vector<std::pair<http::Request, http::Respond>> held;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
    responder = responder_;
  }
  for (const auto& [request, respond] : held) {
    respond(responder(request));
  }
}

bool FakeServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakeServer::answer(const http::Request& request, const http::Respond& respond) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    arrived_.notify_all();
    if (holding_) {
      held_.emplace_back(request, respond);
      return;
    }
    responder = responder_;
  }
  respond(responder(request));
}

}  // namespace quarnel::testing
