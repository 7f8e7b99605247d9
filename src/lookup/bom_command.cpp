#include "lookup/bom_command.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "base/console.hpp"
#include "bom/bom_file.hpp"
#include "bom/money_json.hpp"
#include "bom/pricing.hpp"
#include "bom/render.hpp"
#include "lookup/backend.hpp"
#include "lookup/direct.hpp"
#include "lookup/oneshot.hpp"
#include "mouser/client.hpp"
#include "quota/tracker.hpp"
#include "upstream/kept.hpp"
#include "upstream/metered.hpp"

namespace quarnel::lookup {
namespace {

constexpr std::size_t largest_file = 16 * 1024 * 1024;
// Batches beyond the rate wait up to 10 s for their turn, and a call may take 15 s.
constexpr std::chrono::milliseconds backend_limit{60'000};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Expected<std::string> read_all(std::FILE* stream, const std::string& name) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream);
    bytes.append(buffer, got);
    if (bytes.size() > largest_file) {
      return fail(name + " is larger than 16 MiB");
    }
    if (got < sizeof buffer) {
      break;
    }
  }
  if (std::ferror(stream) != 0) {
    return fail("cannot read " + name + ": " + std::strerror(errno));
  }
  return bytes;
}

Expected<std::string> read_input(const std::string& file) {
  if (file == "-") {
    return read_all(stdin, "standard input");
  }
  const std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
  if (!stream) {
    return fail("cannot read " + file + ": " + std::strerror(errno));
  }
  return read_all(stream.get(), file);
}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A backend reply is either {"error": text} or the priced BOM.
Expected<bom::PricedBom> read_backend_reply(const std::string& text) {
  auto reply = bom::parse_keeping_decimals(text);
  if (!reply) {
    return fail("backend JSON parse failed: " + reply.error());
  }
  if (reply->is_object()) {
    const auto error = reply->find("error");
    if (error != reply->end() && error->is_string()) {
      return fail(error->get<std::string>());
    }
  }
  auto priced = bom::read_priced_bom(*reply);
  if (!priced) {
    return fail("response parse: " + priced.error());
  }
  return priced;
}

Expected<bom::PricedBom> price_through_backend(const std::string& backend, const Json& body) {
  auto reply = backend_post_text(backend, body, backend_limit);
  if (!reply) {
    return fail(reply.error());
  }
  return read_backend_reply(*reply);
}

// Each distinct stale price note once, as a WARN line: the lines carry them too, but a price
// from an older answer must not pass unnoticed.
void warn_of_stale_prices(const bom::PricedBom& priced) {
  std::set<std::string> told;
  for (const auto& line : priced.lines) {
    for (const auto& warning : line.warnings) {
      if (upstream::is_stale_price_note(warning) && told.insert(warning).second) {
        console::print_warn(warning);
      }
    }
  }
}

Status print_priced(const bom::PricedBom& priced, const bom::BomFile& file, BomFormat format) {
  std::string out;
  switch (format) {
    case BomFormat::json:
      out = bom::pretty_text(bom::to_json(priced));
      break;
    case BomFormat::table:
      out = bom::table_text(priced);
      break;
    case BomFormat::csv: {
      auto csv = bom::csv_text(file, priced);
      if (!csv) {
        return fail(csv.error());
      }
      out = std::move(*csv);
      break;
    }
  }
  warn_of_stale_prices(priced);
  print_ok_on_stderr(bom::summary(priced));
  write_stdout(out);
  return {};
}

}  // namespace

Status run_bom(const BomArgs& args) {
  const std::string name = args.file == "-" ? "standard input" : args.file;
  auto bytes = read_input(args.file);
  if (!bytes) {
    return fail(bytes.error());
  }
  auto file = bom::read_bom_file(*bytes);
  if (!file) {
    return fail(name + ": " + file.error());
  }
  const Json body = bom::bom_action(*file, args.boards);
  // Read here as the service reads it, so a BOM it would refuse is refused before any call.
  auto request = bom::read_bom_request(body);
  if (!request) {
    return fail(name + ": " + request.error());
  }
  Expected<bom::PricedBom> priced = fail("");
  if (const auto backend = resolve_backend(args.api)) {
    priced = price_through_backend(*backend, body);
  } else {
    console::print_warn(no_backend_warning);
    priced = price_directly(*request);
  }
  if (!priced) {
    return fail(priced.error());
  }
  return print_priced(*priced, *file, args.format);
}

}  // namespace quarnel::lookup
