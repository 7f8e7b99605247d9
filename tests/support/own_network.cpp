#include "support/own_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quarnel::testing {
namespace {

bool entered = false;
std::string missing_reason = "enter_own_network() was not called.";

std::string error_text(int error) {
  return std::strerror(error);
}

bool bring_loopback_up(std::string& reason) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reason = "no socket to configure loopback: " + error_text(errno);
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) {
    reason = "loopback could not be brought up: " + error_text(errno);
  }
  ::close(fd);
  return up;
}

}  // namespace

void enter_own_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    missing_reason =
        "This test needs a network of its own, so that 127.0.0.1:8775 is free of any backend "
        "running on this machine, and making one failed (" +
        error_text(errno) + "): run the tests as root.";
    return;
  }
  std::string reason;
  if (!bring_loopback_up(reason)) {
    missing_reason = "This test needs a network of its own, and in the new one " + reason + ".";
    return;
  }
  entered = true;
}

bool has_own_network() {
  return entered;
}

std::string own_network_missing() {
  return missing_reason;
}

}  // namespace quarnel::testing
