#pragma once
// The stdio MCP server's entry in Claude Code's project configuration, `.mcp.json`:
// {"mcpServers":{"quarnel":{"command":"quarnel","args":["mcp"]}}}.
#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace quarnel::cli {

inline constexpr std::string_view mcp_config_file = ".mcp.json";

// A whole .mcp.json holding only quarnel's entry, on one line.
std::string mcp_config_line();

// The file's new text with quarnel's entry added and everything else kept in its order; nothing
// when the file already names a server "quarnel" (which is left as the user set it). A missing
// file counts as empty. A file that is not a JSON object, or whose mcpServers is not one, is
// refused: it is never rewritten from a guess.
Expected<std::optional<std::string>> merged_mcp_config(const std::filesystem::path& path);

// Replaces the file (or the file a symbolic link points at) whole: the text goes to a file
// beside it, which is then renamed over it.
Status write_mcp_config(const std::filesystem::path& path, const std::string& text);

}  // namespace quarnel::cli
