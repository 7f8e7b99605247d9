#include "dispatch.hpp"

int main(int argc, char** argv) {
  return quarnel::run_command_line(argc, argv);
}
