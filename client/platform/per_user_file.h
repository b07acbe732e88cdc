#pragma once
// Reading and replacing the client's small per-user JSON files.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/env.h"
#include "support/fs.h"

namespace tavu::platform {

// Larger files are not read: these files hold a few hundred bytes.
inline constexpr std::size_t kPerUserFileMaxBytes = 1 << 20;

// The per-user file `file_name` in the "TAVU" folder of the per-user data
// folder; nothing when there is no such folder.
std::optional<std::filesystem::path> default_per_user_file(const support::EnvLookup& lookup,
                                                           std::string_view file_name);

// The whole file when it is a regular file of at most kPerUserFileMaxBytes
// holding valid UTF-8; nothing for a missing or unreadable file or anything
// else.
std::optional<std::string> read_per_user_file(const std::filesystem::path& path);

// Replaces the file with `text` through the atomic-replace helper; without a
// path nothing is written and the store succeeds.
std::expected<void, support::FsError> store_per_user_file(const std::optional<std::filesystem::path>& path,
                                                          std::string_view text);

}  // namespace tavu::platform
