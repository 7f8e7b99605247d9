#include "base/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace quarnel::process {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Expected<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return fail(std::strerror(errno));
  }
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The parent's environment with the overrides applied; the child gets exactly this.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const std::string_view name = item.substr(0, item.find('='));
    bool overridden = false;
    for (const auto& [key, value] : command.env_overrides) {
      overridden = overridden || name == key;
    }
    for (const auto& key : command.env_unset) {
      overridden = overridden || name == key;
    }
    if (!overridden) {
      result.emplace_back(item);
    }
  }
  for (const auto& [key, value] : command.env_overrides) {
    result.push_back(key + "=" + value);
  }
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (auto& s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// The child's pid file descriptor becomes readable the moment it ends; without one (old kernels)
// the wait looks again every few milliseconds.
Fd open_pid_fd(pid_t pid) {
  // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

constexpr std::chrono::milliseconds poll_step{5};

// Reads both pipes until they close, the child ends or the deadline passes. The child's own
// children may hold the pipes open long after it ended: once it has, what is in the pipes is read
// and the rest left to them. False when the deadline passed first.
bool drain(Fd& out_fd, Fd& err_fd, pid_t pid, const Fd& pid_fd, Outcome& outcome,
           std::chrono::steady_clock::time_point deadline) {
  std::array<char, 4096> buffer{};
  while (out_fd.get() >= 0 || err_fd.get() >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    const bool ended = has_ended(pid);
    auto wait = ended ? std::chrono::milliseconds(0) : left;
    if (!ended && pid_fd.get() < 0) {
      wait = std::min(wait, poll_step);
    }
    std::array<pollfd, 3> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0},
                              pollfd{ended ? -1 : pid_fd.get(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ended && ready == 0) {
      return true;
    }
    for (size_t i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      Fd& fd = i == 0 ? out_fd : err_fd;
      std::string& sink = i == 0 ? outcome.out : outcome.err;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        sink.append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd.reset();
      }
    }
  }
  return true;
}

// A child may close its outputs and still run; it gets until the deadline to end.
bool wait_until(pid_t pid, const Fd& pid_fd, int& status,
                std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    if (pid_fd.get() >= 0) {
      pollfd ended{pid_fd.get(), POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(2000);
    }
  }
}

}  // namespace

Expected<Outcome> run(const Command& command) {
  if (command.argv.empty()) {
    return fail("no program given");
  }
  auto out_pipe = make_pipe();
  auto err_pipe = make_pipe();
  if (!out_pipe || !err_pipe) {
    return fail(out_pipe ? err_pipe.error() : out_pipe.error());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), STDERR_FILENO);

  std::vector<std::string> args(command.argv);
  std::vector<std::string> env = child_environment(command);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = 0;
  const int spawn_error =
      ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) {
    return fail(std::strerror(spawn_error));
  }
  out_pipe->write.reset();
  err_pipe->write.reset();

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + command.timeout;
  const Fd pid_fd = open_pid_fd(pid);
  if (!drain(out_pipe->read, err_pipe->read, pid, pid_fd, outcome, deadline)) {
    ::kill(pid, SIGKILL);
    outcome.timed_out = true;
  }
  int status = 0;
  if (!outcome.timed_out && !wait_until(pid, pid_fd, status, deadline)) {
    ::kill(pid, SIGKILL);
    outcome.timed_out = true;
  }
  if (outcome.timed_out) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!outcome.timed_out && WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace quarnel::process
