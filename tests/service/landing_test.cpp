#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnel/build_config.hpp"
#include "service/landing.hpp"

namespace quarnel::service {
namespace {

using Headers = std::vector<http::Header>;

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(LandingTest, BaseUrlFromHeaders) {
  const struct {
    Headers headers;
    std::string url;
  } cases[] = {
      {{{"Host", "127.0.0.1:8775"}}, "http://127.0.0.1:8775"},
      {{{"host", "example.test"}, {"Host", "second.test"}}, "http://example.test"},
      {{{"Host", "internal:8775"},
        {"X-Forwarded-Proto", "https"},
        {"x-forwarded-host", "parts.example.com"}},
       "https://parts.example.com"},
      {{{"X-Forwarded-Host", "a.test, b.test"}}, "http://a.test, b.test"},
      {{{"X-Forwarded-Proto", "https"}}, "https://localhost:9123"},
      {{}, "http://localhost:9123"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(base_url(row.headers, 9123), row.url) << row.url;
  }
}

TEST(LandingTest, FillsTheExamplesAndTheBadge) {
  const auto reply = landing_page({{"Host", "127.0.0.1:8775"}}, KeyConfigured::yes, 8775);
  EXPECT_EQ(reply.status, 200U);
  ASSERT_EQ(reply.headers.size(), 1U);
  EXPECT_EQ(reply.headers[0].name, "Content-Type");
  EXPECT_EQ(reply.headers[0].value, "text/html; charset=utf-8");
  const std::string& page = reply.body;
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_EQ(occurrences(page, "{{"), 0U);
  EXPECT_EQ(occurrences(page, "http://127.0.0.1:8775"), 5U);
  EXPECT_NE(page.find("curl 'http://127.0.0.1:8775/search?keyword=STM32F103&amp;limit=5'"),
            std::string::npos);
  EXPECT_NE(page.find("curl -X POST 'http://127.0.0.1:8775' \\\n"), std::string::npos);
  EXPECT_NE(page.find("claude mcp add --transport http quarnel 'http://127.0.0.1:8775/mcp'"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<span class="status ok">Healthy — API key configured</span>)"),
            std::string::npos);

  const auto without_key = landing_page({}, KeyConfigured::no, 9000);
  EXPECT_NE(
      without_key.body.find(R"(<span class="status err">Error — MOUSER_API_KEY not set</span>)"),
      std::string::npos);
  EXPECT_EQ(occurrences(without_key.body, "curl 'http://localhost:9000/"), 3U);
  EXPECT_EQ(occurrences(without_key.body, "curl -X POST 'http://localhost:9000'"), 1U);
}

TEST(LandingTest, EscapesTheHost) {
  const auto reply = landing_page({{"Host", "<script>x</script>&\"'"}}, KeyConfigured::yes, 8775);
  EXPECT_EQ(reply.body.find("<script>"), std::string::npos);
  EXPECT_EQ(occurrences(reply.body, "http://&lt;script&gt;x&lt;/script&gt;&amp;&quot;&#39;"), 5U);
}

TEST(LandingTest, FontFacesOnlyWithAFontOrigin) {
  EXPECT_EQ(font_faces(""), "");
  const std::string faces = font_faces("https://fonts.example.com");
  EXPECT_EQ(occurrences(faces, "@font-face"), 2U);
  EXPECT_NE(faces.find("url('https://fonts.example.com/fonts/familjen-grotesk/"
                       "familjen-grotesk-latin-600-normal.woff2') format('woff2')"),
            std::string::npos);
  EXPECT_NE(faces.find("url('https://fonts.example.com/fonts/satoshi/satoshi-400-normal.woff2')"),
            std::string::npos);
  EXPECT_EQ(occurrences(faces, "font-display: swap"), 2U);

  const auto page = landing_page({}, KeyConfigured::yes, 8775).body;
  EXPECT_EQ(occurrences(page, "@font-face"), build::font_base_url.empty() ? 0U : 2U);
  EXPECT_NE(page.find("font-family: 'Satoshi', sans-serif"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::service
