#pragma once
// The layout of quarnel's help: value names after the options, and the default, environment
// variable and possible values of an argument after its help text.
#include <CLI/CLI.hpp>

#include <string>

namespace quarnel::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace quarnel::cli
