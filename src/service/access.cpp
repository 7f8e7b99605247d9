#include "service/access.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "base/env.hpp"
#include "base/text.hpp"
#include "service/query.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

constexpr std::size_t shortest_token = 24;
constexpr std::string_view bearer = "Bearer ";

std::array<unsigned char, 32> sha256(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

Status check_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("QUARNEL_ACCESS_TOKENS: " + path + " is not a readable file");
  }
  if ((info.st_mode & S_IROTH) != 0) {
    return fail("QUARNEL_ACCESS_TOKENS: " + path +
                " is readable by others; make it private (chmod o-rwx) before serving");
  }
  return {};
}

}  // namespace

Expected<AccessTokens> AccessTokens::load(const std::string& path) {
  if (auto checked = check_file(path); !checked) {
    return fail(checked.error());
  }
  std::ifstream file(path);
  if (!file) {
    return fail("QUARNEL_ACCESS_TOKENS: " + path + " is not a readable file");
  }
  AccessTokens tokens;
  std::set<std::string> names;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string entry = text::trim(line);
    if (entry.empty() || entry.starts_with('#')) {
      continue;
    }
    const std::string where =
        "QUARNEL_ACCESS_TOKENS: line " + std::to_string(number) + " of " + path;
    const auto colon = entry.find(':');
    const std::string name = colon == std::string::npos ? "" : text::trim(entry.substr(0, colon));
    const std::string token = colon == std::string::npos ? "" : text::trim(entry.substr(colon + 1));
    if (name.empty()) {
      return fail(where + " is not name:token");
    }
    if (token.size() < shortest_token) {
      return fail(where + ": the token of " + name + " is shorter than 24 characters");
    }
    if (!names.insert(name).second) {
      return fail(where + ": the name " + name + " is there twice");
    }
    tokens.entries_.push_back(Entry{name, sha256(token)});
  }
  if (tokens.entries_.empty()) {
    return fail("QUARNEL_ACCESS_TOKENS: " + path + " holds no token");
  }
  return tokens;
}

std::optional<std::string> AccessTokens::name_of(const http::Request& request) const {
  const std::string* header = request.header("Authorization");
  if (header == nullptr || !header->starts_with(bearer)) {
    return std::nullopt;
  }
  // Digests of equal length, each compared whole: neither the token's length nor the place of
  // its first wrong character shows in the time taken.
  const auto presented = sha256(text::trim(std::string_view(*header).substr(bearer.size())));
  std::optional<std::string> found;
  for (const Entry& entry : entries_) {
    if (CRYPTO_memcmp(presented.data(), entry.digest.data(), presented.size()) == 0) {
      found = entry.name;
    }
  }
  return found;
}

Expected<std::optional<AccessTokens>> tokens_from_environment() {
  const auto path = env::non_empty("QUARNEL_ACCESS_TOKENS");
  if (!path) {
    return std::optional<AccessTokens>();
  }
  auto tokens = AccessTokens::load(*path);
  if (!tokens) {
    return fail(tokens.error());
  }
  return std::optional<AccessTokens>(std::move(*tokens));
}

bool is_open_route(const http::Request& request, std::string_view path) {
  if (request.method == "OPTIONS") {
    return true;
  }
  if (request.method != "GET") {
    return false;
  }
  if (path == "/health") {
    return !query_flag(parse_query(request.target), "live");
  }
  if (path == "/") {
    for (const auto& header : request.headers) {
      if (text::iequals_ascii(header.name, "Accept") && text::contains(header.value, "text/html")) {
        return true;
      }
    }
  }
  return false;
}

http::Reply token_refusal() {
  auto reply = error_response(401, "missing or unknown access token");
  reply.headers.push_back({"WWW-Authenticate", "Bearer"});
  return reply;
}

}  // namespace quarnel::service
