#pragma once
// Reading a request off the wire with Beast's parser: the limits every request is read under,
// the answers the server gives by itself when reading fails, and the request as handlers see it.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>
#include <optional>

#include "http/server.hpp"

namespace quarnel::http::detail {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;

// Every request is read under these limits, on a connection or from memory.
void configure(RequestParser& parser, const ServerLimits& limits);

// 413, 431 or 400 when the request was too large or malformed; nothing when the connection
// just ended (the peer went away or ran out of time).
std::optional<Reply> refusal(const boost::system::error_code& ec);

// The request as the handler sees it; the body is moved out of the message.
Request to_request(RequestMessage& message, std::string peer);

}  // namespace quarnel::http::detail
