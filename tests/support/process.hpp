#pragma once
// Helpers for tests that run the real executable: one-shot runs with captured outputs,
// long-running children (servers) stopped by their process id, temporary directories and
// free loopback ports.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// A loopback port that was free a moment ago. Another process may take it before it is used:
// servers are started with start_on_free_port(), closed ports are held with ClosedPort.
unsigned short free_port();

// A loopback port where connections are refused, held for the object's life: it is bound (without
// address reuse) but never listens, so no other socket can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  unsigned short port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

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

// How to start a server of ours on a given port.
struct Launch {
  std::vector<std::string> args;
  EnvList env;
};

struct StartedServer {
  unsigned short port = 0;
  std::unique_ptr<BackgroundProcess> process;
};

// Starts the executable on a free port and waits until standard output holds `ready`. When
// another process took the port before the server could bind it, the server ends with "Address
// already in use" and the start is tried again on another port. Any other outcome is returned as
// it is, for the test to report.
StartedServer start_on_free_port(const std::function<Launch(unsigned short)>& launch,
                                 const std::string& ready);

}  // namespace quarnel::testing
