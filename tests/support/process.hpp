#pragma once
// Helpers for tests that run the real executable: one-shot runs with captured outputs,
// long-running children (servers) stopped by their process id, temporary directories and
// free loopback ports.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Variables that would change what the executable does; removed for every child of the tests
// unless a test sets them itself.
const std::vector<std::string>& neutral_unset_list();

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal or the time limit
  std::string out;
  std::string err;
};

// Runs the built quarnel executable with these arguments and environment overrides.
RunResult run_quarnel(const std::vector<std::string>& args, const EnvList& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs any program (looked up on PATH) the same way.
RunResult run_program(const std::vector<std::string>& argv, const EnvList& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// A loopback port that was free a moment ago.
unsigned short free_port();

// True once something accepts TCP connections on 127.0.0.1:port.
bool wait_for_port(unsigned short port, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A child process whose outputs go to files; stopped (SIGTERM, then SIGKILL) on destruction.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const EnvList& env = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // Waits until standard output holds `text`; false after the limit or when the child ended.
  bool wait_for_out(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the child to end by itself; its exit status, or -1 (signal, or still running).
  int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void stop();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
  bool reaped_ = false;
};

// Starts the executable in the background.
BackgroundProcess start_quarnel(const std::vector<std::string>& args, const EnvList& env = {});

}  // namespace quarnel::testing
