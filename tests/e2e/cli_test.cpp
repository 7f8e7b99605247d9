// The real executable's command line: help, version, usage errors and their exit statuses, the
// environment fallbacks, the handler's ERROR: line, `install` in a temporary home and the
// completion scripts run in real shells.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

bool has_usage_error(const RunResult& run) {
  return run.exit_status == 2 && run.out.empty() && run.err.starts_with("error: ") &&
         run.err.find("Usage: quarnel") != std::string::npos;
}

TEST(CliHelp, NoArgumentsPrintsTheTopLevelHelpOnStandardError) {
  const auto run = run_quarnel({});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(
      "Mouser Electronics search: CLI, backend HTTP service, and webview app\n"))
      << run.err;
  EXPECT_NE(run.err.find("completions"), std::string::npos);
}

TEST(CliHelp, HelpGoesToStandardOutputWithStatusZero) {
  const auto top = run_quarnel({"--help"});
  EXPECT_EQ(top.exit_status, 0);
  EXPECT_EQ(top.err, "");
  EXPECT_EQ(run_quarnel({"-h"}).out, top.out);
  EXPECT_EQ(run_quarnel({"help"}).out, top.out);
  size_t previous = 0;
  for (const char* name : {"serve", "search", "part", "bom", "health", "app", "mcp", "install",
                           "completions", "help"}) {
    const size_t at = top.out.find(std::string("\n  ") + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, previous) << name << " is listed out of order";
    previous = at;
  }
  EXPECT_NE(top.out.find("Run the backend HTTP proxy on port 8775 (replacement for the old "
                         "ostrel/services/mouser/server). Keeps the API key server-side, caches "
                         "responses in-memory, exposes a JSON API used by CLI + app"),
            std::string::npos);

  const auto search = run_quarnel({"help", "search"});
  EXPECT_EQ(search.exit_status, 0);
  EXPECT_EQ(search.err, "");
  EXPECT_TRUE(search.out.starts_with(
      "One-shot search: prints JSON results for a keyword or MPN\nUsage: quarnel search"))
      << search.out;
  EXPECT_EQ(run_quarnel({"search", "--help"}).out, search.out);
  // Help is for the level where it stands and wins over a missing keyword or a bad variable.
  EXPECT_EQ(run_quarnel({"--help", "search"}).out, top.out);
  EXPECT_EQ(run_quarnel({"search", "-h"}).out, search.out);
  const auto serve = run_quarnel({"serve", "--help"}, {{"MOUSER_PORT", "bad"}});
  EXPECT_EQ(serve.exit_status, 0) << serve.err;
  EXPECT_NE(serve.out.find("--port <PORT>"), std::string::npos) << serve.out;
}

TEST(CliHelp, VersionAtTheTopLevelOnly) {
  for (const char* flag : {"--version", "-V"}) {
    const auto run = run_quarnel({flag});
    EXPECT_EQ(run.exit_status, 0) << flag;
    EXPECT_EQ(run.out, "quarnel 0.1.8\n") << flag;
    EXPECT_EQ(run.err, "") << flag;
  }
  EXPECT_TRUE(has_usage_error(run_quarnel({"search", "x", "--version"})));
}

