/*
 * Formats the credential's target name and its error text without any Windows call; the error
 * carries only the step, the service constant and the code.
 */
#include <fmt/format.h>

#include "client/platform/credential_store.h"

namespace tavu::platform {

std::string credential_target_name(std::string_view app_id, std::string_view service, std::string_view account) {
  return fmt::format("{}/{}/{}", app_id, service, account);
}

std::string credential_manager_error(std::string_view step, std::uint32_t code) {
  return fmt::format("Windows Credential Manager {} failed for {} with OS error {}", step, kRefreshTokenService, code);
}

}  // namespace tavu::platform
