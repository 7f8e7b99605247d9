#include "service/service.hpp"

namespace quarnel::service {

Status run_service(const ServeArgs& /*args*/) {
  return fail("the serve subcommand is not available yet in this build");
}

}  // namespace quarnel::service
