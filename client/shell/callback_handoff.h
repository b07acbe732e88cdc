#pragma once
// Hand-off of a browser sign-in callback: a second instance started for the
// tavu URL scheme stores the callback URL for the running client and exits.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/env.h"

namespace tavu::shell {

// When an argument after the program path is a callback URL the parser
// accepts, stores the first such as the sign-in callback, writes one line on
// `err` and returns the exit status (0 stored, 1 failed); otherwise nothing,
// and option parsing goes on, where any other tavu: URL is an unexpected
// argument.
std::optional<int> hand_off_sign_in_callback(const std::vector<std::string>& args, const support::EnvLookup& lookup,
                                             std::FILE* err);

}  // namespace tavu::shell
