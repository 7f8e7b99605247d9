#include "base/console.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace quarnel::console {
namespace {

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One formatted write while the stream's lock is held, so lines never interleave.
void write_line(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

void report(std::FILE* stream, bool colour, std::string_view colour_code, std::string_view label,
            std::string_view message) {
  std::string line;
  if (colour) {
    line.append(colour_code).append(bold).append(label).append(reset).append(" ").append(message);
  } else {
    line.append(label).append(" ").append(strip_ansi(message));
  }
  line += '\n';
  write_line(stream, line);
}

}  // namespace

bool stdout_colour() {
  static const bool colour = is_terminal(STDOUT_FILENO);
  return colour;
}

bool stderr_colour() {
  static const bool colour = is_terminal(STDERR_FILENO);
  return colour;
}

void print_ok(std::string_view message) {
  report(stdout, stdout_colour(), green, "OK:", message);
}

void print_warn(std::string_view message) {
  report(stderr, stderr_colour(), yellow, "WARN:", message);
}

void print_error(std::string_view message) {
  report(stderr, stderr_colour(), red, "ERROR:", message);
}

void print_plain(std::string_view line) {
  std::string out = stdout_colour() ? std::string(line) : strip_ansi(line);
  out += '\n';
  write_line(stdout, out);
}

std::string strip_ansi(std::string_view text) {
  // Works on bytes: ESC, "[" and the ASCII letters never occur inside a multi-byte UTF-8
  // sequence, so this equals the character-wise rule.
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out += c;
      ++i;
      continue;
    }
    i += 2;
    while (i < text.size() && !is_ascii_letter(text[i])) {
      ++i;
    }
    if (i < text.size()) {
      ++i;
    }
  }
  return out;
}

}  // namespace quarnel::console
