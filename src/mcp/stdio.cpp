#include "mcp/stdio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/console.hpp"
#include "base/task_loop.hpp"
#include "base/workers.hpp"
#include "mcp/protocol.hpp"

namespace quarnel::mcp {
namespace {

// Enough for a few tool calls at once; Mouser's pacing limits them further.
constexpr unsigned action_threads = 4;
constexpr std::size_t read_chunk = 64 * 1024;

std::string system_error_text(int error) {
  return std::generic_category().message(error);
}

// The serving thread's queue: lines from the reader, outcomes from the workers. Tasks posted
// once it has stopped are dropped.
class Loop final : public TaskLoop {
 public:
  using Clock = std::chrono::steady_clock;

  void post(Task task) override {
    {
      const std::lock_guard lock(mutex_);
      if (stopped_) {
        return;
      }
      ready_.push_back(std::move(task));
    }
    wakeup_.notify_all();
  }

  void post_after(std::chrono::milliseconds delay, Task task) override {
    {
      const std::lock_guard lock(mutex_);
      if (stopped_) {
        return;
      }
      timed_.emplace(Clock::now() + delay, std::move(task));
    }
    wakeup_.notify_all();
  }

  void run() {
    while (auto task = next()) {
      (*task)();
    }
  }

  // From the loop's own thread.
  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    ready_.clear();
    timed_.clear();
  }

 private:
  std::optional<Task> next() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) {
        return std::nullopt;
      }
      if (!ready_.empty()) {
        Task task = std::move(ready_.front());
        ready_.pop_front();
        return task;
      }
      if (!timed_.empty() && timed_.begin()->first <= Clock::now()) {
        Task task = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        return task;
      }
      if (timed_.empty()) {
        wakeup_.wait(lock);
      } else {
        wakeup_.wait_until(lock, timed_.begin()->first);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> timed_;
  bool stopped_ = false;
};

// What the reader tells the serving thread.
struct InputEvents {
  std::function<void(std::string line)> line;
  std::function<void()> oversized;
  std::function<void()> ended;
  std::function<void()> signalled;
};

// Cuts the input into lines of at most max_message_bytes; a longer line is skipped to its end.
class LineSplitter {
 public:
  explicit LineSplitter(const InputEvents& events) : events_(events) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const auto end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!skipping_ && pending_.size() + piece.size() > max_message_bytes) {
        skipping_ = true;
        pending_ = std::string();
      }
      if (!skipping_) {
        pending_.append(piece);
      }
      if (end == std::string_view::npos) {
        return;
      }
      chunk.remove_prefix(end + 1);
      finish_line();
    }
  }

  // The input ended: a last line without its line feed still counts.
  void close() {
    if (skipping_ || !pending_.empty()) {
      finish_line();
    }
  }

 private:
  void finish_line() {
    if (skipping_) {
      skipping_ = false;
      events_.oversized();
      return;
    }
    events_.line(std::exchange(pending_, std::string()));
  }

  const InputEvents& events_;
  std::string pending_;
  bool skipping_ = false;
};

// Reads standard input on a thread of its own until it ends, a signal comes or it is woken.
void read_input(int signal_fd, int wake_fd, const InputEvents& events) {
  LineSplitter splitter(events);
  std::array<char, read_chunk> buffer{};
  for (;;) {
    std::array<pollfd, 3> fds = {
        {{STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fds[2].revents != 0) {
      return;
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo signal{};
      static_cast<void>(::read(signal_fd, &signal, sizeof signal));  // taken, so it is handled
      events.signalled();
      return;
    }
    const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  splitter.close();
  events.ended();
}

// Writes every byte; false once the reader of the pipe has gone (or any other failure).
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool only_white_space(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The process's own standard output for the protocol; descriptor 1 then points at standard
// error, so that no stray line can ever reach the client.
Expected<int> take_standard_output() {
  const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol < 0) {
    return fail("standard output: " + system_error_text(errno));
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int error = errno;
    ::close(protocol);
    return fail("standard output: " + system_error_text(error));
  }
  return protocol;
}

// Everything that lives while the server runs, torn down in an order that lets no thread touch
// what has gone: the reader and the workers end before the loop.
class StdioServer {
 public:
  StdioServer(const StdioActions& actions, int out_fd)
      : actions_(actions), out_fd_(out_fd), session_([this](Json action, ActionDone done) {
          run(std::move(action), std::move(done));
        }) {
    events_.line = [this](std::string line) {
      loop_.post([this, l = std::move(line)] { on_line(l); });
    };
    events_.oversized = [this] { loop_.post([this] { on_oversized(); }); };
    events_.ended = [this] { loop_.post([this] { on_ended(); }); };
    events_.signalled = [this] { loop_.post([this] { loop_.stop(); }); };
  }

  Status serve(int signal_fd) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
      return fail("pipe: " + system_error_text(errno));
    }
    const Descriptor wake_read(wake[0]);
    const Descriptor wake_write(wake[1]);
    std::thread reader([this, signal_fd, fd = wake[0]] { read_input(signal_fd, fd, events_); });
    loop_.run();
    static_cast<void>(::write(wake_write.get(), "x", 1));
    reader.join();
    if (session_.in_progress() > 0 && actions_.abandon) {
      actions_.abandon();
    }
    return {};
  }

 private:
  void run(Json action, ActionDone done) {
    run_then(
        workers_, loop_, [run = actions_.run, action = std::move(action)] { return run(action); },
        std::move(done));
  }

  void on_line(const std::string& line) {
    if (only_white_space(line)) {
      return;
    }
    session_.handle(line, [this](std::optional<Json> answer) { send(std::move(answer)); });
  }

  void on_oversized() {
    console::print_warn("dropped a message over 1 MiB");
    send(error_response(nullptr, invalid_request,
                        "Invalid Request: the message is over 1 MiB (1048576 bytes) and was "
                        "dropped"));
  }

  void on_ended() {
    input_ended_ = true;
    finish_if_done();
  }

  void send(std::optional<Json> answer) {
    if (answer && !write_all(out_fd_, json::compact(*answer) + "\n")) {
      loop_.stop();  // the client has gone: nobody is left to answer
      return;
    }
    finish_if_done();
  }

  void finish_if_done() {
    if (input_ended_ && session_.in_progress() == 0) {
      loop_.stop();
    }
  }

  const StdioActions& actions_;
  int out_fd_;
  Loop loop_;
  Session session_;
  InputEvents events_;
  bool input_ended_ = false;
  // Last, so that it goes first: its threads finish their jobs while the loop still exists.
  Workers workers_{action_threads};
};

}  // namespace

Status serve_stdio(const StdioActions& actions) {
  auto out = take_standard_output();
  if (!out) {
    return fail(out.error());
  }
  const Descriptor protocol_out(*out);
  // A client that has gone shows as a failed write, not as a signal that ends the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so that every thread inherits the mask and the signals
  // arrive only through the descriptor.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // They stay blocked to the end: a second signal while the last calls wind down must not kill
  // the process halfway through its clean end.
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  const Descriptor signals(::signalfd(-1, &ending, SFD_CLOEXEC));
  if (signals.get() < 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail("signalfd: " + system_error_text(error));
  }
  StdioServer server(actions, protocol_out.get());
  return server.serve(signals.get());
}

}  // namespace quarnel::mcp
