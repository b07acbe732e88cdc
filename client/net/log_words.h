#pragma once
// One-word values for the network client's key=value event lines.
#include <string>
#include <string_view>

namespace tavu::net {

// At most 96 characters; ASCII letters, digits and "-./:_" kept, every other
// character (and every ill-formed byte) one "_"; "-" for an empty text.
std::string sanitize_log_value(std::string_view text);

}  // namespace tavu::net
