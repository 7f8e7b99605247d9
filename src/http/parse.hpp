#pragma once
// The server's request reading on its own, over bytes already in memory: the same parser
// settings and the same refusals as a live connection, without sockets. For the fuzzers.
#include <string_view>
#include <vector>

#include "http/server.hpp"

namespace quarnel::http::detail {

// Where reading the bytes stopped.
enum class ParseEnd {
  used_up,     // every byte belonged to complete requests
  closes,      // after a request that does not keep the connection; the rest is never read
  refused,     // the server answers `status` by itself and closes
  needs_more,  // the bytes stop inside a request; the server would wait for the rest
  dropped,     // the server would close without answering
};

struct ParseOutcome {
  std::vector<Request> requests;  // complete requests, in order, as the handler gets them
  ParseEnd end = ParseEnd::used_up;
  unsigned status = 0;  // 400, 413 or 431 when refused
};

// Reads requests one after another as a connection does, assuming every reply keeps a
// kept-alive connection open.
ParseOutcome parse_request_bytes(std::string_view bytes, const ServerLimits& limits);

}  // namespace quarnel::http::detail
