#include "cli/install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/console.hpp"
#include "base/env.hpp"
#include "cli/command_line.hpp"
#include "cli/completions.hpp"
#include "cli/mcp_config.hpp"
#include "quarnel/assets/build_skill.hpp"
#include "quarnel/assets/usage_skill.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view bashrc_marker = "# quarnel completions";
// Starts with a line feed so the block begins on a fresh line even after an unterminated one.
constexpr std::string_view bashrc_block =
    "\n# quarnel completions\neval \"$(quarnel completions bash 2>/dev/null)\"\n";
constexpr std::string_view hosted_backend_placeholder = "@HOSTED_BACKEND_URL@";

std::string system_error_text(int error) {
  return std::generic_category().message(error);
}

// A file descriptor closed when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, or 0.
  int close() {
    const int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Writes every byte, retrying short writes; the errno of the failure, or 0.
int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

Status make_directories(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) {
    return fail("create " + dir.string() + ": " + error.message());
  }
  return {};
}

// Creates or truncates the file and writes the content whole.
Status write_file(const fs::path& path, std::string_view content) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  int error = file.get() < 0 ? errno : write_all(file.get(), content);
  if (error == 0) {
    error = file.close();
  }
  if (error != 0) {
    return fail("write " + path.string() + ": " + system_error_text(error));
  }
  return {};
}

Status install_file(const fs::path& dir, const std::string& name, std::string_view content,
                    std::string_view what) {
  if (auto created = make_directories(dir); !created) {
    return created;
  }
  const fs::path path = dir / name;
  if (auto written = write_file(path, content); !written) {
    return written;
  }
  console::print_ok(std::string(what) + " \u2192 " + path.string());
  return {};
}

std::string usage_skill() {
  std::string text(assets::usage_skill);
  const std::string url(build::hosted_backend_url);
  for (auto at = text.find(hosted_backend_placeholder); at != std::string::npos;
       at = text.find(hosted_backend_placeholder, at + url.size())) {
    text.replace(at, hosted_backend_placeholder.size(), url);
  }
  return text;
}

// The whole file as it is, whatever its encoding: the marker is plain ASCII, so it is found in a
// file that is not UTF-8 too. The errno of a failed open or read, or 0.
int read_bytes(const fs::path& path, std::string& content) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return errno;
  }
  std::array<char, 65536> buffer{};
  while (true) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0 ? 0 : errno;
    }
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Appends the loader block once; a missing ~/.bashrc is only warned about, never created, and
// one that cannot be read is left alone, since it may hold the block already.
void add_bashrc_block(const fs::path& home) {
  const fs::path bashrc = home / ".bashrc";
  std::string content;
  if (const int error = read_bytes(bashrc, content); error != 0) {
    console::print_warn(".bashrc: " + system_error_text(error));
    return;
  }
  if (content.find(bashrc_marker) != std::string::npos) {
    return;
  }
  const FileHandle file(::open(bashrc.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (file.get() < 0) {
    console::print_warn(".bashrc: " + system_error_text(errno));
    return;
  }
  // A failed append is not reported: the shell start-up file is the user's, not ours.
  static_cast<void>(write_all(file.get(), bashrc_block));
  console::print_ok(
      "appended completion source line to ~/.bashrc (open a new shell for it to take effect)");
}

void print_mcp_config() {
  console::print_plain(
      "MCP server for Claude Code's project configuration, .mcp.json (`quarnel install --mcp` "
      "adds it to ./.mcp.json):");
  console::print_plain(mcp_config_line());
}

// The current directory's .mcp.json, and its new text when quarnel's entry is to be added.
struct McpConfigChange {
  fs::path path;
  std::optional<std::string> text;
};

Expected<McpConfigChange> plan_mcp_config() {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) {
    return fail("current directory: " + error.message());
  }
  McpConfigChange change{here / mcp_config_file, std::nullopt};
  auto merged = merged_mcp_config(change.path);
  if (!merged) {
    return fail(merged.error());
  }
  change.text = std::move(*merged);
  return change;
}

Status apply_mcp_config(const McpConfigChange& change) {
  if (!change.text) {
    console::print_ok("MCP server quarnel already in " + change.path.string() + "; left as it is");
    return {};
  }
  if (auto written = write_mcp_config(change.path, *change.text); !written) {
    return written;
  }
  console::print_ok("added MCP server quarnel \u2192 " + change.path.string());
  return {};
}

}  // namespace

Status run_install(WriteMcpConfig mcp) {
  // A .mcp.json that cannot be merged stops the command before anything is written.
  std::optional<McpConfigChange> mcp_change;
  if (mcp == WriteMcpConfig::yes) {
    auto planned = plan_mcp_config();
    if (!planned) {
      return fail(planned.error());
    }
    mcp_change = std::move(*planned);
  }
  const auto home_text = env::text("HOME");
  if (!home_text) {
    return fail("HOME env var not set");
  }
  const fs::path home(*home_text);
  const fs::path skills = home / ".claude" / "skills";
  if (auto done = install_file(skills / "quarnel", "SKILL.md", usage_skill(), "installed skill");
      !done) {
    return done;
  }
  if (auto done = install_file(skills / "quarnel-build", "SKILL.md", assets::build_skill,
                               "installed build skill");
      !done) {
    return done;
  }
  const fs::path completions = home / ".local" / "share" / "bash-completion" / "completions";
  const std::string script = completion_script(Shell::bash);
  if (auto done = install_file(completions, "quarnel", script, "installed completions"); !done) {
    return done;
  }
  add_bashrc_block(home);
  if (mcp_change) {
    return apply_mcp_config(*mcp_change);
  }
  print_mcp_config();
  return {};
}

}  // namespace quarnel::cli
