#include "app/app.hpp"

namespace quarnel::app {

Status run_app(const AppArgs& /*args*/) {
  return fail("the app subcommand is not available yet in this build");
}

}  // namespace quarnel::app