// The parser's rules have their own table (tests/cli/command_line_test.cpp); these rows prove the
// wiring of each way to a usage error: status 2, nothing on standard output, the message and the
// usage on standard error, naming what was wrong.
TEST(CliUsage, UsageErrorsEndWithStatusTwoAndNameTheProblem) {
  struct Case {
    Words args;
    EnvList env;
    Words named;
  };
  const Case cases[] = {
      {{"serve", "--port", "70000"}, {}, {"--port", "70000"}},                     // a value rule
      {{"completions", "tcsh"}, {}, {"tcsh", "bash,elvish,fish,powershell,zsh"}},  // choices
      {{"search"}, {}, {"KEYWORD"}},                         // a missing argument
      {{"search", "x", "--bogus"}, {}, {"--bogus"}},         // an unknown option
      {{"app", "--dev="}, {}, {}},                           // an empty value after "="
      {{"help", "bogus"}, {}, {"bogus"}},                    // the help subcommand's own check
      {{"serve"}, {{"MOUSER_PORT", "eighty"}}, {"eighty"}},  // a variable's value
      {{"serve"}, {{"MOUSER_PORT", ""}}, {}},                // a variable set but empty
      {{"app", "--no-tab"}, {{"QUARNEL_DEV", "1"}}, {"--dev"}},
  };
  for (const auto& c : cases) {
    // A row that slipped through would start a server: the time limit ends it.
    const auto run = run_quarnel(c.args, c.env, std::chrono::seconds(20));
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
    EXPECT_TRUE(has_usage_error(run)) << run.exit_status << "\n" << run.err;
    for (const auto& name : c.named) {
      EXPECT_NE(run.err.find(name), std::string::npos) << name << " in\n" << run.err;
    }
  }
}

// The parser's limits are the type's, not the help's "1-50": 0 and 500 reach the backend.
TEST(CliDispatch, AcceptedValuesReachTheHandlerUnchanged) {
  FakeServer backend([](const http::Request&) {
    return json_reply(200, R"({"components":[],"count":0,"query":"x"})");
  });
  for (const char* limit : {"0", "500", "4294967295"}) {
    backend.clear_requests();
    const auto run = run_quarnel({"search", "x", "--limit", limit, "--api", backend.url()});
    EXPECT_EQ(run.exit_status, 0) << limit << "\n" << run.err;
    ASSERT_EQ(backend.request_count(), 1U) << limit;
    EXPECT_NE(backend.requests().front().body.find(std::string("\"limit\":") + limit + "}"),
              std::string::npos)
        << backend.requests().front().body;
  }
}

