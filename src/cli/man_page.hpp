#pragma once
// The manual page quarnel(1), written from the command-line definition when the program is built,
// so that it shows exactly the subcommands, arguments and texts that --help shows.
#include <string>
#include <string_view>

// Only the files that build or read a definition include the parser itself.
namespace CLI {
class App;
}  // namespace CLI

namespace quarnel::cli {

// The generated part of the page in roff: NAME, SYNOPSIS, DESCRIPTION with the subcommands, the
// program's OPTIONS, and a SUBCOMMANDS section with the usage line, description, arguments and
// options of each, every option with its help text, default, variable and possible values.
std::string man_page(const CLI::App& definition);

// `text` as roff input: backslashes and hyphens escaped, a control character at the start of a
// line neutralised, and anything beyond ASCII written as a named Unicode character.
std::string roff_text(std::string_view text);

}  // namespace quarnel::cli
