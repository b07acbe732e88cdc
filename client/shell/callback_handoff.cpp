/*
 * Scans the arguments for a sign-in callback URL, stores the first one for the running client and
 * turns the outcome into an exit status.
 */
#include "client/shell/callback_handoff.h"

#include <fmt/format.h>

#include "client/account/callback_handoff.h"
#include "client/shell/launch_options.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

std::optional<int> hand_off_sign_in_callback(const std::vector<std::string>& args, const support::EnvLookup& lookup,
                                             std::FILE* err) {
  // Starts at 1 because args[0] is the program path; an empty list skips the loop.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!account::is_auth_callback_argument(args[i])) continue;
    // The URL itself is never echoed: it carries the one-time code.
    auto stored = account::store_auth_callback_url(args[i], lookup);
    if (!stored) {
      support::write_line(err, fmt::format("{}: failed to store native auth callback: {}", kProgramName,
                                           support::escape_log_value(stored.error())));
      return 1;
    }
    support::write_line(err, fmt::format("{}: native auth callback stored for running client at {}", kProgramName,
                                         support::escape_log_value(stored->string())));
    return 0;
  }
  // An empty result tells the caller to carry on starting up, unlike 0, which means the callback
  // was stored.
  return std::nullopt;
}

}  // namespace tavu::shell
