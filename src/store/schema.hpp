#pragma once
// The layout of the store's file, its version and the steps that bring an older file up to date.
// A file is ours when its header carries our application id; its user version is the layout's.
#include <cstdint>

#include "base/expected.hpp"
#include "store/sqlite.hpp"

namespace quarnel::store {

inline constexpr std::int64_t schema_version = 1;
inline constexpr std::int64_t application_id = 0x51524e4c;  // "QRNL"

// Makes the file behind the connection ready for use: lays out a fresh (empty) file, brings one
// of ours up from an older version, and refuses anything else without writing to it. The error
// text is a clause naming the reason ("it holds another program's tables").
Status prepare_schema(Connection& connection);

}  // namespace quarnel::store
