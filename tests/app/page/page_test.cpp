#include "app/page/page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace quarnel::app::page {
namespace {

std::string real_template() {
  return testing::read_file(QUARNEL_APP_STYLE_FILE);
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PageTemplate, HoldsOnePlaceholderInsideItsStyleSheet) {
  const std::string sheet = real_template();
  ASSERT_EQ(count(sheet, font_faces_placeholder), 1U);
  // Font faces must come before every other rule, so the placeholder opens the sheet.
  EXPECT_TRUE(sheet.starts_with(font_faces_placeholder));
  EXPECT_EQ(count(sheet, "@font-face"), 0U);

  const std::string markup = testing::read_file(QUARNEL_APP_PAGE_FILE);
  EXPECT_EQ(count(markup, font_faces_placeholder), 0U);
  EXPECT_EQ(count(markup, "<style"), 0U);
  EXPECT_EQ(count(markup, "<link rel=\"stylesheet\" href=\"style.css\">"), 1U);
}

TEST(RenderPage, WithoutFontOriginLeavesNoFontFaceAndOnlyGenericFallbacks) {
  const std::string page = real_template();
  const std::string rendered = render_page(page, "");
  EXPECT_EQ(count(rendered, "@font-face"), 0U);
  EXPECT_EQ(count(rendered, "{{"), 0U);
  EXPECT_EQ(rendered.size(), page.size() - font_faces_placeholder.size());
  EXPECT_NE(rendered.find("'Satoshi', sans-serif"), std::string::npos);
  EXPECT_NE(rendered.find("'Familjen Grotesk', sans-serif"), std::string::npos);
  EXPECT_NE(rendered.find("'JetBrains Mono', monospace"), std::string::npos);
}

TEST(RenderPage, WithFontOriginDeclaresEveryFaceWithSwap) {
  const std::string rendered = render_page(real_template(), "https://fonts.example.test");
  EXPECT_EQ(count(rendered, "@font-face"), 5U);
  EXPECT_EQ(count(rendered, "font-display: swap"), 5U);
  EXPECT_EQ(count(rendered, font_faces_placeholder), 0U);
  EXPECT_EQ(count(rendered, "JetBrains Mono'; font-style"), 0U);  // the mono family is local only
}

TEST(FontFaces, GroteskSemiboldFallsBackToItsMediumFile) {
  const std::string css = font_faces("https://f.example.test");
  const std::string expected =
      "@font-face { font-family: 'Familjen Grotesk'; font-style: normal; font-weight: 600; "
      "font-display: swap; src: "
      "url(\"https://f.example.test/fonts/familjen-grotesk/"
      "familjen-grotesk-latin-600-normal.woff2\") "
      "format(\"woff2\"), "
      "url(\"https://f.example.test/fonts/familjen-grotesk/"
      "familjen-grotesk-latin-500-normal.woff2\") "
      "format(\"woff2\"); }\n";
  EXPECT_EQ(css.substr(0, expected.size()), expected);
}

TEST(FontFaces, WeightsAndFilesAsPublished) {
  const std::string css = font_faces("https://f.example.test");
  const struct {
    std::string_view family_and_weight;
    std::string_view file;
  } cases[] = {
      {"'Familjen Grotesk'; font-style: normal; font-weight: 500;",
       "/fonts/familjen-grotesk/familjen-grotesk-latin-500-normal.woff2"},
      {"'Satoshi'; font-style: normal; font-weight: 400;",
       "/fonts/satoshi/satoshi-400-normal.woff2"},
      {"'Satoshi'; font-style: normal; font-weight: 500;",
       "/fonts/satoshi/satoshi-500-normal.woff2"},
      {"'Satoshi'; font-style: normal; font-weight: 600 900;",
       "/fonts/satoshi/satoshi-700-normal.woff2"},
  };
  for (const auto& c : cases) {
    const auto rule = css.find(c.family_and_weight);
    ASSERT_NE(rule, std::string::npos) << c.family_and_weight;
    const auto rule_end = css.find('}', rule);
    const std::string body = css.substr(rule, rule_end - rule);
    EXPECT_NE(body.find("url(\"https://f.example.test" + std::string(c.file) + "\")"),
              std::string::npos)
        << body;
    EXPECT_EQ(count(body, "url("), 1U) << body;
  }
}

TEST(FontFaces, OriginIsTakenSafely) {
  // A trailing slash would double the one every path starts with.
  EXPECT_NE(font_faces("https://f.example.test/").find("\"https://f.example.test/fonts/"),
            std::string::npos);
  EXPECT_EQ(font_faces("https://f.example.test/").find("test//fonts"), std::string::npos);

  // Nothing in the origin can end the url() string or the style element.
  const std::string hostile = font_faces("https://x\"); } </style><script>alert(1)</script>");
  EXPECT_EQ(hostile.find("</style"), std::string::npos);
  EXPECT_EQ(hostile.find("<script"), std::string::npos);
  EXPECT_NE(hostile.find("x\\\")"), std::string::npos);
}

TEST(RenderPage, TemplateWithoutPlaceholderIsServedUnchanged) {
  EXPECT_EQ(render_page("<p>plain</p>", "https://f.example.test"), "<p>plain</p>");
  EXPECT_EQ(render_page("", ""), "");
}

TEST(EntityTag, IsAQuotedDigestPrefixThatFollowsTheBytes) {
  // The first 8 bytes of SHA-256("abc").
  EXPECT_EQ(entity_tag("abc"), "\"ba7816bf8f01cfea\"");
  EXPECT_EQ(entity_tag(""), "\"e3b0c44298fc1c14\"");
  EXPECT_NE(entity_tag("body { color: red; }"), entity_tag("body { color: red;  }"));
}

TEST(EntityTag, IfNoneMatchNamesTheTag) {
  const std::string tag = "\"ba7816bf8f01cfea\"";
  const struct {
    std::string_view header;
    bool matches;
  } cases[] = {
      {"\"ba7816bf8f01cfea\"", true},
      {"W/\"ba7816bf8f01cfea\"", true},
      {"*", true},
      {"\"0000\", \"ba7816bf8f01cfea\"", true},
      {"\"0000\",\t\"ba7816bf8f01cfea\" ", true},
      {"", false},
      {"\"0000\"", false},
      {"ba7816bf8f01cfea", false},       // a tag is quoted
      {"\"ba7816bf8f01cfea\"x", false},  // nothing after the closing quote
      {"\"BA7816BF8F01CFEA\"", false},   // compared byte for byte
      {",,, ,", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tag_matches(c.header, tag), c.matches) << c.header;
  }
  EXPECT_FALSE(tag_matches("*", "")) << "no tag, nothing to match";
}

}  // namespace
}  // namespace quarnel::app::page
