/*
 * Looks a variable up with getenv and copies its value out.
 */
#include <cstdlib>

#include "support/os_env.h"

namespace tavu::support::os {

std::optional<std::string> environment_value(std::string_view name) {
  // getenv needs a terminated name, which a view may lack.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tavu::support::os
