#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cli/help_formatter.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::cli {
namespace {

constexpr std::string_view description =
    "Mouser Electronics search: CLI, backend HTTP service, and webview app";

constexpr std::uint64_t port_max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t limit_max = std::numeric_limits<std::uint32_t>::max();

// The parser's own integer reading would also take signs, hex and octal; values here are plain
// decimal numbers.
CLI::Validator whole_number(std::uint64_t max) {
  return CLI::Validator(
      [max](std::string& value) -> std::string {
        if (parse_whole_number(value, max)) {
          return {};
        }
        return "'" + value + "' is not a whole number from 0 to " + std::to_string(max);
      },
      "", "whole number");
}

// Text arguments travel into JSON bodies, which hold UTF-8 only.
CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (text::is_valid_utf8(value)) {
          return {};
        }
        return "the value is not valid UTF-8";
      },
      "", "UTF-8 text");
}

// The possible values, listed in braces as the value's type so help and completions show them.
std::string brace_list(const std::vector<std::string>& names) {
  std::string list = "{";
  for (const std::string& name : names) {
    list.append(list.size() > 1 ? "," : "").append(name);
  }
  return list + "}";
}

CLI::Validator one_of(const std::vector<std::string>& names) {
  CLI::Validator choices = CLI::IsMember(names);
  choices.description("");
  return choices;
}

// A value limited to a list names the list as its type, for help and completions.
CLI::Option* limit_to(CLI::Option* option, const std::vector<std::string>& names) {
  return option->type_name(brace_list(names))->check(one_of(names));
}

CLI::Option* add_value(CLI::App& sub, const std::string& name, const std::string& help) {
  return sub.add_option(name, CLI::callback_t{}, help, false);
}

CLI::Option* add_positional(CLI::App& sub, const std::string& name, const std::string& help) {
  return add_value(sub, name, help)->required();
}

CLI::Option* add_flag(CLI::App& sub, const std::string& name, const std::string& help) {
  return sub.add_flag(name, help)->disable_flag_override();
}

CLI::Option* add_api(CLI::App& sub, const std::string& help) {
  return add_value(sub, "--api", help)
      ->type_name("<API>")
      ->envname("MOUSER_API")
      ->check(utf8_text());
}

CLI::App* add_subcommand(CLI::App& app, const std::string& name, const std::string& help) {
  CLI::App* sub = app.add_subcommand(name, help);
  // With a callback of its own a subcommand reads its environment and checks its values only
  // when it is the chosen one.
  sub->parse_complete_callback([] {});
  return sub;
}

void add_serve(CLI::App& app) {
  CLI::App* sub = add_subcommand(
      app, "serve",
      "Run the backend HTTP proxy on port 8775 (replacement for the old "
      "ostrel/services/mouser/server). Keeps the API key server-side, caches responses "
      "in-memory, exposes a JSON API used by CLI + app");
  add_value(*sub, "--port", "Port to listen on")
      ->type_name("<PORT>")
      ->default_str("8775")
      ->envname("MOUSER_PORT")
      ->check(whole_number(port_max));
  add_value(*sub, "--bind", "Address to listen on (0.0.0.0: every IPv4 interface)")
      ->type_name("<ADDRESS>")
      ->default_str("0.0.0.0")
      ->envname("MOUSER_BIND")
      ->check(utf8_text());
  add_value(*sub, "--store",
            "Answer store file, or none (defaults to $QUARNEL_STORE or "
            "$XDG_STATE_HOME/quarnel/answers.sqlite3)")
      ->type_name("<PATH>")
      ->check(utf8_text());
}

void add_search(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "search", "One-shot search: prints JSON results for a keyword or MPN");
  add_positional(*sub, "KEYWORD", "Keyword, manufacturer part number, or Mouser part number")
      ->check(utf8_text());
  add_value(*sub, "--limit", "Max results (1-50)")
      ->type_name("<LIMIT>")
      ->default_str("10")
      ->check(whole_number(limit_max));
  add_flag(*sub, "--in-stock-only", "Only parts currently in stock");
  add_api(*sub, "Backend URL (defaults to $MOUSER_API or http://127.0.0.1:8775)");
}

