#pragma once
// Two text rules of the sign-in screens: what a callsign may be, and the code
// inside a pasted confirmation or reset link.

#include <string>
#include <string_view>

namespace tavu::account_ui {

// 3 to 16 characters, each an ASCII letter, digit, "_" or "-".
bool is_valid_callsign(std::string_view text);

// The trimmed text; when it is an absolute URL, the first non-empty value of
// the query keys confirmation_code, reset_code, code, token (in that order,
// only the first pair of each key counts), else the whole trimmed text.
std::string parse_pasted_code(std::string_view text);

}  // namespace tavu::account_ui
