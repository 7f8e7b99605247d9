// The server's request reading over bytes in memory, for the fuzzers: the same parser settings
// and the same refusals as a live connection.
#include "http/parse.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/system/system_error.hpp>

#include "http/request_reader.hpp"

namespace quarnel::http::detail {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using ErrorCode = boost::system::error_code;

// A socket stand-in: hands out the bytes, then the end of the stream.
class MemoryStream {
 public:
  explicit MemoryStream(std::string_view bytes) : rest_(bytes) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, ErrorCode& ec) {
    ec = {};
    if (rest_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    const std::size_t n = asio::buffer_copy(buffers, asio::buffer(rest_.data(), rest_.size()));
    rest_.remove_prefix(n);
    return n;
  }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    ErrorCode ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) {
      throw boost::system::system_error(ec);
    }
    return n;
  }

 private:
  std::string_view rest_;
};

// Where a failed read leaves the connection, as a session decides.
void note_failure(ParseOutcome& outcome, const ErrorCode& ec) {
  if (auto reply = refusal(ec)) {
    outcome.end = ParseEnd::refused;
    outcome.status = reply->status;
  } else if (ec == bhttp::error::end_of_stream) {
    outcome.end = ParseEnd::used_up;
  } else if (ec == bhttp::error::partial_message) {
    outcome.end = ParseEnd::needs_more;
  } else {
    outcome.end = ParseEnd::dropped;
  }
}

}  // namespace

// Header first, then the body, exactly as a connection reads them.
ParseOutcome parse_request_bytes(std::string_view bytes, const ServerLimits& limits) {
  ParseOutcome outcome;
  try {
    MemoryStream stream(bytes);
    boost::beast::flat_buffer buffer;
    for (;;) {
      RequestParser parser;
      configure(parser, limits);
      ErrorCode ec;
      bhttp::read_header(stream, buffer, parser, ec);
      if (!ec && !parser.is_done()) {
        bhttp::read(stream, buffer, parser, ec);
      }
      if (ec) {
        note_failure(outcome, ec);
        return outcome;
      }
      const bool keep_alive = parser.get().keep_alive();
      outcome.requests.push_back(to_request(parser.get(), {}));
      if (!keep_alive) {
        outcome.end = ParseEnd::closes;
        return outcome;
      }
    }
  } catch (...) {
    outcome.end = ParseEnd::dropped;
  }
  return outcome;
}

}  // namespace quarnel::http::detail
