#pragma once
// The HTML page a browser gets at "/": what the service is, whether its key is configured, and
// example commands that carry the service's own address.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.hpp"

namespace quarnel::service {

enum class KeyConfigured { no, yes };

// "{proto}://{host}" from X-Forwarded-Proto, X-Forwarded-Host and Host, else localhost:{port}.
std::string base_url(const std::vector<http::Header>& headers, std::uint16_t port);

// & < > " ' as character references.
std::string escape_html(std::string_view text);

// The @font-face rules for the two web fonts under this origin; none when it is empty.
std::string font_faces(std::string_view font_base_url);

http::Reply landing_page(const std::vector<http::Header>& headers, KeyConfigured key,
                         std::uint16_t port);

}  // namespace quarnel::service
