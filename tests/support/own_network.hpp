#pragma once
// A network of the test process's own: a fresh network namespace with only the loopback
// interface, up. Every child inherits it, so a test's fakes and the executables it runs meet on
// 127.0.0.1 as usual, while nothing else on the machine (a real `quarnel serve` on port 8775,
// another test's servers under `ctest -j`) is in sight.
#include <string>

namespace quarnel::testing {

// Moves the calling process into a network of its own. Call it first thing in main(), before any
// thread starts; on failure the process stays where it was and the reason is kept.
void enter_own_network();

// Whether enter_own_network() succeeded.
bool has_own_network();

// Why a test that needs its own network is skipped: a complete sentence.
std::string own_network_missing();

}  // namespace quarnel::testing

// Skips the current test (in its body or in SetUp) unless the process has a network of its own:
// direct-mode commands probe the default backend at 127.0.0.1:8775, which only an own network
// keeps free of a service running on the same machine.
#define QUARNEL_NEEDS_OWN_NETWORK()                              \
  do {                                                           \
    if (!::quarnel::testing::has_own_network()) {                \
      GTEST_SKIP() << ::quarnel::testing::own_network_missing(); \
    }                                                            \
  } while (false)
