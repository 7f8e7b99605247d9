#include "cli/oneshot.hpp"

namespace quarnel::cli {

Status run_search(const SearchArgs& /*args*/) {
  return fail("the search subcommand is not available yet in this build");
}

Status run_part(const PartArgs& /*args*/) {
  return fail("the part subcommand is not available yet in this build");
}

Status run_health(const HealthArgs& /*args*/) {
  return fail("the health subcommand is not available yet in this build");
}

}  // namespace quarnel::cli