TEST(CliDispatch, MouserApiFallsBackAndTheOptionWins) {
  FakeServer env_backend([](const http::Request&) {
    return json_reply(200, R"({"components":[],"count":0,"query":"x"})");
  });
  FakeServer option_backend([](const http::Request&) {
    return json_reply(200, R"({"components":[],"count":0,"query":"x"})");
  });
  auto run = run_quarnel({"search", "x"}, {{"MOUSER_API", env_backend.url()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(env_backend.request_count(), 1U);
  run = run_quarnel({"search", "x", "--api", option_backend.url()},
                    {{"MOUSER_API", env_backend.url()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(env_backend.request_count(), 1U);
  EXPECT_EQ(option_backend.request_count(), 1U);
}

TEST(CliDispatch, MouserPortIsTheServicePortAndTheOptionWins) {
  {
    const auto by_env = start_on_free_port(
        [](unsigned short free) {
          return Launch{{"serve"}, {{"MOUSER_PORT", std::to_string(free)}}};
        },
        "POST /");
    EXPECT_TRUE(wait_for_port(by_env.port)) << by_env.process->err();
  }
  const ClosedPort unused;
  const auto by_option = start_on_free_port(
      [&](unsigned short free) {
        return Launch{{"serve", "--port", std::to_string(free)},
                      {{"MOUSER_PORT", std::to_string(unused.port())}}};
      },
      "POST /");
  EXPECT_TRUE(wait_for_port(by_option.port)) << by_option.process->err();
}

// ---- install -------------------------------------------------------------------------------

constexpr const char* bashrc_block =
    "\n# quarnel completions\neval \"$(quarnel completions bash 2>/dev/null)\"\n";

struct Home {
  TempDir dir;
  fs::path usage_skill() const { return dir.path() / ".claude/skills/quarnel/SKILL.md"; }
  fs::path build_skill() const { return dir.path() / ".claude/skills/quarnel-build/SKILL.md"; }
  fs::path completion() const {
    return dir.path() / ".local/share/bash-completion/completions/quarnel";
  }
  fs::path bashrc() const { return dir.path() / ".bashrc"; }
  RunResult install() const { return run_quarnel({"install"}, {{"HOME", dir.path().string()}}); }
  std::string installed_lines() const {
    return "OK: installed skill \u2192 " + usage_skill().string() + "\n" +
           "OK: installed build skill \u2192 " + build_skill().string() + "\n" +
           "OK: installed completions \u2192 " + completion().string() + "\n";
  }
};

const std::string appended_line =
    "OK: appended completion source line to ~/.bashrc (open a new shell for it to take effect)\n";

// Without --mcp, install ends by showing the MCP configuration.
const std::string mcp_hint =
    "MCP server for Claude Code's project configuration, .mcp.json (`quarnel install --mcp` adds "
    "it to ./.mcp.json):\n"
    R"({"mcpServers":{"quarnel":{"command":"quarnel","args":["mcp"]}}})"
    "\n";

TEST(CliInstall, WithoutBashrcWritesTheFilesAndWarns) {
  const Home home;
  const auto run = home.install();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, home.installed_lines() + mcp_hint);
  EXPECT_EQ(run.err, "WARN: .bashrc: No such file or directory\n");
  EXPECT_FALSE(fs::exists(home.bashrc()));

  const std::string usage = read_file(home.usage_skill());
  EXPECT_TRUE(usage.starts_with("---\nname: quarnel\ndescription: ")) << usage.substr(0, 80);
  EXPECT_EQ(usage.find("@HOSTED_BACKEND_URL@"), std::string::npos);
  EXPECT_NE(usage.find("http"), std::string::npos);
  const std::string build = read_file(home.build_skill());
  EXPECT_TRUE(build.starts_with("---\nname: quarnel-build\ndescription: ")) << build.substr(0, 80);
  EXPECT_NE(build.find("#00b8b0"), std::string::npos);

  const auto printed = run_quarnel({"completions", "bash"});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(read_file(home.completion()), printed.out);
}

// Whatever the file holds, UTF-8 or not, the block goes in once: a run after one that appended
// it, or over a file that names the marker anywhere, leaves the file as it is.
TEST(CliInstall, AppendsTheBlockOnceWhateverTheFileHolds) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string named_elsewhere =
      "alias q=quarnel  # quarnel completions are loaded elsewhere\nx=1";
  const Case cases[] = {
      {"unterminated last line", "export A=1", std::string("export A=1") + bashrc_block},
      {"terminated last line", "export A=1\n", std::string("export A=1\n") + bashrc_block},
      {"empty", "", bashrc_block},
      {"not UTF-8", "x='\xff'\n", std::string("x='\xff'\n") + bashrc_block},
      {"marker in a comment", named_elsewhere, named_elsewhere},
      {"not UTF-8 with the block", std::string("\xfe\n") + bashrc_block + "\xff\n",
       std::string("\xfe\n") + bashrc_block + "\xff\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Home home;
    write_file(home.bashrc(), c.before);
    auto run = home.install();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out,
              home.installed_lines() + (c.before == c.after ? "" : appended_line) + mcp_hint);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(home.bashrc()), c.after);

    run = home.install();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, home.installed_lines() + mcp_hint);
    EXPECT_EQ(read_file(home.bashrc()), c.after);
  }
}

TEST(CliInstall, ReplacesAnExistingSkillWhole) {
  const Home home;
  fs::create_directories(home.usage_skill().parent_path());
  write_file(home.usage_skill(), std::string(100000, 'x'));
  ASSERT_EQ(home.install().exit_status, 0);
  const std::string usage = read_file(home.usage_skill());
  EXPECT_TRUE(usage.starts_with("---\nname: quarnel\n"));
  EXPECT_EQ(usage.find('x' + std::string(50, 'x')), std::string::npos);
}

TEST(CliInstall, WithoutHomeFails) {
  const auto run = run_program({"env", "-u", "HOME", QUARNEL_EXECUTABLE, "install"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ERROR: HOME env var not set\n");
}

TEST(CliInstall, ADirectoryThatCannotBeCreatedStopsIt) {
  const Home home;
  write_file(home.dir.path() / ".claude", "a file where a directory belongs");
  const auto run = home.install();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  const std::string prefix =
      "ERROR: create " + (home.dir.path() / ".claude/skills/quarnel").string() + ": ";
  EXPECT_TRUE(run.err.starts_with(prefix)) << run.err;
  EXPECT_FALSE(fs::exists(home.completion()));
}

TEST(CliInstall, AFileThatCannotBeWrittenStopsItAfterTheEarlierOnes) {
  const Home home;
  fs::create_directories(home.build_skill());  // a directory where the file belongs
  const auto run = home.install();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "OK: installed skill \u2192 " + home.usage_skill().string() + "\n");
  EXPECT_EQ(run.err, "ERROR: write " + home.build_skill().string() + ": Is a directory\n");
  EXPECT_TRUE(fs::exists(home.usage_skill()));
  EXPECT_FALSE(fs::exists(home.completion()));
}

// ---- install --mcp -------------------------------------------------------------------------

// `quarnel install --mcp` run in a project directory of its own.
struct Project {
  Home home;
  TempDir dir;
  fs::path config() const { return dir.path() / ".mcp.json"; }
  RunResult install_mcp() const {
    return run_program({"env", "-C", dir.path().string(), QUARNEL_EXECUTABLE, "install", "--mcp"},
                       {{"HOME", home.dir.path().string()}});
  }
};

const std::string only_quarnel = R"({
  "mcpServers": {
    "quarnel": {
      "command": "quarnel",
      "args": [
        "mcp"
      ]
    }
  }
}
)";

TEST(CliInstallMcp, AddsQuarnelToTheProjectsMcpJsonKeepingEverythingElse) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    std::string after;
  };
  const Case cases[] = {
      {"no file", std::nullopt, only_quarnel},
      {"empty file", " \n", only_quarnel},
      {"other servers, other members, kept in their order",
       R"({"z":1,"mcpServers":{"github":{"command":"gh-mcp","args":[],"env":{"T":"x"}}},"a":[true]})",
       R"({
  "z": 1,
  "mcpServers": {
    "github": {
      "command": "gh-mcp",
      "args": [],
      "env": {
        "T": "x"
      }
    },
    "quarnel": {
      "command": "quarnel",
      "args": [
        "mcp"
      ]
    }
  },
  "a": [
    true
  ]
}
)"},
      {"no mcpServers yet", R"({"note":"é"})", R"({
  "note": "é",
  "mcpServers": {
    "quarnel": {
      "command": "quarnel",
      "args": [
        "mcp"
      ]
    }
  }
}
)"},
  };
  for (const auto& c : cases) {
    const Project project;
    if (c.before) {
      write_file(project.config(), *c.before);
    }
    const auto run = project.install_mcp();
    EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, project.home.installed_lines() + "OK: added MCP server quarnel \u2192 " +
                           project.config().string() + "\n")
        << c.name;
    EXPECT_EQ(read_file(project.config()), c.after) << c.name;
    EXPECT_TRUE(fs::exists(project.home.usage_skill()));
  }
}

