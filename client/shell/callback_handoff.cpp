#include "client/shell/callback_handoff.h"

namespace tavu::shell {

std::optional<int> hand_off_sign_in_callback(const std::vector<std::string>& /*args*/, std::FILE* /*err*/) {
  // The hand-off needs the callback URL parser and the callback file path of
  // the sign-in code; with them it will write the file through
  // support::atomic_replace and report one line on `err`.
  return std::nullopt;
}

}  // namespace tavu::shell
