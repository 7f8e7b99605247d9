#include "support/process.hpp"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/subprocess.hpp"

extern char** environ;

namespace quarnel::testing {

const std::vector<std::string>& neutral_unset_list() {
  static const std::vector<std::string> names = {"MOUSER_API_KEY",
                                                 "MOUSER_API",
                                                 "MOUSER_PORT",
                                                 "QUARNEL_DEV",
                                                 "ORBAL_ALERT_WEBHOOK",
                                                 "VSCODE_PROXY_URI",
                                                 "QUARNEL_MOUSER_BASE_URL",
                                                 "QUARNEL_QUOTA_FILE",
                                                 "MOUSER_BIND",
                                                 "QUARNEL_APP_BIND",
                                                 "MOUSER_RATE_PER_MINUTE",
                                                 "MOUSER_DAILY_LIMIT",
                                                 "QUARNEL_CLIENT_CALLS_PER_DAY",
                                                 "QUARNEL_ACCESS_TOKENS",
                                                 "QUARNEL_TOKEN",
                                                 "QUARNEL_MCP_ALLOWED_ORIGINS",
                                                 "QUARNEL_STORE",
                                                 "QUARNEL_STORE_MAX_MB",
                                                 "QUARNEL_STALE_MAX_AGE",
                                                 "http_proxy",
                                                 "https_proxy",
                                                 "HTTP_PROXY",
                                                 "HTTPS_PROXY",
                                                 "ALL_PROXY",
                                                 "all_proxy"};
  return names;
}

// What a child of the tests gets unless the test says otherwise: no answer store, so that no
// test finds another's answers (or the developer's own) in one.
EnvList with_neutral_defaults(EnvList env) {
  const bool store_given =
      std::ranges::any_of(env, [](const auto& entry) { return entry.first == "QUARNEL_STORE"; });
  if (!store_given) {
    env.emplace_back("QUARNEL_STORE", "none");
  }
  return env;
}

RunResult run_program(const std::vector<std::string>& argv, const EnvList& given_env,
                      std::chrono::milliseconds timeout) {
  const EnvList env = with_neutral_defaults(given_env);
  process::Command command{argv, env, neutral_unset_list(), timeout};
  std::erase_if(command.env_unset, [&](const std::string& name) {
    for (const auto& [key, value] : env) {
      if (key == name) {
        return true;
      }
    }
    return false;
  });
  auto outcome = process::run(command);
  if (!outcome) {
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + outcome.error());
  }
  return RunResult{outcome->exited ? outcome->exit_status : -1, outcome->out, outcome->err};
}

RunResult run_quarnel(const std::vector<std::string>& args, const EnvList& env,
                      std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{QUARNEL_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env, timeout);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot hold a closed loopback port");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  ::close(fd_);
}

std::string ClosedPort::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool wait_for_port(unsigned short port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const EnvList& given_env) {
  const EnvList env = with_neutral_defaults(given_env);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    const std::string name = item.substr(0, item.find('='));
    bool drop = false;
    for (const auto& unset : neutral_unset_list()) {
      drop = drop || unset == name;
    }
    for (const auto& [key, value] : env) {
      drop = drop || key == name;
    }
    if (!drop) {
      environment.push_back(item);
    }
  }
  for (const auto& [key, value] : env) {
    environment.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& item : environment) {
    envp.push_back(item.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args(argv);
  std::vector<char*> argp;
  for (auto& arg : args) {
    argp.push_back(arg.data());
  }
  argp.push_back(nullptr);

  const std::string out_path = (dir_ / "stdout").string();
  const std::string err_path = (dir_ / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const int error = ::posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv.at(0));
  }
}

BackgroundProcess::~BackgroundProcess() {
  stop();
}

std::string BackgroundProcess::out() const {
  return read_file(dir_ / "stdout");
}
std::string BackgroundProcess::err() const {
  return read_file(dir_ / "stderr");
}

bool BackgroundProcess::wait_for_out(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) {
      return true;
    }
    if (wait_exit(std::chrono::milliseconds(0)) != -1 || reaped_) {
      return out().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int BackgroundProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

void BackgroundProcess::stop() {
  if (reaped_ || pid_ <= 0) {
    return;
  }
  ::kill(pid_, SIGTERM);
  if (wait_exit(std::chrono::seconds(5)) == -1 && !reaped_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(5));
  }
}

BackgroundProcess start_quarnel(const std::vector<std::string>& args, const EnvList& env) {
  std::vector<std::string> argv{QUARNEL_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  return BackgroundProcess(argv, env);
}

StartedServer start_on_free_port(const std::function<Launch(unsigned short)>& launch,
                                 const std::string& ready) {
  constexpr int attempts = 10;
  StartedServer server;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    server.port = free_port();
    const Launch how = launch(server.port);
    std::vector<std::string> argv{QUARNEL_EXECUTABLE};
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    server.process = std::make_unique<BackgroundProcess>(argv, how.env);
    if (server.process->wait_for_out(ready)) {
      break;
    }
    const bool taken = server.process->wait_exit(std::chrono::seconds(5)) != -1 &&
                       server.process->err().find("Address already in use") != std::string::npos;
    if (!taken) {
      break;
    }
  }
  return server;
}

}  // namespace quarnel::testing
