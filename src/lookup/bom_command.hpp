#pragma once
// `quarnel bom FILE`: prices a BOM file through a backend's `bom` action or, with none
// reachable, with part-number lookups of its own (the same pricing, the same body read the
// same way), and prints the priced BOM as JSON, a table or the file with priced columns.
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace quarnel::lookup {

enum class BomFormat { json, table, csv };

struct BomArgs {
  std::string file;  // "-" for standard input
  std::uint64_t boards = 1;
  BomFormat format = BomFormat::json;
  std::optional<std::string> api;
};

Status run_bom(const BomArgs& args);

}  // namespace quarnel::lookup
