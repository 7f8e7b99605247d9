#include "app/fake_zarnik.hpp"

#include <cstdlib>
#include <sstream>

namespace quarnel::testing {
namespace {

constexpr const char* call_separator = "--- end of call ---";

std::string script(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  return "#!/bin/sh\n"
         "dir='" +
         d +
         "'\n"
         "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> \"$dir/calls\"; done\n"
         "printf '%s\\n' '" +
         call_separator +
         "' >> \"$dir/calls\"\n"
         "command=\"$3\"\n"
         "if [ -e \"$dir/hang-$command\" ]; then exec sleep 300; fi\n"
         "if [ \"$1 $2 $3\" = 'nimbrel workspace get' ] && [ -e \"$dir/workspace\" ]; then\n"
         "  cat \"$dir/workspace\"\n"
         "fi\n"
         "if [ -e \"$dir/stderr-$command\" ]; then cat \"$dir/stderr-$command\" >&2; fi\n"
         "if [ -e \"$dir/status-$command\" ]; then exit \"$(cat \"$dir/status-$command\")\"; fi\n"
         "exit 0\n";
}

}  // namespace

FakeZarnik::FakeZarnik() {
  write_file(program(), script(dir()));
  std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  set_workspace(R"({"type":"leaf","id":"panel-1"})");
}

std::string FakeZarnik::search_path() const {
  const char* inherited = std::getenv("PATH");
  return dir().string() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
}

void FakeZarnik::set_workspace(const std::string& document) {
  write_file(dir_ / "workspace", document);
}

void FakeZarnik::fail(const std::string& command, int status, const std::string& stderr_text) {
  write_file(dir_ / ("status-" + command), std::to_string(status));
  write_file(dir_ / ("stderr-" + command), stderr_text);
}

void FakeZarnik::hang(const std::string& command) {
  write_file(dir_ / ("hang-" + command), "");
}

std::vector<std::vector<std::string>> FakeZarnik::calls() const {
  std::istringstream log(read_file(dir_ / "calls"));
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> current;
  for (std::string line; std::getline(log, line);) {
    if (line == call_separator) {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

std::string decode_base64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') {
      break;
    }
    const auto value = alphabet.find(c);
    if (value == std::string::npos) {
      return "<not base64>";
    }
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFFU);
    }
  }
  return out;
}

}  // namespace quarnel::testing
