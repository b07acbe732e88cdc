#pragma once
// Hand-off of a browser sign-in callback: a second instance started for the
// tavu URL scheme stores the callback URL for the running client and exits.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tavu::shell {

// When an argument after the program path is a sign-in callback URL, stores
// it and returns the exit status; otherwise nothing, and option parsing goes
// on. No argument is recognised as a callback until the callback URL parser
// exists, so this always returns nothing for now.
std::optional<int> hand_off_sign_in_callback(const std::vector<std::string>& args, std::FILE* err);

}  // namespace tavu::shell
