#include "store/location.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quarnel::store {
namespace {

std::string reason_of(int error) {
  return std::generic_category().message(error);
}

Status make_directories(const std::filesystem::path& directory) {
  std::filesystem::path prefix;
  for (const auto& part : directory) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      continue;
    }
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      continue;
    }
    return fail("its directory " + prefix.string() + " cannot be created (" + reason_of(error) +
                ")");
  }
  return {};
}

}  // namespace

Status prepare_location(const std::filesystem::path& path) {
  if (path.empty()) {
    return fail("no path was given");
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return fail("it is a directory, not a file");
    }
    if (!S_ISREG(info.st_mode)) {
      return fail("it is not a regular file");
    }
    return {};
  }
  if (const int error = errno; error != ENOENT) {
    return fail("it cannot be reached (" + reason_of(error) + ")");
  }
  return make_directories(path.parent_path());
}

}  // namespace quarnel::store
