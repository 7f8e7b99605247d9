// The request loop and HTTP framing of the server, spoken to over real loopback sockets.
#include "http/server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/client.hpp"
#include "looped_server.hpp"
#include "raw_socket.hpp"
#include "support/fake_server.hpp"

namespace quarnel::http {
namespace {

using testing::LoopedServer;
using testing::RawReply;
using testing::RawSocket;
using namespace std::chrono_literals;

// Answers every request with "METHOD TARGET|BODY" so tests see exactly what the loop got.
Reply echo(const Request& request) {
  Reply reply;
  reply.headers.push_back({"Content-Type", "text/plain"});
  reply.body = request.method + " " + request.target + "|" + request.body;
  return reply;
}

std::string get(std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra) + "\r\n";
}

TEST(HttpServer, RequestsReachTheLoopInOrderWithTheirParts) {
  std::mutex mutex;
  std::vector<Request> seen;
  LoopedServer server([&](const Request& request) {
    std::lock_guard lock(mutex);
    seen.push_back(request);
    return echo(request);
  });
  const auto base = "http://127.0.0.1:" + std::to_string(server.port());

  const auto first = fetch({.method = "GET", .url = base + "/search?keyword=a%20b&limit=5"});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "GET /search?keyword=a%20b&limit=5|");

  const auto second = fetch({.method = "POST",
                             .url = base + "/",
                             .headers = {{"Content-Type", "application/json"}, {"X-Trace", "7"}},
                             .body = std::string(R"({"action":"health"})")});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->body, R"(POST /|{"action":"health"})");

  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].target, "/search?keyword=a%20b&limit=5");
  ASSERT_NE(seen[1].header("content-type"), nullptr);
  EXPECT_EQ(*seen[1].header("CONTENT-TYPE"), "application/json");
  ASSERT_NE(seen[1].header("x-trace"), nullptr);
  EXPECT_EQ(*seen[1].header("x-trace"), "7");
  EXPECT_EQ(seen[1].header("X-Missing"), nullptr);
  EXPECT_EQ(server.off_loop_calls(), 0);
}

TEST(HttpServer, MethodsArePassedAsSent) {
  LoopedServer server(echo);
  for (const std::string method : {"FOO", "PURGE", "PATCH", "DELETE", "OPTIONS", "get"}) {
    RawSocket socket(server.port());
    ASSERT_TRUE(socket.send(method + " /thing HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << method;
    EXPECT_EQ(reply->body, method + " /thing|");
  }
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  LoopedServer server([](const Request& request) {
    if (request.target == "/slow") {
      std::this_thread::sleep_for(50ms);  // a later, quicker request must still wait its turn
    }
    return echo(request);
  });
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(
      get("/slow") + "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc" + get("/c")));
  for (const std::string expected : {"GET /slow|", "POST /b|abc", "GET /c|"}) {
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << expected;
    EXPECT_EQ(reply->body, expected);
  }
}

TEST(HttpServer, AddsDateServerAndLengthAfterTheReplyHeadersInTheirOrder) {
  LoopedServer server([](const Request&) {
    Reply reply;
    reply.status = 201;
    reply.headers = {{"Content-Type", "application/json"},
                     {"Access-Control-Allow-Origin", "*"},
                     {"X-Second", "2"},
                     {"X-First", "1"}};
    reply.body = "{}";
    return reply;
  });
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(get("/")));
  const auto reply = socket.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 201U);
  ASSERT_GE(reply->headers.size(), 7U);
  EXPECT_EQ(reply->headers[0].name, "Content-Type");
  EXPECT_EQ(reply->headers[1].name, "Access-Control-Allow-Origin");
  EXPECT_EQ(reply->headers[2].name, "X-Second");
  EXPECT_EQ(reply->headers[3].name, "X-First");
  ASSERT_NE(reply->header("Server"), nullptr);
  EXPECT_EQ(*reply->header("Server"), "quarnel");
  ASSERT_NE(reply->header("Date"), nullptr);
  EXPECT_TRUE(reply->header("Date")->ends_with(" GMT"));
  ASSERT_NE(reply->header("Content-Length"), nullptr);
  EXPECT_EQ(*reply->header("Content-Length"), "2");
  EXPECT_EQ(reply->body, "{}");
}

