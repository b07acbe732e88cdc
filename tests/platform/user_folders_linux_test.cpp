/*
 * Checks which environment variable supplies the per-user data folder, using a made-up environment
 * in place of the process's own. Each case builds a lookup from a small map, hands it to
 * per_user_data_folder and compares the folder, or its absence.
 */
#include "client/platform/user_folders.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tavu::platform {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// The lambda owns the map, so the lookup may outlive the argument it was made from.
support::EnvLookup folders_env(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PerUserDataFolder, FirstUsableSourceWins) {
  const struct {
    const char* label;
    Vars vars;
    std::optional<std::filesystem::path> folder;
  } cases[] = {
      {"LOCALAPPDATA first",
       {{"LOCALAPPDATA", "C:/Users/a/AppData/Local"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
       "C:/Users/a/AppData/Local"},
      {"then XDG_DATA_HOME", {{"XDG_DATA_HOME", "/srv/data"}, {"HOME", "/home/a"}}, "/srv/data"},
      {"empty XDG_DATA_HOME", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.local/share"},
      {"relative XDG_DATA_HOME", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}}, "/home/a/.local/share"},
      {"LOCALAPPDATA not UTF-8 is unset", {{"LOCALAPPDATA", "\xff"}, {"HOME", "/home/a"}}, "/home/a/.local/share"},
      {"relative HOME", {{"HOME", "home"}}, std::nullopt},
      {"nothing set", {}, std::nullopt},
  };
  // XDG_DATA_HOME is used as it stands, while HOME gets "/.local/share" appended.
  for (const auto& c : cases) EXPECT_EQ(per_user_data_folder(folders_env(c.vars)), c.folder) << c.label;
}

}  // namespace
}  // namespace tavu::platform
