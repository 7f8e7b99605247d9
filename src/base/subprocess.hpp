#pragma once
// Runs a program as a child process, without a shell: the program is found on PATH, gets the
// given arguments as they are, standard input closed (/dev/null), and both outputs captured. The
// run ends when the child does, even while a process it started still holds its outputs.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace quarnel::process {

struct Outcome {
  bool exited = false;   // ended normally (not by a signal, not killed for time)
  int exit_status = -1;  // meaningful when `exited`
  bool timed_out = false;
  std::string out;
  std::string err;

  bool success() const { return exited && exit_status == 0; }
};

struct Command {
  std::vector<std::string> argv;  // argv[0] is the program, looked up on PATH
  std::vector<std::pair<std::string, std::string>> env_overrides;  // set for the child only
  std::vector<std::string> env_unset;                              // removed for the child only
  std::chrono::milliseconds timeout{10'000};  // the child is killed after this long
};

// Fails only when the program cannot be started; the error text is the system's description
// (for example "No such file or directory").
Expected<Outcome> run(const Command& command);

}  // namespace quarnel::process
