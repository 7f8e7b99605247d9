#pragma once
// Fault tests: `quarnel serve` and direct-mode one-shot commands against peers that fail, with a
// recognisable API key that must never show up anywhere but in the requests to Mouser.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "service_fixture.hpp"
#include "support/own_network.hpp"

namespace quarnel::testing {

inline const std::string secret_key = "KEY-7f3a9c-SECRET";

inline const std::string direct_search_warning =
    "WARN: No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; calling Mouser API "
    "directly.\n";

// Sets a variable unless the list already names it.
inline void add_default(EnvList& env, const std::string& name, const std::string& value) {
  const bool given =
      std::any_of(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
  if (!given) {
    env.emplace_back(name, value);
  }
}

// The names in a directory, sorted; hidden names (such as temporaries) included.
inline std::set<std::string> listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class FaultTest : public ServiceTest {
 protected:
  // Starts `serve`; the fake Mouser, the test's quota file and the secret key stand in for the
  // variables that `env` does not name.
  void serve(EnvList env = {}) {
    complete(env);
    serve_with(env);
  }

  // A one-shot command in direct mode (no backend), with the same defaults as serve(). Tests that
  // use it start with QUARNEL_NEEDS_OWN_NETWORK(): the command probes 127.0.0.1:8775 first.
  RunResult direct(const std::vector<std::string>& args, EnvList env = {}) {
    complete(env);
    return run_quarnel(args, env);
  }

  void complete(EnvList& env) const {
    add_default(env, "QUARNEL_MOUSER_BASE_URL", mouser.url());
    add_default(env, "QUARNEL_QUOTA_FILE", quota_file());
    add_default(env, "MOUSER_API_KEY", secret_key);
  }
};

}  // namespace quarnel::testing
