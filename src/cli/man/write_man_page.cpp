// Writes quarnel(1) to standard output when the program is built: the sections generated from
// the command-line definition, then the hand-written ones (exit status, environment, files).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/command_line.hpp"
#include "cli/man_page.hpp"
#include "quarnel/assets/man_page_sections.hpp"

int main() {
  std::string page = quarnel::cli::man_page(*quarnel::cli::build_command_line());
  page += quarnel::assets::man_page_sections;
  const bool written = std::fwrite(page.data(), 1, page.size(), stdout) == page.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