void add_part(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "part", "One-shot part lookup: prints JSON for a specific part");
  add_positional(*sub, "PART_NUMBER", "Mouser PN (511-STM32F103RBT6) or MPN (STM32F103RBT6)")
      ->check(utf8_text());
  add_api(*sub, "");
}

// A whole number from 1 to `max`.
CLI::Validator positive_number(std::uint64_t max) {
  return CLI::Validator(
      [max](std::string& value) -> std::string {
        const auto number = parse_whole_number(value, max);
        if (number && *number > 0) {
          return {};
        }
        return "'" + value + "' is not a whole number from 1 to " + std::to_string(max);
      },
      "", "positive number");
}

void add_bom(CLI::App& app) {
  CLI::App* sub = add_subcommand(
      app, "bom",
      "Price a bill of materials (CSV, TSV or semicolon-separated) for N boards: order "
      "quantities, price breaks, stock, lifecycle warnings and totals, with Mouser part numbers "
      "looked up ten to a call");
  add_positional(*sub, "FILE", "The BOM file, or - for standard input");
  add_value(*sub, "--boards", "Number of boards to build")
      ->type_name("<BOARDS>")
      ->default_str("1")
      ->check(positive_number(limit_max));
  limit_to(add_value(*sub, "--format",
                     "Output: JSON, an aligned table, or the BOM as CSV with "
                     "priced columns appended"),
           {"json", "table", "csv"})
      ->default_str("json");
  add_api(*sub, "Backend URL (defaults to $MOUSER_API or http://127.0.0.1:8775)");
}

void add_health(CLI::App& app) {
  CLI::App* sub = add_subcommand(
      app, "health", "Check backend/service health (reachability + API-key + test call)");
  add_api(*sub, "");
}

void add_app(CLI::App& app) {
  CLI::App* sub = add_subcommand(app, "app",
                                 "Open the Mouser search webview as a Nimbrel tab. Runs a local "
                                 "HTTP server, talks to a backend for real API calls");
  add_value(*sub, "--port", "Port the local app server listens on")
      ->type_name("<PORT>")
      ->default_str("8789")
      ->check(whole_number(port_max));
  add_value(*sub, "--bind", "Address the local app server listens on (loopback unless given)")
      ->type_name("<ADDRESS>")
      ->default_str("127.0.0.1")
      ->envname("QUARNEL_APP_BIND")
      ->check(utf8_text());
  add_api(*sub,
          "Backend URL for Mouser API calls (defaults to $MOUSER_API or http://127.0.0.1:8775)");
  add_value(*sub, "--tab-name", "Nimbrel tab name")
      ->type_name("<TAB_NAME>")
      ->default_str("Mouser Search")
      ->check(utf8_text());
  add_flag(*sub, "--no-tab", "Skip opening the Nimbrel tab (useful for local browser testing)");
  add_flag(*sub, "--dev", "Enable `/eval` hot-patch channel for development")
      ->envname("QUARNEL_DEV")
      ->check(one_of({"true", "false"}));
}

void add_mcp(CLI::App& app) {
  CLI::App* sub = add_subcommand(app, "mcp",
                                 "MCP server for AI assistants on standard input/output: tools "
                                 "search_parts, get_part, price_bom, service_health");
  add_api(*sub, "Backend URL (defaults to $MOUSER_API or http://127.0.0.1:8775)");
}

void add_install(CLI::App& app) {
  CLI::App* sub = add_subcommand(app, "install",
                                 "Install SKILL.md + bash completions to ~/.claude and ~/.local");
  add_flag(*sub, "--mcp",
           "Also add the quarnel MCP server to .mcp.json in the current directory (Claude Code's "
           "project configuration)");
}