TEST(CliInstallMcp, AnEntryNamedQuarnelIsLeftAsTheUserSetIt) {
  const Project project;
  const std::string mine =
      R"({"mcpServers":{"quarnel":{"command":"/opt/quarnel","args":["mcp","--api","http://b:8775"]}}})";
  write_file(project.config(), mine);
  const auto run = project.install_mcp();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("OK: MCP server quarnel already in " + project.config().string() +
                                "; left as it is\n"))
      << run.out;
  EXPECT_EQ(read_file(project.config()), mine);
}

TEST(CliInstallMcp, AFileItCannotReadAsAnObjectIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string content;
    std::string why;
  };
  const Case cases[] = {
      {R"({"mcpServers": {)", "not valid JSON ("},
      {"{\"a\":1} // a comment", "not valid JSON ("},
      {"[1,2]", "not a JSON object;"},
      {R"({"mcpServers":"quarnel"})", "its mcpServers is not a JSON object;"},
      {R"({"mcpServers":["quarnel"]})", "its mcpServers is not a JSON object;"},
      {"{\"a\":\"\xff\"}", "not UTF-8 text;"},
      {std::string(100000, '[') + std::string(100000, ']'), "not valid JSON ("},
  };
  for (const auto& c : cases) {
    const Project project;
    write_file(project.config(), c.content);
    const auto run = project.install_mcp();
    EXPECT_EQ(run.exit_status, 1) << c.why;
    EXPECT_EQ(run.out, "");
    const std::string start = "ERROR: " + project.config().string() + ": " + c.why;
    EXPECT_TRUE(run.err.starts_with(start)) << run.err.substr(0, 300);
    EXPECT_TRUE(
        run.err.ends_with("left it unchanged (fix it or move it away, then run `quarnel "
                          "install --mcp` again)\n"))
        << run.err.substr(0, 300);
    EXPECT_EQ(read_file(project.config()), c.content);
    EXPECT_FALSE(fs::exists(project.home.usage_skill()));
  }
}

