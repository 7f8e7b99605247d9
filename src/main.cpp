#include "cli/dispatch.hpp"

int main(int argc, char** argv) {
  return quarnel::cli::run_command_line(argc, argv);
}
