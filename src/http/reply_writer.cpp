#include "http/reply_writer.hpp"

#include <algorithm>
#include <array>
#include <boost/beast/http/status.hpp>
#include <cstdio>
#include <ctime>

namespace quarnel::http::detail {
namespace {

namespace bhttp = boost::beast::http;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) {
    return false;
  }
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool valid_header(const Header& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char)) {
    return false;
  }
  return std::ranges::none_of(header.value,
                              [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string_view trim_blanks(std::string_view piece) {
  while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) {
    piece.remove_prefix(1);
  }
  while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) {
    piece.remove_suffix(1);
  }
  return piece;
}

// IMF-fixdate, built by hand so that no locale can change the names.
std::string http_date() {
  static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 64> text{};
  const int n = std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              days.at(static_cast<std::size_t>(utc.tm_wday % 7)), utc.tm_mday,
                              months.at(static_cast<std::size_t>(utc.tm_mon % 12)),
                              utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string reason_phrase(unsigned status) {
  const auto known = bhttp::int_to_status(status);
  if (known == bhttp::status::unknown) {
    return {};
  }
  return std::string(bhttp::obsolete_reason(known));
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (iequals(trim_blanks(value.substr(0, comma)), token)) {
      return true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    value.remove_prefix(comma + 1);
  }
  return false;
}

Serialized serialize(const Reply& reply, const Exchange& exchange) {
  const unsigned status = (reply.status >= 200 && reply.status <= 999) ? reply.status : 500;
  const bool no_body = status == 204 || status == 304;
  bool keep_alive = exchange.keep_alive && !reply.last;
  bool has_date = false;
  bool has_server = false;

  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& header : reply.headers) {
    if (!valid_header(header) || iequals(header.name, "Content-Length") ||
        iequals(header.name, "Transfer-Encoding")) {
      continue;
    }
    if (iequals(header.name, "Connection")) {
      keep_alive = keep_alive && !has_token(header.value, "close");
      continue;
    }
    has_date = has_date || iequals(header.name, "Date");
    has_server = has_server || iequals(header.name, "Server");
    out += header.name + ": " + header.value + "\r\n";
  }
  if (!has_date) {
    out += "Date: " + http_date() + "\r\n";
  }
  if (!has_server) {
    out += "Server: quarnel\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (exchange.http10) {
    out += "Connection: keep-alive\r\n";
  }
  if (!no_body) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  out += "\r\n";
  if (!no_body && !exchange.head) {
    out += reply.body;
  }
  return {std::move(out), keep_alive};
}

Reply json_error(unsigned status, std::string_view text) {
  Reply reply;
  reply.status = status;
  reply.headers.push_back({"Content-Type", "application/json"});
  reply.body = "{\"error\":\"" + std::string(text) + "\"}";
  return reply;
}

}  // namespace quarnel::http::detail