TEST(HttpServer, HeadAnd204RepliesCarryNoBody) {
  LoopedServer server([](const Request& request) {
    Reply reply;
    reply.status = request.target == "/empty" ? 204 : 404;
    reply.headers.push_back({"Content-Type", "application/json"});
    reply.body = R"({"error":"unknown endpoint"})";
    return reply;
  });
  RawSocket socket(server.port());

  ASSERT_TRUE(socket.send("HEAD /x HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto head = socket.read_reply(/*head=*/true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 404U);
  // The length the GET would have had, and no body bytes after the head.
  ASSERT_NE(head->header("Content-Length"), nullptr);
  EXPECT_EQ(*head->header("Content-Length"), "28");

  ASSERT_TRUE(socket.send("OPTIONS /empty HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto empty = socket.read_reply();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->status, 204U);
  EXPECT_EQ(empty->header("Content-Length"), nullptr);

  // Had either reply carried body bytes, they would be read here as the next status line.
  ASSERT_TRUE(socket.send(get("/after")));
  const auto after = socket.read_reply();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 404U);
  EXPECT_EQ(after->body, R"({"error":"unknown endpoint"})");
}

TEST(HttpServer, ExpectContinueGetsTheInterimReplyBeforeTheBody) {
  LoopedServer server(echo);
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(
      "POST /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  const auto interim = socket.read_reply();
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->status, 100U);
  ASSERT_TRUE(socket.send("hello"));
  const auto final_reply = socket.read_reply();
  ASSERT_TRUE(final_reply.has_value());
  EXPECT_EQ(final_reply->status, 200U);
  EXPECT_EQ(final_reply->body, "POST /up|hello");
}

struct UploadCase {
  const char* name;
  std::vector<std::string> pieces;  // sent one after another
  bool refused;
};

TEST(HttpServer, BodiesOverTheLimitAreRefusedBeforeTheHandlerSeesThem) {
  std::atomic<int> calls = 0;
  ServerLimits limits;
  limits.max_body_bytes = 1000;
  LoopedServer server(
      [&](const Request& request) {
        calls++;
        return echo(request);
      },
      limits);
  const std::string chunk = "190\r\n" + std::string(400, 'z') + "\r\n";  // 400 bytes a chunk
  const std::vector<UploadCase> cases = {
      {"body at the limit",
       {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'a')},
       false},
      {"announced one byte over, refused before the body is sent",
       {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n"},
       true},
      {"announced with Expect: no interim reply, straight to the refusal",
       {"POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n"},
       true},
      {"chunked, cut off once it crosses the limit",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, chunk, chunk},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = calls;
    RawSocket socket(server.port());
    for (const auto& piece : c.pieces) {
      ASSERT_TRUE(socket.send(piece));
    }
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value());
    if (!c.refused) {
      EXPECT_EQ(reply->status, 200U);
      EXPECT_EQ(reply->body.size(), std::string("POST /|").size() + 1000);
      continue;
    }
    EXPECT_EQ(reply->status, 413U);
    ASSERT_NE(reply->header("Content-Type"), nullptr);
    EXPECT_EQ(*reply->header("Content-Type"), "application/json");
    EXPECT_EQ(reply->body, R"({"error":"request body too large"})");
    EXPECT_TRUE(socket.wait_closed());
    EXPECT_EQ(calls, before);
  }
}

TEST(HttpServer, ChunkedBodyWithinTheLimitArrivesWhole) {
  LoopedServer server(echo);
  RawSocket socket(server.port());
  ASSERT_TRUE(
      socket.send("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                  "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  const auto reply = socket.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "POST /c|abcde");
}

TEST(HttpServer, TheDefaultLimitIsOneMebibyte) {
  LoopedServer server([](const Request& request) {
    Reply reply;
    reply.body = std::to_string(request.body.size());
    return reply;
  });
  const auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  const auto at_limit = fetch({.method = "POST", .url = url, .body = std::string(1 << 20, 'x')});
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().description;
  EXPECT_EQ(at_limit->status, 200);
  EXPECT_EQ(at_limit->body, "1048576");
  const auto over = fetch({.method = "POST", .url = url, .body = std::string((1 << 20) + 1, 'x')});
  ASSERT_TRUE(over.has_value()) << over.error().description;
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, R"({"error":"request body too large"})");
}

TEST(HttpServer, SafetyNetsKeepAFaultyHandlerFromBreakingTheConnection) {
  LoopedServer server([](const Request& request) -> Reply {
    Reply reply;
    reply.body = "fine";
    if (request.target == "/throws") {
      throw std::runtime_error("handler bug");
    }
    if (request.target == "/status-99") {
      reply.status = 99;
    } else if (request.target == "/status-1000") {
      reply.status = 1000;
    } else if (request.target == "/headers") {
      reply.headers = {{"X-Good", "kept"},
                       {"Bad Name", "dropped"},
                       {"", "dropped"},
                       {"X-Split", "a\r\nX-Injected: yes"},
                       {"X-Nul", std::string("a\0b", 3)},
                       {"Content-Length", "999"},
                       {"Transfer-Encoding", "chunked"}};
    } else if (request.target == "/close") {
      reply.headers = {{"Connection", "close"}};
    }
    return reply;
  });
  RawSocket socket(server.port());
  const struct {
    const char* target;
    unsigned status;
    std::string body;
  } cases[] = {{"/throws", 500, R"({"error":"internal error"})"},
               {"/status-99", 500, "fine"},
               {"/status-1000", 500, "fine"},
               {"/headers", 200, "fine"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(socket.send(get(c.target))) << c.target;
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    EXPECT_EQ(reply->body, c.body) << c.target;
    if (std::string_view(c.target) == "/headers") {
      std::vector<std::string> names;
      for (const auto& header : reply->headers) {
        names.push_back(header.name);
      }
      EXPECT_EQ(names, (std::vector<std::string>{"X-Good", "Date", "Server", "Content-Length"}));
      EXPECT_EQ(*reply->header("Content-Length"), "4");
    }
  }
  // A handler's own "Connection: close" ends a connection that would have stayed open.
  ASSERT_TRUE(socket.send(get("/close")));
  const auto closing = socket.read_reply();
  ASSERT_TRUE(closing.has_value());
  ASSERT_NE(closing->header("Connection"), nullptr);
  EXPECT_EQ(*closing->header("Connection"), "close");
  EXPECT_TRUE(socket.wait_closed());
}

TEST(HttpServer, AReplyGivenLaterFromAnotherThreadHoldsUpNoOtherConnection) {
  std::mutex mutex;
  std::vector<Respond> waiting;
  LoopedServer server(Server::Handler([&](Request request, Respond respond) {
    if (request.target == "/later") {
      std::lock_guard lock(mutex);
      waiting.push_back(std::move(respond));
      return;
    }
    respond(echo(request));
  }));
  RawSocket held(server.port());
  ASSERT_TRUE(held.send(get("/later")));
  RawSocket other(server.port());
  ASSERT_TRUE(other.send(get("/now")));
  const auto now = other.read_reply();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->body, "GET /now|");
  EXPECT_TRUE(held.quiet_for(100ms));

  std::thread([&] {
    std::lock_guard lock(mutex);
    ASSERT_EQ(waiting.size(), 1U);
    Reply first;
    first.body = "first";
    waiting[0](first);
    Reply second;
    second.body = "second";
    waiting[0](second);  // a second answer to one request is dropped
  }).join();
  const auto later = held.read_reply();
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->body, "first");
  ASSERT_TRUE(held.send(get("/next")));
  const auto next = held.read_reply();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->body, "GET /next|");
}

