#pragma once

namespace quarnel::cli {

// Parses the process arguments, runs exactly one subcommand and returns the exit status:
// 0 success, 1 a handler's error text (printed as the ERROR: line), 2 a usage error.
int run_command_line(int argc, char** argv);

}  // namespace quarnel::cli
