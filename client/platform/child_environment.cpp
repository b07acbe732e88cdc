/*
 * Passes a variable on unless its name starts with TAVU_, the callback file's variable excepted.
 */
#include "client/platform/child_environment.h"

#include "support/text.h"

namespace tavu::platform {

bool child_keeps_variable(std::string_view name) {
  if (!support::starts_with_ascii_case_insensitive(name, "TAVU_")) return true;
  return support::equals_ascii_case_insensitive(name, "TAVU_CLIENT_AUTH_CALLBACK_FILE");
}

}  // namespace tavu::platform