void add_completions(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "completions", "Print bash completion script (used by `install`)");
  limit_to(add_positional(*sub, "SHELL", ""), {shell_names.begin(), shell_names.end()});
}

// `quarnel help [SUBCOMMAND]`, as the parser offers it; dispatch prints the help it names.
void add_help(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    names.push_back(sub->get_name());
  }
  names.emplace_back(help_subcommand);
  CLI::App* sub = add_subcommand(app, std::string(help_subcommand),
                                 "Print this message or the help of the given subcommand(s)");
  limit_to(add_value(*sub, std::string(help_target), "The subcommand whose help to print"), names);
}

// Help is answered as soon as it is seen, for the level where it stands: `quarnel --help search`
// is the top level's help, and a missing keyword or a bad variable does not hide it.
void answer_help_at_once(CLI::App& app) {
  if (CLI::Option* help = app.get_help_ptr()) {
    help->trigger_on_parse()->each([](const std::string&) { throw CLI::CallForHelp(); });
  }
  for (CLI::App* sub : app.get_subcommands({})) {
    answer_help_at_once(*sub);
  }
}

}  // namespace

std::string_view shell_name(Shell shell) {
  return shell_names.at(static_cast<std::size_t>(shell));
}

std::optional<Shell> shell_from_name(std::string_view name) {
  for (std::size_t i = 0; i < shell_names.size(); ++i) {
    if (shell_names.at(i) == name) {
      return static_cast<Shell>(i);
    }
  }
  return std::nullopt;
}

std::vector<std::string> spell_out_empty_values(std::vector<std::string> args) {
  std::vector<std::string> spelled;
  bool options_ended = false;
  for (std::string& arg : args) {
    if (arg == "--") {
      options_ended = true;
    }
    if (!options_ended && arg.size() > 3 && arg.starts_with("--") &&
        arg.find('=') == arg.size() - 1) {
      arg.pop_back();
      spelled.push_back(std::move(arg));
      spelled.emplace_back();
      continue;
    }
    spelled.push_back(std::move(arg));
  }
  return spelled;
}

std::optional<std::string> flag_given_a_value(const CLI::App& parsed,
                                              const std::vector<std::string>& args) {
  const std::vector<CLI::App*> chosen = parsed.get_subcommands();
  const CLI::App& level = chosen.empty() ? parsed : *chosen.front();
  for (const std::string& arg : args) {
    if (arg == "--") {
      break;
    }
    const auto equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string::npos) {
      continue;
    }
    const CLI::Option* option = level.get_option_no_throw(arg.substr(0, equals));
    if (option != nullptr && option->get_expected_max() == 0) {
      return "unexpected value '" + arg.substr(equals + 1) + "' for '" + arg.substr(0, equals) +
             "' found; a flag takes no value";
    }
  }
  return std::nullopt;
}

std::vector<std::string> choices_in(std::string_view type_name) {
  if (type_name.size() < 2 || type_name.front() != '{' || type_name.back() != '}') {
    return {};
  }
  std::vector<std::string> choices;
  std::string current;
  for (char c : type_name.substr(1, type_name.size() - 2)) {
    if (c == ',') {
      choices.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  choices.push_back(std::move(current));
  return choices;
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t max) {
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::unique_ptr<CLI::App> build_command_line() {
  auto app = std::make_unique<CLI::App>(std::string(description), std::string(program_name));
  app->formatter(std::make_shared<HelpFormatter>());
  app->set_version_flag("-V,--version", "quarnel " + std::string(build::version));
  app->require_subcommand(1);
  add_serve(*app);
  add_search(*app);
  add_part(*app);
  add_bom(*app);
  add_health(*app);
  add_app(*app);
  add_mcp(*app);
  add_install(*app);
  add_completions(*app);
  add_help(*app);
  answer_help_at_once(*app);
  return app;
}

CLI::App* find_subcommand(CLI::App& app, std::string_view name) {
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) {
      return sub;
    }
  }
  return nullptr;
}

}  // namespace quarnel::cli