TEST(CliInstallMcp, ALinkedFileIsUpdatedWhereItLivesWithItsPermissions) {
  const Project project;
  const fs::path shared = project.dir / "shared-mcp.json";
  write_file(shared, R"({"mcpServers":{}})");
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(shared, project.config());
  const auto run = project.install_mcp();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(project.config()));
  EXPECT_EQ(read_file(shared), only_quarnel);
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// ---- completion scripts in real shells ------------------------------------------------------

// Sources the bash script, sets up the completion variables for `line` as typed so far and
// returns the words _quarnel offers, run in `dir` so file names are known.
Words bash_complete(const fs::path& script, const std::string& line, const fs::path& dir) {
  const std::string program = R"(
source "$1" || exit 3
cd "$3" || exit 4
line="$2"
read -ra words <<< "$line"
if [[ -z "$line" || "$line" == *" " ]]; then words+=(""); fi
COMP_WORDS=("${words[@]}")
COMP_CWORD=$(( ${#words[@]} - 1 ))
COMP_LINE="$line"
COMP_POINT=${#line}
_quarnel quarnel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";
  const auto run =
      run_program({"bash", "-c", program, "bash", script.string(), line, dir.string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Words offered;
  std::istringstream lines(run.out);
  for (std::string word; std::getline(lines, word);) {
    if (!word.empty()) {
      offered.push_back(word);
    }
  }
  return offered;
}

TEST(CliCompletions, BashScriptCompletesInBash) {
  const TempDir dir;
  const auto printed = run_quarnel({"completions", "bash"});
  ASSERT_EQ(printed.exit_status, 0);
  EXPECT_EQ(printed.err, "");
  const fs::path script = dir / "quarnel.bash";
  write_file(script, printed.out);
  write_file(dir / "datasheet.pdf", "");

  struct Case {
    std::string line;
    Words offered;
  };
  const Case cases[] = {
      {"quarnel se", {"serve", "search"}},
      {"quarnel ",
       {"serve", "search", "part", "bom", "health", "app", "mcp", "install", "completions", "help",
        "-h", "--help", "-V", "--version"}},
      {"quarnel -", {"-h", "--help", "-V", "--version"}},
      {"quarnel completions ", {"bash", "elvish", "fish", "powershell", "zsh"}},
      {"quarnel completions f", {"fish"}},
      {"quarnel search --", {"--limit", "--in-stock-only", "--api", "--help"}},
      {"quarnel search x -", {"--limit", "--in-stock-only", "--api", "-h", "--help"}},
      {"quarnel app --",
       {"--port", "--bind", "--api", "--tab-name", "--no-tab", "--dev", "--help"}},
      {"quarnel serve --p", {"--port"}},
      {"quarnel search x --limit ", {"datasheet.pdf", "quarnel.bash"}},
      {"quarnel app --tab-name d", {"datasheet.pdf"}},
      {"quarnel help s", {"serve", "search"}},
      {"quarnel search serve --a", {"--api"}},  // a keyword named like a subcommand
      {"quarnel install --h", {"--help"}},
      {"quarnel install --m", {"--mcp"}},
      {"quarnel mcp --", {"--api", "--help"}},
      {"quarnel bom --", {"--boards", "--format", "--api", "--help"}},
  };
  for (const auto& c : cases) {
    auto offered = bash_complete(script, c.line, dir.path());
    if (c.line.ends_with("--limit ")) {
      std::sort(offered.begin(), offered.end());
    }
    EXPECT_EQ(offered, c.offered) << "'" << c.line << "'";
  }

  const auto registration =
      run_program({"bash", "-c", "source \"$1\" && complete -p quarnel", "bash", script.string()});
  EXPECT_EQ(registration.out, "complete -o bashdefault -o default -o nosort -F _quarnel quarnel\n");
}

TEST(CliCompletions, EveryShellGetsAScript) {
  for (const char* shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
    const auto run = run_quarnel({"completions", shell});
    EXPECT_EQ(run.exit_status, 0) << shell;
    EXPECT_EQ(run.err, "") << shell;
    EXPECT_NE(run.out.find("quarnel"), std::string::npos) << shell;
    EXPECT_NE(run.out.find("completions"), std::string::npos) << shell;
    EXPECT_NE(run.out.find("powershell"), std::string::npos) << shell;
  }
}

bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$1\" >/dev/null", "sh", program}).exit_status == 0;
}

TEST(CliCompletions, ZshScriptParses) {
  if (!on_path("zsh")) {
    GTEST_SKIP() << "zsh is not installed";
  }
  const TempDir dir;
  write_file(dir / "_quarnel", run_quarnel({"completions", "zsh"}).out);
  const auto run = run_program({"zsh", "-n", (dir / "_quarnel").string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

TEST(CliCompletions, FishScriptCompletesInFish) {
  if (!on_path("fish")) {
    GTEST_SKIP() << "fish is not installed";
  }
  const TempDir dir;
  write_file(dir / "quarnel.fish", run_quarnel({"completions", "fish"}).out);
  const auto run = run_program(
      {"fish", "-c",
       "source $argv[1]; complete -C'quarnel completions '; echo ===; complete -C'quarnel se'",
       (dir / "quarnel.fish").string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("bash\nelvish\nfish\npowershell\nzsh\n===\n")) << run.out;
  EXPECT_NE(run.out.find("\nsearch\tOne-shot search"), std::string::npos) << run.out;
}

// Elvish has no line editor when it runs a script, so the editor's names are stood in for.
TEST(CliCompletions, ElvishScriptCompletesInElvish) {
  if (!on_path("elvish")) {
    GTEST_SKIP() << "elvish is not installed";
  }
  std::string script = run_quarnel({"completions", "elvish"}).out;
  const auto replace = [&script](const std::string& from, const std::string& to) {
    for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at)) {
      script.replace(at, from.size(), to);
    }
  };
  replace("set edit:completion:arg-completer[quarnel]", "set completer");
  replace("edit:complex-candidate", "complex-candidate");
  replace("edit:complete-filename", "complete-filename");
  const TempDir dir;
  write_file(dir / "test.elv",
             "var completer\n"
             "fn complex-candidate {|text &display=''| put $text }\n"
             "fn complete-filename {|prefix| put FILES }\n" +
                 script +
                 "$completer quarnel completions '' | to-lines\n"
                 "echo --\n"
                 "$completer quarnel search --limit '' | to-lines\n"
                 "echo --\n"
                 "$completer quarnel part x '' | to-lines\n");
  const auto run = run_program({"elvish", "-norc", (dir / "test.elv").string()});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "bash\nelvish\nfish\npowershell\nzsh\n-h\n--help\n--\nFILES\n--\n--api\n-h\n--help\n");
}

}  // namespace
}  // namespace quarnel::testing
