#include "app/page/page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace quarnel::app::page {
namespace {

std::string real_template() {
  return testing::read_file(QUARNEL_APP_PAGE_FILE);
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PageTemplate, HoldsOnePlaceholderInsideItsStyleSheet) {
  const std::string page = real_template();
  ASSERT_EQ(count(page, font_faces_placeholder), 1U);
  const auto style = page.find("<style>");
  const auto placeholder = page.find(font_faces_placeholder);
  const auto style_end = page.find("</style>");
  EXPECT_LT(style, placeholder);
  EXPECT_LT(placeholder, style_end);
  EXPECT_EQ(count(page, "@font-face"), 0U);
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

}  // namespace
}  // namespace quarnel::app::page
