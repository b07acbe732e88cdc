#pragma once
// Where the per-user files of the client live.

#include <filesystem>
#include <optional>

#include "support/env.h"

namespace tavu::platform {

// The folder under which per-user files live: LOCALAPPDATA when it is set
// (the Windows location, honoured everywhere). Otherwise, on Windows, the
// user's known local application-data folder (SHGetKnownFolderPath; an empty
// LOCALAPPDATA counts as unset there); on Linux $XDG_DATA_HOME when it holds
// an absolute path, else $HOME/.local/share when HOME holds an absolute path;
// nothing otherwise. Callers add their own "TAVU" (or "Tavu") folder. Reads
// the lookup on every call.
std::optional<std::filesystem::path> per_user_data_folder(const support::EnvLookup& lookup);

}  // namespace tavu::platform
