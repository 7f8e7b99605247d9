#include "service/query.hpp"

#include <optional>

#include "base/text.hpp"

namespace quarnel::service {
namespace {

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<unsigned>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<unsigned>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<unsigned>(c - 'A' + 10);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string normalise_path(std::string_view url) {
  std::string_view path = url.substr(0, url.find('?'));
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path.empty() ? std::string("/") : std::string(path);
}

std::string decode_query_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
      continue;
    }
    if (c == '%' && i + 2 < text.size()) {
      const auto high = hex_digit(text[i + 1]);
      const auto low = hex_digit(text[i + 2]);
      if (high && low) {
        bytes += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    bytes += c;
  }
  return text::decode_utf8_lossy(bytes);
}

QueryMap parse_query(std::string_view url) {
  QueryMap query;
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) {
    return query;
  }
  std::string_view rest = url.substr(mark + 1);
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const auto equals = piece.find('=');
    if (equals != std::string_view::npos) {
      query.insert_or_assign(decode_query_text(piece.substr(0, equals)),
                             decode_query_text(piece.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(amp + 1);
  }
  return query;
}

std::string query_text(const QueryMap& query, const std::string& name) {
  const auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

bool query_flag(const QueryMap& query, const std::string& name) {
  const auto found = query.find(name);
  return found != query.end() && found->second == "true";
}

std::uint32_t query_limit(const QueryMap& query) {
  const auto found = query.find("limit");
  if (found == query.end()) {
    return default_limit;
  }
  return parse_u32(found->second).value_or(default_limit);
}

}  // namespace quarnel::service
