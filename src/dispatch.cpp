#include "dispatch.hpp"

namespace quarnel {

int run_command_line(int /*argc*/, char** /*argv*/) { return 2; }

}  // namespace quarnel
