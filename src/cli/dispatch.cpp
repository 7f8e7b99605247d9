#include "cli/dispatch.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "base/console.hpp"
#include "cli/command_line.hpp"
#include "cli/completions.hpp"
#include "cli/help_formatter.hpp"
#include "cli/install.hpp"
#include "lookup/bom_command.hpp"
#include "lookup/mcp_stdio.hpp"
#include "lookup/oneshot.hpp"
#include "service/service.hpp"

namespace quarnel::cli {
namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// What the parser answers by itself (help, version, usage errors), with the exit status.
struct ParserReply {
  int status = exit_usage;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Cli, ParserReply>;

// "quarnel" or "quarnel search": the command line as far as the parser got.
std::string command_path(const CLI::App& app) {
  std::string path(program_name);
  for (const CLI::App* sub : app.get_subcommands()) {
    path.append(" ").append(sub->get_name());
  }
  return path;
}

ParserReply usage_error(const CLI::App& app, std::string_view message) {
  const std::string path = command_path(app);
  const CLI::App* level = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
  std::string text = "error: " + std::string(message) + "\n\n";
  text += HelpFormatter().make_usage(level, path);
  text += "\nFor more information, try '" + path + " --help'.\n";
  return ParserReply{.status = exit_usage, .out = {}, .err = text};
}

// `quarnel help [SUBCOMMAND]`: the help of the top level or of the named subcommand.
ParserReply help_reply(CLI::App& app, const CLI::App& help) {
  const CLI::Option* target = help.get_option_no_throw(std::string(help_target));
  if (target == nullptr || target->results().empty()) {
    return ParserReply{.status = exit_success,
                       .out = app.get_formatter()->make_help(&app, std::string(program_name),
                                                             CLI::AppFormatMode::Normal),
                       .err = {}};
  }
  CLI::App* sub = find_subcommand(app, target->results().back());
  if (sub == nullptr) {
    return usage_error(app, "the subcommand '" + target->results().back() + "' wasn't recognized");
  }
  return ParserReply{
      .status = exit_success, .out = sub->help(std::string(program_name)), .err = {}};
}

// The parser passes an empty value through a flag's check; the flags with a variable (`--dev`)
// each have one check, which an empty value must pass like any other.
void check_empty_flag_value(CLI::Option& flag) {
  std::string empty;
  const std::string message = (*flag.get_validator())(empty);
  if (!message.empty()) {
    throw CLI::ValidationError(flag.get_name(), message);
  }
}

// The parser skips a variable that is set but empty; here it counts as given, so an empty
// MOUSER_API is the empty text and an empty MOUSER_PORT or QUARNEL_DEV is rejected.
void apply_empty_environment(CLI::App& sub) {
  for (CLI::Option* option : sub.get_options()) {
    if (option->get_envname().empty() || option->count() > 0) {
      continue;
    }
    const char* value = std::getenv(option->get_envname().c_str());
    if (value == nullptr || *value != '\0') {
      continue;
    }
    if (option->get_expected_max() == 0) {
      check_empty_flag_value(*option);
    }
    option->add_result(std::string{});
    option->run_callback();
  }
}

ParseOutcome parse(CLI::App& app, int argc, char** argv) {
  const std::vector<std::string> args = spell_out_empty_values({argv, argv + argc});
  std::vector<const char*> words;
  for (const std::string& arg : args) {
    words.push_back(arg.c_str());
  }
  app.parse(static_cast<int>(words.size()), words.data());
  if (app.get_subcommands().empty()) {
    return usage_error(app, "a subcommand is required but one was not provided");
  }
  CLI::App& chosen = *app.get_subcommands().front();
  if (chosen.get_name() == help_subcommand) {
    return help_reply(app, chosen);
  }
  if (auto message = flag_given_a_value(app, args)) {
    return usage_error(app, *message);
  }
  apply_empty_environment(chosen);
  auto cli = read_cli(app);
  if (!cli) {
    return usage_error(app, cli.error());
  }
  return std::move(*cli);
}

// Every outcome of the parser: help and version end with 0, everything else is a usage error.
ParseOutcome parse_command_line(int argc, char** argv) {
  try {
    auto app = build_command_line();
    if (argc <= 1) {
      return ParserReply{.status = exit_usage, .out = {}, .err = app->help()};
    }
    try {
      return parse(*app, argc, argv);
    } catch (const CLI::CallForHelp&) {
      return ParserReply{.status = exit_success, .out = app->help(), .err = {}};
    } catch (const CLI::CallForAllHelp&) {
      return ParserReply{.status = exit_success, .out = app->help(), .err = {}};
    } catch (const CLI::CallForVersion& version) {
      return ParserReply{
          .status = exit_success, .out = std::string(version.what()) + "\n", .err = {}};
    } catch (const CLI::ParseError& error) {
      return usage_error(*app, error.what());
    }
  } catch (const std::exception& error) {
    return ParserReply{.status = exit_usage, .out = {}, .err = std::string(error.what()) + "\n"};
  }
}

void write_all(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int finish(const Status& outcome) {
  if (!outcome) {
    console::print_error(outcome.error());
    return exit_failure;
  }
  return exit_success;
}

int run_serve(const Commands& command) {
  return finish(service::run_service(std::get<service::ServeArgs>(command)));
}
int run_search(const Commands& command) {
  return finish(lookup::run_search(std::get<lookup::SearchArgs>(command)));
}
int run_part(const Commands& command) {
  return finish(lookup::run_part(std::get<lookup::PartArgs>(command)));
}
int run_bom(const Commands& command) {
  return finish(lookup::run_bom(std::get<lookup::BomArgs>(command)));
}
int run_health(const Commands& command) {
  return finish(lookup::run_health(std::get<lookup::HealthArgs>(command)));
}
int run_app(const Commands& command) {
  return finish(app::run_app(std::get<app::AppArgs>(command)));
}
int run_mcp(const Commands& command) {
  return finish(lookup::run_mcp(std::get<lookup::McpArgs>(command)));
}
int run_install(const Commands& command) {
  const bool mcp = std::get<Install>(command).mcp;
  return finish(cli::run_install(mcp ? WriteMcpConfig::yes : WriteMcpConfig::no));
}

// The script goes straight to standard output; there is no handler outcome.
int run_completions(const Commands& command) {
  print_completions(std::get<Completions>(command).shell);
  return exit_success;
}

struct Subcommand {
  std::string_view name;
  int (*run)(const Commands&);
};

// One row per alternative of `Commands`, in the same order.
constexpr std::array<Subcommand, 9> subcommands = {{
    {"serve", run_serve},
    {"search", run_search},
    {"part", run_part},
    {"bom", run_bom},
    {"health", run_health},
    {"app", run_app},
    {"mcp", run_mcp},
    {"install", run_install},
    {"completions", run_completions},
}};
static_assert(subcommands.size() == std::variant_size_v<Commands>);

}  // namespace

int run_command_line(int argc, char** argv) {
  ParseOutcome outcome = parse_command_line(argc, argv);
  if (auto* reply = std::get_if<ParserReply>(&outcome)) {
    write_all(stdout, reply->out);
    write_all(stderr, reply->err);
    return reply->status;
  }
  const Cli& cli = std::get<Cli>(outcome);
  return subcommands.at(cli.command.index()).run(cli.command);
}

}  // namespace quarnel::cli
