#pragma once
// Hands a URL to the desktop's default handler and waits for the launcher:
// on Windows "rundll32.exe url.dll,FileProtocolHandler URL", on Linux
// "xdg-open URL"; the URL is always one argument, and no shell is involved.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tavu::platform {

// Nothing when the launcher exited with 0; otherwise the reason: the system's
// text when it could not be started or waited for, "launcher exited with exit
// code: N" (hexadecimal "0x..." on Windows for codes with the top bit set)
// or, on Linux, "launcher exited with signal: N".
std::expected<void, std::string> run_url_launcher(const std::string& url);

// Starts `program`, found where the system looks for programs, with
// `arguments` each passed as one argument, and waits for it; the same
// results as run_url_launcher.
std::expected<void, std::string> run_launcher(const std::string& program, std::span<const std::string> arguments);

}  // namespace tavu::platform
