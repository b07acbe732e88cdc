#pragma once
// Hands a URL to the desktop's default handler: "xdg-open" started without a
// shell, with the URL as its one argument, and waited for.

#include <expected>
#include <string>
#include <string_view>

namespace tavu::platform {

// Nothing when the launcher exited with 0; otherwise the reason: the system's
// text when it could not be started or waited for, "launcher exited with exit
// code: N" or "launcher exited with signal: N".
std::expected<void, std::string> run_url_launcher(const std::string& url);

}  // namespace tavu::platform
