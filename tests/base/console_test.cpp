#include "base/console.hpp"

#include <gtest/gtest.h>

namespace quarnel::console {
namespace {

TEST(StripAnsi, RemovesOnlyEscBracketSequences) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\x1b[32mgreen\x1b[0m", "green"},
      {"a\x1b[1;31;40mb", "ab"},               // several numeric parameters
      {"\x1b[2m  dim  \x1b[0m!", "  dim  !"},  // keeps the characters around it
      {"x\0337y", "x\0337y"},  // ESC (octal, so that 7 is its own byte) without "[" stays
      {"x\x1b]0;title\x07", "x\x1b]0;title\x07"},  // other escape forms pass through
      {"end\x1b", "end\x1b"},                      // lone ESC at the very end is copied
      {"cut\x1b[123", "cut"},                      // never closed: rest discarded
      {"\x1b[", ""},
      {"\x1b\x1b[0mZ", "\x1bZ"},  // first ESC kept, second starts a sequence
      {"caf\xc3\xa9 \x1b[36mGET\x1b[0m", "caf\xc3\xa9 GET"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_ansi(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace quarnel::console
