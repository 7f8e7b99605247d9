#pragma once
// What every fuzzer shares: a broken invariant ends the run loudly, so libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quarnel::fuzz {

inline void check(bool holds, const char* invariant) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
  }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  // libFuzzer hands over bytes; every surface under test reads text.
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quarnel::fuzz
