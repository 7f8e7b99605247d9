#include "cli/mcp_config.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json.hpp"
#include "base/text.hpp"

namespace quarnel::cli {
namespace {

namespace fs = std::filesystem;
// Ordered, so that the user's file keeps its members where they were.
using Document = nlohmann::ordered_json;

Document quarnel_entry() {
  return Document{{"command", "quarnel"}, {"args", Document::array({"mcp"})}};
}

std::string written(const Document& document) {
  // Strings were checked to be UTF-8, so replacing bad bytes never happens; it only keeps the
  // writer from throwing.
  return document.dump(2, ' ', false, Document::error_handler_t::replace) + "\n";
}

std::string refusal(const fs::path& path, const std::string& why) {
  return path.string() + ": " + why + "; left it unchanged (fix it or move it away, then run " +
         "`quarnel install --mcp` again)";
}

Expected<std::string> read_whole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return fail("read " + path.string() + ": cannot open it");
  }
  std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) {
    return fail("read " + path.string() + ": read error");
  }
  return content;
}

// The JSON value, or why the text is not one: not UTF-8, not JSON, or nested too deep to write
// back safely.
Expected<Document> parse_document(const fs::path& path, const std::string& content) {
  if (!text::is_valid_utf8(content)) {
    return fail(refusal(path, "not UTF-8 text"));
  }
  if (auto checked = json::parse(content); !checked) {
    return fail(refusal(path, "not valid JSON (" + checked.error() + ")"));
  }
  Document document = Document::parse(content, nullptr, false);
  if (document.is_discarded()) {
    return fail(refusal(path, "not valid JSON"));
  }
  return document;
}

Document only_quarnel() {
  return Document{{"mcpServers", Document{{"quarnel", quarnel_entry()}}}};
}

}  // namespace

std::string mcp_config_line() {
  return only_quarnel().dump();
}

Expected<std::optional<std::string>> merged_mcp_config(const fs::path& path) {
  std::error_code error;
  const bool exists = fs::exists(path, error);
  if (error) {
    return fail(path.string() + ": " + error.message());
  }
  if (!exists) {
    return written(only_quarnel());
  }
  auto content = read_whole(path);
  if (!content) {
    return fail(content.error());
  }
  if (text::trim(*content).empty()) {
    return written(only_quarnel());
  }
  auto document = parse_document(path, *content);
  if (!document) {
    return fail(document.error());
  }
  if (!document->is_object()) {
    return fail(refusal(path, "not a JSON object"));
  }
  auto servers = document->find("mcpServers");
  if (servers == document->end()) {
    (*document)["mcpServers"] = Document::object();
    servers = document->find("mcpServers");
  }
  if (!servers->is_object()) {
    return fail(refusal(path, "its mcpServers is not a JSON object"));
  }
  if (servers->contains("quarnel")) {
    return std::optional<std::string>();
  }
  (*servers)["quarnel"] = quarnel_entry();
  return written(*document);
}

Status write_mcp_config(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::path target = path;
  // A missing file is no error here: it is about to be created.
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    target = fs::canonical(path, error);
    if (error) {
      return fail(path.string() + ": " + error.message());
    }
  }
  const fs::path staged = target.string() + ".quarnel-" + std::to_string(::getpid());
  {
    std::ofstream file(staged, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      fs::remove(staged, error);
      return fail("write " + staged.string() + ": cannot write it");
    }
  }
  // The file keeps its permissions.
  if (fs::exists(target, error)) {
    fs::permissions(staged, fs::status(target, error).permissions(), error);
  }
  fs::rename(staged, target, error);
  if (error) {
    const std::string why = error.message();
    fs::remove(staged, error);
    return fail("write " + target.string() + ": " + why);
  }
  return {};
}

}  // namespace quarnel::cli
