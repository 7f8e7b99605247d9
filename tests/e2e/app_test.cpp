// `quarnel app`: start-up lines, the page and icon, the routing table and /shutdown.
#include "app/page/page.hpp"
#include "app_fixture.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::testing {
namespace {

TEST_F(AppTest, StartUpLinesWithTheBackendHealth) {
  backend.respond([](const http::Request&) {
    return json_reply(200, R"({"version": "0.1.8", "ok": true, "cache": {"z": 1, "a": 2}})");
  });
  start();
  EXPECT_EQ(app->out(),
            "OK: Mouser app starting on port " + std::to_string(port) +
                " (backend: " + backend.url() + ")\n" +
                R"(  backend health: {"cache":{"a":2,"z":1},"ok":true,"version":"0.1.8"})" +
                "\n  Press ctrl-c or curl POST /shutdown to stop.\n");
  EXPECT_EQ(app->err(), "");
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/health");
}

// A backend port where nothing listens: a warning at start, then 502 with the failure on every
// route that reaches the backend, and the state untouched.
TEST_F(AppTest, ClosedBackendPort) {
  const ClosedPort closed;
  start({"--no-tab", "--api", closed.url()});
  EXPECT_TRUE(app->err().starts_with("WARN: backend unreachable at " + closed.url() +
                                     ": backend GET failed: "))
      << app->err();
  EXPECT_EQ(app->out().find("backend health"), std::string::npos);

  auto reply = get("/backend-health");
  EXPECT_EQ(reply.status, 502);
  expect_json_headers(reply);
  auto body = body_of(reply);
  EXPECT_EQ(body["backend"], closed.url());
  EXPECT_TRUE(body["error"].get<std::string>().starts_with("backend GET failed: ")) << body;
  EXPECT_EQ(body.size(), 2U);

  for (const char* target : {"/search", "/part"}) {
    reply = post(target, R"({"keyword":"k","partNumber":"p"})");
    EXPECT_EQ(reply.status, 502) << target;
    expect_json_headers(reply);
    body = body_of(reply);
    EXPECT_EQ(body.size(), 1U);
    EXPECT_TRUE(body["error"].get<std::string>().starts_with("backend POST failed: ")) << body;
  }
  EXPECT_EQ(body_of(get("/state"))["last_query"], nullptr);
}

TEST_F(AppTest, BackendFromEnvironmentAndDefault) {
  start({"--no-tab"}, {{"MOUSER_API", backend.url() + "/via-env"}});
  EXPECT_EQ(body_of(get("/state"))["backend"], backend.url() + "/via-env");
  ASSERT_EQ(post("/shutdown").status, 200);
  ASSERT_EQ(app->wait_exit(), 0);

  start({"--no-tab", "--api", ""});
  EXPECT_EQ(body_of(get("/state"))["backend"], "http://127.0.0.1:8775");
}

TEST_F(AppTest, ServesThePageAndTheIcon) {
  start();
  for (const char* target : {"/", "/index.html", "/?tab=1"}) {
    const auto page = get(target);
    EXPECT_EQ(page.status, 200) << target;
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Cache-Control"), "no-cache");
    EXPECT_NE(page.body.find("<title>Mouser Search</title>"), std::string::npos);
  }
  const auto icon = get("/favicon.svg");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(icon.header("Cache-Control"), "max-age=86400");
  EXPECT_EQ(icon.body, read_file(QUARNEL_APP_FAVICON_FILE));
}

TEST_F(AppTest, ServesThePageFilesForRevalidation) {
  start();
  const std::string dir = QUARNEL_APP_PAGE_DIR;
  struct Case {
    std::string target;
    std::string content_type;
    std::string body;
  };
  const std::string html = "text/html; charset=utf-8";
  const std::string javascript = "text/javascript; charset=utf-8";
  const std::vector<Case> cases = {
      {"/", html, read_file(dir + "/index.html")},
      {"/index.html?x=1", html, read_file(dir + "/index.html")},
      {"/style.css", "text/css; charset=utf-8",
       app::page::render_page(read_file(dir + "/style.css"), build::font_base_url)},
      {"/app.js", javascript, read_file(dir + "/app.js")},
      {"/bom.js", javascript, read_file(dir + "/bom.js")},
      {"/bom_read.mjs", javascript, read_file(dir + "/bom_read.mjs")},
      {"/bom_export.mjs", javascript, read_file(dir + "/bom_export.mjs")},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), c.content_type) << c.target;
    EXPECT_EQ(reply.header("Cache-Control"), "no-cache") << c.target;
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    const std::string tag = reply.header("ETag");
    EXPECT_EQ(tag, app::page::entity_tag(c.body)) << c.target;

    // The browser's next load asks with the tag and gets no body while the file is the same.
    const auto again = request_with("GET", c.target, {{"If-None-Match", "W/" + tag}});
    EXPECT_EQ(again.status, 304) << c.target;
    EXPECT_EQ(again.body, "") << c.target;
    EXPECT_EQ(again.header("ETag"), tag) << c.target;
    EXPECT_EQ(again.header("Cache-Control"), "no-cache") << c.target;

    const auto changed = request_with("GET", c.target, {{"If-None-Match", "\"0123456789abcdef\""}});
    EXPECT_EQ(changed.status, 200) << c.target;
    EXPECT_EQ(changed.body, c.body) << c.target;
  }
  for (const char* target : {"/bom.js/", "/style.css.map", "/lib/bom.js", "/BOM.JS", "/page.cpp"}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
}

