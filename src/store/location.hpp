#pragma once
// The place of the store's file on disk.
#include <filesystem>

#include "base/expected.hpp"

namespace quarnel::store {

// Makes the path ready for SQLite to open: a regular file there is fine; a directory or any
// other kind of file is refused; when nothing is there, missing directories above it are
// created with mode 0700, as the state directory holds one user's data. The error text is a
// clause naming the reason ("it is a directory").
Status prepare_location(const std::filesystem::path& path);

}  // namespace quarnel::store
