#pragma once
// A stand-in for the Nimbrel host tool `zarnik-cli`: a shell script in a temporary directory
// that records every argument vector, prints a chosen workspace document for "nimbrel
// workspace get", and exits with a chosen status per command ("get", "add-tab",
// "remove-tab"), or hangs.
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarnel::testing {

class FakeZarnik {
 public:
  FakeZarnik();

  // The script itself, and its directory to put first on PATH.
  std::filesystem::path program() const { return dir_ / "zarnik-cli"; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // A PATH value with the script's directory first.
  std::string search_path() const;

  void set_workspace(const std::string& document);
  // The command ends with this status and writes `stderr_text` to standard error.
  void fail(const std::string& command, int status, const std::string& stderr_text);
  // The command sleeps far longer than any test waits.
  void hang(const std::string& command);

  // Every argument vector received so far, without the program name, oldest first.
  std::vector<std::vector<std::string>> calls() const;

 private:
  TempDir dir_;
};

// Base64 (standard alphabet, "=" padding) back to bytes; the tests check the tab icon with it.
std::string decode_base64(const std::string& text);

}  // namespace quarnel::testing
