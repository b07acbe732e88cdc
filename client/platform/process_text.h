#pragma once
// How a Windows process is named on its command line and how its exit is
// told: the rules the Windows launcher follows, as plain text so every build
// tests them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavu::platform {

// One argument as the C run time's command-line splitter reads it back
// unchanged: left bare when it holds no blank, tab, line break or double
// quote (and is not empty), else quoted with the backslashes before a quote
// or the closing quote doubled.
std::string quote_windows_argument(std::string_view argument);

// "exit code: N", or "exit code: 0x..." in hexadecimal when the code has its
// top bit set (an NTSTATUS such as an access violation).
std::string windows_exit_status_text(std::uint32_t code);

}  // namespace tavu::platform
