#pragma once
// The state file on disk. It sits at a fixed path in a directory anyone may write to, so
// reading accepts only a regular file of sane size, and writing never follows what is at the
// path: a fresh temporary file is renamed over it.
#include <string>

namespace quarnel::quota {

// The file's text; empty when it is missing, unreadable or not a regular file.
std::string read_state_text(const std::string& path);

// Replaces the file whole; false when that was not possible (nothing is left behind).
bool write_state_text(const std::string& path, const std::string& text);

}  // namespace quarnel::quota