TEST_F(AppTest, UnknownEndpointsNameMethodAndPath) {
  start();
  struct Case {
    std::string method;
    std::string target;
    std::string named;  // the method and path in the message
  };
  const std::vector<Case> cases = {
      {"GET", "/state/", "GET /state/"},
      {"GET", "/nope?x=1", "GET /nope"},
      {"GET", "/search", "GET /search"},
      {"GET", "/shutdown", "GET /shutdown"},
      {"GET", "/INDEX.html", "GET /INDEX.html"},
      {"POST", "/state", "POST /state"},
      {"POST", "/", "POST /"},
      {"PUT", "/console", "PUT /console"},
      {"DELETE", "/state", "DELETE /state"},
      {"OPTIONS", "/search", "OPTIONS /search"},
      {"PATCH", "/part", "PATCH /part"},
      {"GET", "/bom", "GET /bom"},
      {"POST", "/bom.js", "POST /bom.js"},
      {"TRACE", "/", "TRACE /"},
      {"BREW", "/pot?milk=1", "BREW /pot"},
  };
  for (const auto& c : cases) {
    const auto reply = request(c.method, c.target);
    EXPECT_EQ(reply.status, 404) << c.method << " " << c.target;
    expect_json_headers(reply);
    EXPECT_EQ(body_of(reply), Json({{"error", "unknown endpoint: " + c.named}}));
  }
  // A HEAD reply carries no body, but it is the 404 all the same.
  const auto head = request("HEAD", "/");
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(head.header("Content-Type"), "application/json");
  EXPECT_EQ(get("/state").status, 200) << "the app must still be serving";
}

TEST_F(AppTest, StateIgnoresTheQueryString) {
  start();
  for (const char* target : {"/state", "/state?x=1"}) {
    const auto reply = get(target);
    EXPECT_EQ(reply.status, 200);
    expect_json_headers(reply);
    EXPECT_EQ(reply.body, R"({"backend":")" + backend.url() +
                              R"(","dev":false,"last_query":null,"last_results":null})");
  }
}

TEST_F(AppTest, BackendHealthPassesTheAnswerOnWhateverItsStatus) {
  backend.respond([](const http::Request&) {
    return json_reply(500, R"({"ok":false,"error":"MOUSER_API_KEY not set","cache_max":200})");
  });
  start();
  backend.clear_requests();
  const auto reply = get("/backend-health?live=true");
  EXPECT_EQ(reply.status, 200);
  expect_json_headers(reply);
  EXPECT_EQ(reply.body, R"({"cache_max":200,"error":"MOUSER_API_KEY not set","ok":false})");
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/health") << "the app's query must not reach the backend";
}

TEST_F(AppTest, BackendHealthThatIsNotJsonIs502) {
  backend.respond([](const http::Request&) { return json_reply(200, "<html>oops</html>"); });
  start();
  const auto reply = get("/backend-health");
  EXPECT_EQ(reply.status, 502);
  const auto body = body_of(reply);
  EXPECT_TRUE(body["error"].get<std::string>().starts_with(
      "backend JSON parse failed: Failed to read JSON: "))
      << body;
}

TEST_F(AppTest, TrailingSlashBackendGivesADoubleSlashHealthUrl) {
  start({"--no-tab", "--api", backend.url() + "/"});
  backend.clear_requests();
  get("/backend-health");
  post("/part", R"({"partNumber":"X"})");
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].target, "//health");
  EXPECT_EQ(requests[1].target, "/");
}

TEST_F(AppTest, ShutdownWithoutTabAnswersPrintsAndExitsZero) {
  start();
  const auto reply = post("/shutdown", "ignored, not JSON");
  EXPECT_EQ(reply.status, 200);
  expect_json_headers(reply);
  EXPECT_EQ(reply.body, R"({"ok":true,"shutdown":true})");
  EXPECT_EQ(app->wait_exit(), 0);
  EXPECT_TRUE(app->out().ends_with("OK: shutdown requested, exiting\n")) << app->out();
  EXPECT_TRUE(zarnik.calls().empty());
}

// A client that asks for the shutdown and leaves before the answer: the request still ends the
// app, whose answer then finds nobody.
TEST_F(AppTest, ShutdownFromAClientThatLeavesAtOnce) {
  start();
  send_and_close(port,
                 "POST /shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(app->wait_exit(), 0) << app->err();
  EXPECT_TRUE(app->out().ends_with("OK: shutdown requested, exiting\n")) << app->out();
  EXPECT_EQ(app->err(), "");
}

TEST_F(AppTest, PortInUseIsABindError) {
  start();
  const auto second = run_quarnel({"app", "--port", std::to_string(port), "--api", backend.url()},
                                  {{"PATH", zarnik.search_path()}});
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "OK: Mouser app starting on port " + std::to_string(port) +
                            " (backend: " + backend.url() + ")\n");
  // One line: the address, then the system's reason.
  const std::string prefix = "ERROR: bind 127.0.0.1:" + std::to_string(port) + ": ";
  EXPECT_TRUE(second.err.starts_with(prefix) && second.err.size() > prefix.size() + 1 &&
              second.err.find('\n') == second.err.size() - 1)
      << second.err;
  EXPECT_TRUE(zarnik.calls().empty());
}

}  // namespace
}  // namespace quarnel::testing