TEST(HttpServer, PostedTasksAndTimersRunOnTheLoopInOrder) {
  std::mutex mutex;
  std::vector<std::string> ran;
  std::thread::id loop_thread;
  std::atomic<bool> off_loop = false;
  LoopedServer server(Server::Handler([&](Request request, Respond respond) {
    loop_thread = std::this_thread::get_id();
    respond(echo(request));
  }));
  ASSERT_TRUE(fetch({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"}));
  const auto note = [&](std::string what) {
    return [&, what] {
      off_loop = off_loop || std::this_thread::get_id() != loop_thread;
      std::lock_guard lock(mutex);
      ran.push_back(what);
    };
  };
  server.server().post_after(50ms, note("timer"));
  std::thread([&] {
    server.server().post(note("first"));
    server.server().post(note("second"));
  }).join();
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (ran.size() == 3) {
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "timer"}));
  EXPECT_FALSE(off_loop);
}

TEST(HttpServer, AQuickAnswerComesFromTheIoThreadsAndTheRestGoesToTheLoop) {
  std::atomic<int> loop_calls = 0;
  LoopedServer server(Server::Handler([&](Request request, Respond respond) {
                        loop_calls++;
                        respond(echo(request));
                      }),
                      {}, [](const Request& request) -> std::optional<Reply> {
                        if (request.target != "/quick") {
                          return std::nullopt;
                        }
                        Reply reply;
                        reply.body = "quick";
                        return reply;
                      });
  RawSocket socket(server.port());
  // run() takes the handlers: once one request came back through the loop, both are in place.
  ASSERT_TRUE(socket.send(get("/first")));
  ASSERT_TRUE(socket.read_reply().has_value());
  ASSERT_TRUE(socket.send(get("/quick") + get("/slow") + get("/quick")));
  for (const std::string expected : {"quick", "GET /slow|", "quick"}) {
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << expected;
    EXPECT_EQ(reply->body, expected);
  }
  EXPECT_EQ(loop_calls, 2);
}

TEST(HttpServer, MalformedRequestsGet400AndTheConnectionCloses) {
  std::atomic<int> calls = 0;
  LoopedServer server([&](const Request& request) {
    calls++;
    return echo(request);
  });
  const std::vector<std::string> cases = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
      std::string("\x00\x01\x02\xff\r\n\r\n", 8),
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const auto& bytes : cases) {
    RawSocket socket(server.port());
    ASSERT_TRUE(socket.send(bytes));
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << bytes;
    EXPECT_EQ(reply->status, 400U) << bytes;
    EXPECT_EQ(reply->body, R"({"error":"bad request"})");
    EXPECT_TRUE(socket.wait_closed()) << bytes;
  }
  EXPECT_EQ(calls, 0);
}

