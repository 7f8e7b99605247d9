#include "service/mcp_route.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/env.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "mcp/protocol.hpp"
#include "service/actions.hpp"

namespace quarnel::service {
namespace {

constexpr std::string_view scheme_separator = "://";

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// 127.0.0.0/8 written as four decimal numbers.
bool loopback_ipv4(std::string_view host) {
  if (!host.starts_with("127.")) {
    return false;
  }
  int parts = 0;
  while (!host.empty()) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    host.remove_prefix(dot == std::string_view::npos ? host.size() : dot + 1);
    if (dot != std::string_view::npos && host.empty()) {
      return false;
    }
  }
  return parts == 4;
}

bool loopback_origin(std::string_view origin) {
  const auto separator = origin.find(scheme_separator);
  if (separator == std::string_view::npos) {
    return false;
  }
  const std::string scheme = text::to_lower(origin.substr(0, separator));
  if (scheme != "http" && scheme != "https") {
    return false;
  }
  std::string_view authority = origin.substr(separator + scheme_separator.size());
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && (!rest.starts_with(':') || !all_digits(rest.substr(1)))) {
      return false;
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!all_digits(port)) {
      return false;
    }
  }
  return text::iequals_ascii(host, "localhost") || host == "[::1]" || loopback_ipv4(host);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '/')) {
    text.remove_suffix(1);
  }
  return text;
}

bool listed(std::string_view origin, std::string_view allowed) {
  while (!allowed.empty()) {
    const auto comma = allowed.find(',');
    const std::string_view entry = trimmed(allowed.substr(0, comma));
    if (!entry.empty() && text::iequals_ascii(entry, origin)) {
      return true;
    }
    allowed.remove_prefix(comma == std::string_view::npos ? allowed.size() : comma + 1);
  }
  return false;
}

// JSON answers carry the origin they were allowed for, so that a page of that origin may read
// them; requests without an Origin (assistants, command-line clients) need no CORS headers.
http::Reply reply_with(unsigned status, std::string body,
                       const std::optional<std::string>& origin) {
  http::Reply reply;
  reply.status = status;
  if (!body.empty()) {
    reply.headers.push_back({"Content-Type", "application/json"});
  }
  if (origin) {
    reply.headers.push_back({"Access-Control-Allow-Origin", *origin});
    reply.headers.push_back({"Vary", "Origin"});
  }
  reply.body = std::move(body);
  return reply;
}

http::Reply refusal(unsigned status, std::string_view message,
                    const std::optional<std::string>& origin) {
  return reply_with(status, json::compact(mcp::error_response(nullptr, mcp::refused, message)),
                    origin);
}

http::Reply preflight(const std::optional<std::string>& origin) {
  auto reply = reply_with(204, {}, origin);
  reply.headers.push_back({"Access-Control-Allow-Methods", "POST, OPTIONS"});
  reply.headers.push_back({"Access-Control-Allow-Headers",
                           "Content-Type, Accept, MCP-Protocol-Version, Mcp-Session-Id"});
  return reply;
}

// 200 with the answer to a request; 400 for a message that could not be taken as one (its
// error has no id); 202 with no body when there is nothing to answer.
http::Reply answer_reply(const std::optional<Json>& answer,
                         const std::optional<std::string>& origin) {
  if (!answer) {
    return reply_with(202, {}, origin);
  }
  const auto id = answer->find("id");
  const bool unanswerable = answer->contains("error") && (id == answer->end() || id->is_null());
  return reply_with(unanswerable ? 400 : 200, json::compact(*answer), origin);
}

// A tool call's action, answered by the service's own action protocol.
mcp::RunAction service_actions(ServiceState& state, const std::string& client) {
  return [&state, client](Json action, mcp::ActionDone done) {
    handle_action(
        state, client, json::compact(action), [done = std::move(done)](http::Reply reply) {
          auto answer = json::parse(reply.body);
          done(answer
                   ? std::move(*answer)
                   : Json{{"error", "the service's answer could not be read: " + answer.error()}});
        });
  };
}

}  // namespace

bool origin_allowed(std::string_view origin, std::string_view allowed) {
  return loopback_origin(origin) || listed(origin, allowed);
}

void handle_mcp(ServiceState& state, const std::string& client, const http::Request& request,
                const http::Respond& respond) {
  std::optional<std::string> origin;
  if (const std::string* given = request.header("Origin")) {
    const std::string allowed = env::text("QUARNEL_MCP_ALLOWED_ORIGINS").value_or("");
    if (!origin_allowed(*given, allowed)) {
      respond(refusal(403,
                      "Forbidden: origin " + *given +
                          " may not use this MCP server (see QUARNEL_MCP_ALLOWED_ORIGINS)",
                      std::nullopt));
      return;
    }
    origin = *given;
  }
  if (request.method == "OPTIONS") {
    respond(preflight(origin));
    return;
  }
  if (request.method != "POST") {
    auto reply = refusal(405,
                         "Method Not Allowed: POST one JSON-RPC message to /mcp; this server "
                         "offers no event stream and no sessions",
                         origin);
    reply.headers.push_back({"Allow", "POST, OPTIONS"});
    respond(std::move(reply));
    return;
  }
  if (const std::string* version = request.header("MCP-Protocol-Version");
      version != nullptr && !mcp::supports_version(*version)) {
    respond(refusal(400,
                    "Bad Request: unsupported MCP-Protocol-Version '" + *version +
                        "'; this server speaks " + std::string(mcp::newest_version) + " and " +
                        std::string(mcp::older_version),
                    origin));
    return;
  }
  // One message, one session: a call that finishes later needs nothing of it.
  mcp::Session session(service_actions(state, client));
  session.handle(request.body, [respond, origin](std::optional<Json> answer) {
    respond(answer_reply(answer, origin));
  });
}

}  // namespace quarnel::service
