#pragma once
// The console reporters: every "OK:", "WARN:" and "ERROR:" line of the program goes through
// them. A label is coloured only when its stream is a terminal; otherwise the line is written
// plain, with terminal escape sequences removed.
#include <string>
#include <string_view>

namespace quarnel::console {

inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view yellow = "\x1b[33m";
inline constexpr std::string_view red = "\x1b[31m";
inline constexpr std::string_view cyan = "\x1b[36m";
inline constexpr std::string_view dim = "\x1b[2m";
inline constexpr std::string_view bold = "\x1b[1m";
inline constexpr std::string_view reset = "\x1b[0m";

// Whether standard output / standard error is a terminal; decided once per process.
bool stdout_colour();
bool stderr_colour();

void print_ok(std::string_view message);
void print_warn(std::string_view message);
void print_error(std::string_view message);

// A plain line on standard output: as it is on a terminal, with escapes stripped otherwise.
void print_plain(std::string_view line);

// Removes every ESC "[" ... final-letter sequence; other escapes pass through.
std::string strip_ansi(std::string_view text);

}  // namespace quarnel::console
