#pragma once
// A fixed environment for tests: no test reads the real one.

#include <map>
#include <string>

#include "support/env.h"

namespace tavu::testing_env {

using Vars = std::map<std::string, std::string, std::less<>>;

inline support::EnvLookup lookup_of(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace tavu::testing_env