TEST(HttpServer, OversizedHeaderIsRefusedAndTheConnectionCloses) {
  LoopedServer server(echo);
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(get("/", "X-Big: " + std::string(70'000, 'b') + "\r\n")));
  const auto reply = socket.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 431U);
  EXPECT_TRUE(socket.wait_closed());
}

TEST(HttpServer, SurvivesRandomBytesAndKeepsAnswering) {
  LoopedServer server(echo);
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return state >> 24;
  };
  for (int round = 0; round < 60; ++round) {
    std::string bytes = round % 2 == 0 ? "GET / HTTP/1.1\r\n" : "";
    const auto size = 1 + next() % 200;
    for (std::uint32_t i = 0; i < size; ++i) {
      bytes += static_cast<char>(next());
    }
    bytes += "\r\n\r\n";
    RawSocket socket(server.port());
    ASSERT_TRUE(socket.connected());
    socket.send(bytes);
    socket.close();
  }
  RawSocket socket(server.port());
  ASSERT_TRUE(socket.send(get("/still")));
  const auto reply = socket.read_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "GET /still|");
}

struct KeepAliveCase {
  const char* name;
  std::string request;
  bool stays_open;
};

TEST(HttpServer, KeepAliveFollowsTheVersionAndConnectionHeader) {
  LoopedServer server(echo);
  const std::vector<KeepAliveCase> cases = {
      {"1.1 default", get("/"), true},
      {"1.1 close", get("/", "Connection: close\r\n"), false},
      {"1.0 without Host", "GET /old HTTP/1.0\r\n\r\n", false},
      {"1.0 keep-alive", "GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    RawSocket socket(server.port());
    ASSERT_TRUE(socket.send(c.request));
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.has_value()) << c.name;
    EXPECT_EQ(reply->status, 200U) << c.name;
    if (c.stays_open) {
      ASSERT_TRUE(socket.send(get("/again"))) << c.name;
      const auto again = socket.read_reply();
      ASSERT_TRUE(again.has_value()) << c.name;
      EXPECT_EQ(again->body, "GET /again|");
    } else {
      ASSERT_NE(reply->header("Connection"), nullptr) << c.name;
      EXPECT_EQ(*reply->header("Connection"), "close");
      EXPECT_TRUE(socket.wait_closed()) << c.name;
    }
  }
}

TEST(FakeServer, RecordsRequestsAndAnswersWithItsResponder) {
  testing::FakeServer fake;
  const auto plain = fetch({.url = fake.url() + "/health"});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "{}");

  fake.respond([](const Request& request) {
    return testing::json_reply(429, R"({"seen":")" + request.target + R"("})");
  });
  const auto custom = fetch({.method = "POST", .url = fake.url() + "/x", .body = "hi"});
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ(custom->status, 429);
  EXPECT_EQ(custom->body, R"({"seen":"/x"})");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].body, "hi");
  fake.clear_requests();
  EXPECT_EQ(fake.request_count(), 0U);
  EXPECT_EQ(fake.url(), "http://127.0.0.1:" + std::to_string(fake.port()));
}

}  // namespace
}  // namespace quarnel::http
