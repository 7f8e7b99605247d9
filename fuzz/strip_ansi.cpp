// Removing terminal escape sequences from arbitrary bytes.
//
// An ESC that is not followed by "[" stays, and when a removed sequence comes right after it
// the two can meet a "[" (ESC ESC "[m" "[" leaves ESC "["). So the rule checked is: without
// ESC ESC "[" in the input there is no ESC "[" in the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "check.hpp"

namespace {

using quarnel::fuzz::check;
namespace console = quarnel::console;

bool has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) {
      return false;
    }
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quarnel::fuzz::as_text(data, size);
  const std::string stripped = console::strip_ansi(input);
  check(stripped.size() <= input.size(), "the result is never longer than the input");
  check(is_subsequence(stripped, input), "the result only drops bytes");
  if (!has(input, "\x1b")) {
    check(stripped == input, "text without ESC is unchanged");
  }
  if (!has(input, "\x1b\x1b[")) {
    check(!has(stripped, "\x1b["), "no ESC \"[\" is left");
  }
  // A complete sequence in front is removed whole, whatever follows.
  check(console::strip_ansi("\x1b[1;31m" + std::string(input)) == stripped,
        "a leading sequence goes without a trace");
  // Text without ESC before a complete sequence is kept, and the rest is stripped as before.
  const std::size_t cut = input.find('\x1b');
  const std::string_view plain = input.substr(0, cut);
  check(console::strip_ansi(std::string(plain) + "\x1b[0m" + std::string(input)) ==
            std::string(plain) + stripped,
        "plain text and a sequence before the input change nothing after them");
  return 0;
}
