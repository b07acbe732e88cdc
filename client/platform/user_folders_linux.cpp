/*
 * Picks the per-user data folder on Linux from environment variables, the first usable one
 * winning.
 */
#include "client/platform/user_folders.h"

#include <string_view>

namespace tavu::platform {

namespace {

// The XDG rules: an empty or relative value counts as unset.
std::optional<std::filesystem::path> absolute_folder(const support::EnvLookup& lookup, std::string_view name) {
  auto value = support::env_text(lookup, name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::filesystem::path> per_user_data_folder(const support::EnvLookup& lookup) {
  // Taken as it stands, without the absolute-path test that the other two variables must pass.
  if (auto local = support::env_text(lookup, "LOCALAPPDATA")) return std::filesystem::path(*local);
  if (auto xdg = absolute_folder(lookup, "XDG_DATA_HOME")) return xdg;
  // With XDG_DATA_HOME set to "data" and HOME to "/home/u", the result is "/home/u/.local/share".
  if (auto home = absolute_folder(lookup, "HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace tavu::platform
