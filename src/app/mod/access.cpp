#include "app/mod/access.hpp"

#include <arpa/inet.h>

#include <array>
#include <string_view>

#include "app/mod/response.hpp"
#include "base/text.hpp"

namespace quarnel::app::mod {
namespace {

// A Host or URL authority split into its host (lower case, an IPv6 address without brackets)
// and port; the port is the scheme's default when none is written.
struct Authority {
  std::string host;
  std::uint16_t port = 0;
};

std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(value))
                        : std::nullopt;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

std::optional<Authority> parse_authority(std::string_view text, std::uint16_t default_port) {
  Authority authority{.host = {}, .port = default_port};
  std::string_view port_text;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    authority.host = ascii_lower(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      return std::nullopt;
    }
    port_text = rest.empty() ? rest : rest.substr(1);
  } else {
    const auto colon = text.find(':');
    authority.host = ascii_lower(text.substr(0, colon));
    port_text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  if (authority.host.empty()) {
    return std::nullopt;
  }
  if (!port_text.empty()) {
    const auto port = port_number(port_text);
    if (!port) {
      return std::nullopt;
    }
    authority.port = *port;
  }
  return authority;
}

// "scheme://authority/..." → the scheme and the authority.
struct Origin {
  std::string scheme;
  Authority authority;
};

std::optional<Origin> parse_origin(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string scheme = ascii_lower(url.substr(0, separator));
  if (scheme != "http" && scheme != "https") {
    return std::nullopt;
  }
  std::string_view rest = url.substr(separator + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto authority = parse_authority(rest, scheme == "https" ? 443 : 80);
  if (!authority) {
    return std::nullopt;
  }
  return Origin{scheme, *authority};
}

bool is_ip_literal(const std::string& host) {
  std::array<unsigned char, 16> address{};
  return ::inet_pton(AF_INET, host.c_str(), address.data()) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

bool is_wildcard(std::string_view bind) {
  return bind == "0.0.0.0" || bind == "::" || bind == "[::]";
}

std::string bare(std::string_view bind) {
  if (bind.starts_with('[') && bind.ends_with(']')) {
    bind = bind.substr(1, bind.size() - 2);
  }
  return ascii_lower(bind);
}

// The app's own host: a loopback name or address, the address listened on, or, when listening
// on every interface, any address written as such (a page can reach an address literal only by
// being served from it, so no other site can stand behind one). A rebinding page's Host names
// its own site, so the name is what tells; its port does not.
bool is_own_host(const std::string& host, const AccessRules& rules) {
  return is_loopback(host) || host == bare(rules.bind) ||
         (is_wildcard(rules.bind) && is_ip_literal(host));
}

// The app's own page: its own host at its own port.
bool is_own(const Authority& authority, const AccessRules& rules) {
  return authority.port == rules.port && is_own_host(authority.host, rules);
}

bool is_proxy(const Origin& origin, const AccessRules& rules, bool compare_scheme) {
  if (!rules.proxy_url) {
    return false;
  }
  const auto proxy = parse_origin(*rules.proxy_url);
  return proxy && proxy->authority.host == origin.authority.host &&
         proxy->authority.port == origin.authority.port &&
         (!compare_scheme || proxy->scheme == origin.scheme);
}

bool json_content_type(const http::Request& request) {
  const std::string* type = request.header("Content-Type");
  if (type == nullptr) {
    return false;
  }
  const std::string media = text::trim(std::string_view(*type).substr(0, type->find(';')));
  return text::iequals_ascii(media, "application/json");
}

}  // namespace

bool is_loopback(std::string_view host) {
  const std::string name = bare(host);
  if (name == "localhost" || name == "::1") {
    return true;
  }
  std::array<unsigned char, 4> address{};
  return ::inet_pton(AF_INET, name.c_str(), address.data()) == 1 && address[0] == 127;
}

std::optional<http::Reply> host_refusal(const http::Request& request, const AccessRules& rules) {
  const std::string* host = request.header("Host");
  if (host == nullptr) {
    return std::nullopt;  // no browser sends a request without one
  }
  if (const auto authority = parse_authority(*host, rules.port);
      authority && is_own_host(authority->host, rules)) {
    return std::nullopt;
  }
  // The proxy's host as the browser wrote it and the proxy passed it on: without a port, the
  // default one of the proxy's scheme.
  if (rules.proxy_url) {
    const auto proxy = parse_origin(*rules.proxy_url);
    const auto authority =
        proxy ? parse_authority(*host, proxy->scheme == "https" ? 443 : 80) : std::nullopt;
    if (authority && is_proxy(Origin{proxy->scheme, *authority}, rules, false)) {
      return std::nullopt;
    }
  }
  return error_response(403, "forbidden host");
}

std::optional<http::Reply> change_refusal(const http::Request& request, const AccessRules& rules) {
  if (!json_content_type(request)) {
    return error_response(415, "Content-Type must be application/json");
  }
  const std::string* origin_text = request.header("Origin");
  if (origin_text == nullptr) {
    return std::nullopt;  // not sent by a browser page: a tool or an assistant
  }
  const auto origin = parse_origin(*origin_text);
  if (origin && ((origin->scheme == "http" && is_own(origin->authority, rules)) ||
                 is_proxy(*origin, rules, true))) {
    return std::nullopt;
  }
  return error_response(403, "forbidden origin");
}

}  // namespace quarnel::app::mod
