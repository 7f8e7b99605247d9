// Reading the chosen subcommand's values out of a parsed definition into its argument record.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "store/settings.hpp"
#include "upstream/limits.hpp"

namespace quarnel::cli {
namespace {

std::string missing(std::string_view id) {
  return "the following required argument was not provided: " + std::string(id);
}

const CLI::Option* option(const CLI::App& sub, std::string_view name) {
  return sub.get_option_no_throw(std::string(name));
}

// The value from the command line or the environment, else the definition's default.
Expected<std::string> value_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr) {
    return fail(missing(id));
  }
  if (!opt->results().empty()) {
    return opt->results().back();
  }
  if (!opt->get_default_str().empty()) {
    return opt->get_default_str();
  }
  return fail(missing(id));
}

std::optional<std::string> optional_value_of(const CLI::App& sub, std::string_view name) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr || opt->results().empty()) {
    return std::nullopt;
  }
  return opt->results().back();
}

// A flag is on when given, or when its environment variable says "true".
Expected<bool> flag_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr) {
    return fail(missing(id));
  }
  return !opt->results().empty() && opt->results().back() == "true";
}

template <class Number>
Expected<Number> number_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  auto text = value_of(sub, name, id);
  if (!text) {
    return fail(text.error());
  }
  auto number = parse_whole_number(*text, std::numeric_limits<Number>::max());
  if (!number) {
    return fail(missing(id));
  }
  return static_cast<Number>(*number);
}

Expected<Commands> read_serve(const CLI::App& sub) {
  auto port = number_of<std::uint16_t>(sub, "--port", "port");
  auto bind = value_of(sub, "--bind", "bind");
  for (const auto* error : {port ? nullptr : &port.error(), bind ? nullptr : &bind.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  return service::ServeArgs{
      .port = *port, .bind = *bind, .store = optional_value_of(sub, "--store")};
}

Expected<Commands> read_search(const CLI::App& sub) {
  auto keyword = value_of(sub, "KEYWORD", "keyword");
  auto limit = number_of<std::uint32_t>(sub, "--limit", "limit");
  auto in_stock_only = flag_of(sub, "--in-stock-only", "in_stock_only");
  for (const auto* error : {keyword ? nullptr : &keyword.error(), limit ? nullptr : &limit.error(),
                            in_stock_only ? nullptr : &in_stock_only.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  return lookup::SearchArgs{.keyword = *keyword,
                            .limit = *limit,
                            .in_stock_only = *in_stock_only,
                            .api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_part(const CLI::App& sub) {
  auto part_number = value_of(sub, "PART_NUMBER", "part_number");
  if (!part_number) {
    return fail(part_number.error());
  }
  return lookup::PartArgs{.part_number = *part_number, .api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_bom(const CLI::App& sub) {
  auto file = value_of(sub, "FILE", "file");
  auto boards = number_of<std::uint32_t>(sub, "--boards", "boards");
  auto format = value_of(sub, "--format", "format");
  for (const auto* error : {file ? nullptr : &file.error(), boards ? nullptr : &boards.error(),
                            format ? nullptr : &format.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  const auto chosen = *format == "table" ? lookup::BomFormat::table
                      : *format == "csv" ? lookup::BomFormat::csv
                                         : lookup::BomFormat::json;
  return lookup::BomArgs{
      .file = *file, .boards = *boards, .format = chosen, .api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_health(const CLI::App& sub) {
  return lookup::HealthArgs{.api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_app(const CLI::App& sub) {
  auto port = number_of<std::uint16_t>(sub, "--port", "port");
  auto bind = value_of(sub, "--bind", "bind");
  auto tab_name = value_of(sub, "--tab-name", "tab_name");
  auto no_tab = flag_of(sub, "--no-tab", "no_tab");
  auto dev = flag_of(sub, "--dev", "dev");
  for (const auto* error : {port ? nullptr : &port.error(), bind ? nullptr : &bind.error(),
                            tab_name ? nullptr : &tab_name.error(),
                            no_tab ? nullptr : &no_tab.error(), dev ? nullptr : &dev.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  return app::AppArgs{.port = *port,
                      .bind = *bind,
                      .api = optional_value_of(sub, "--api"),
                      .tab_name = *tab_name,
                      .no_tab = *no_tab,
                      .dev = *dev};
}

Expected<Commands> read_mcp(const CLI::App& sub) {
  return lookup::McpArgs{.api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_install(const CLI::App& sub) {
  auto mcp = flag_of(sub, "--mcp", "mcp");
  if (!mcp) {
    return fail(mcp.error());
  }
  return Install{.mcp = *mcp};
}

Expected<Commands> read_completions(const CLI::App& sub) {
  auto name = value_of(sub, "SHELL", "shell");
  if (!name) {
    return fail(name.error());
  }
  auto shell = shell_from_name(*name);
  if (!shell) {
    return fail(missing("shell"));
  }
  return Completions{.shell = *shell};
}

struct Reader {
  std::string_view name;
  Expected<Commands> (*read)(const CLI::App&);
};

constexpr std::array<Reader, 9> readers = {{
    {"serve", read_serve},
    {"search", read_search},
    {"part", read_part},
    {"bom", read_bom},
    {"health", read_health},
    {"app", read_app},
    {"mcp", read_mcp},
    {"install", read_install},
    {"completions", read_completions},
}};

// The subcommands that may call Mouser, whose key limits are read from the environment: a bad
// setting is a usage error before anything runs.
constexpr std::array<std::string_view, 6> calling_mouser = {"serve", "search", "part",
                                                            "bom",   "health", "mcp"};

Status check_limit_settings(std::string_view subcommand) {
  if (std::ranges::find(calling_mouser, subcommand) == calling_mouser.end()) {
    return {};
  }
  if (auto limits = upstream::limits_from_environment(); !limits) {
    return fail(limits.error());
  }
  if (auto size = store::store_max_bytes_from_environment(); !size) {
    return fail(size.error());
  }
  if (auto age = store::stale_max_age_from_environment(); !age) {
    return fail(age.error());
  }
  return {};
}

}  // namespace

Expected<Cli> read_cli(const CLI::App& parsed) {
  const std::vector<CLI::App*> chosen = parsed.get_subcommands();
  if (chosen.empty()) {
    return fail("a subcommand is required but one was not provided");
  }
  const CLI::App& sub = *chosen.front();
  for (const Reader& reader : readers) {
    if (sub.get_name() == reader.name) {
      auto command = reader.read(sub);
      if (!command) {
        return fail(command.error());
      }
      if (auto settings = check_limit_settings(reader.name); !settings) {
        return fail(settings.error());
      }
      return Cli{.command = std::move(*command)};
    }
  }
  return fail("the subcommand '" + sub.get_name() + "' wasn't recognized");
}

}  // namespace quarnel::cli
