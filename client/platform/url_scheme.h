#pragma once
// Registration of the tavu URL scheme for the current user, so the browser
// can hand a sign-in back to the client. Windows keeps it in the registry
// (url_scheme_windows.h), Linux in a desktop entry (url_scheme_linux.h).

#include <expected>
#include <filesystem>
#include <string>

#include "support/env.h"

namespace tavu::platform {

// Registers `executable` (the path of the running program) as the scheme's
// handler unless the user's or the machine's registration already runs it.
// The error is a text for one log line.
std::expected<void, std::string> register_auth_url_protocol(const std::filesystem::path& executable,
                                                            const support::EnvLookup& lookup);

}  // namespace tavu::platform
