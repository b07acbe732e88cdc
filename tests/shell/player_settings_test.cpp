/*
 * Checks where the player's window mode and render target are kept, and how that file is read and
 * written. The path test only maps environment variables to a path; the fixture's tests point that
 * path into a temp folder and go through the real file system. The two directions treat trouble
 * differently: loading reports nothing and falls back to the defaults, while storing returns an
 * error. The two keep functions load, change one setting and store both, and print a failed store
 * to standard error.
 */
#include "client/shell/player_settings.h"

#include "client/platform/per_user_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"

namespace tavu::shell {
namespace {

namespace fs = std::filesystem;
using P = RenderTargetPreset;
using M = WindowMode;
using testing_env::lookup_of;

// The explicit variable wins over LOCALAPPDATA and is used as given, with no TAVU folder added,
// even when it is relative. A value that is blank after trimming or is not UTF-8 counts as unset,
// so the search moves on instead of failing. XDG_DATA_HOME comes before HOME, and with nothing set
// there is no path at all.
TEST(PlayerSettingsPath, FirstRuleThatApplies) {
  const struct {
    const char* label;
    testing_env::Vars vars;
    std::optional<fs::path> path;
  } cases[] = {
      {"explicit, trimmed",
       {{"TAVU_PLAYER_SETTINGS_PATH", " \t/tmp/p.json \n"}, {"LOCALAPPDATA", "/l"}},
       "/tmp/p.json"},
      {"relative explicit", {{"TAVU_PLAYER_SETTINGS_PATH", "p.json"}}, "p.json"},
      {"blanks only", {{"TAVU_PLAYER_SETTINGS_PATH", "  "}, {"LOCALAPPDATA", "/l"}}, "/l/TAVU/player-settings.json"},
      {"not UTF-8",
       {{"TAVU_PLAYER_SETTINGS_PATH", "/\xff.json"}, {"LOCALAPPDATA", "/l"}},
       "/l/TAVU/player-settings.json"},
      {"XDG data folder", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/TAVU/player-settings.json"},
      {"home", {{"HOME", "/h"}}, "/h/.local/share/TAVU/player-settings.json"},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(player_settings_path(lookup_of(c.vars)), c.path) << c.label;
}

// Each test gets one settings file path, which does not exist until something is written or stored
// there. Passing env() to both load and store is what makes them meet at that file.
class PlayerSettingsFile : public ::tavu::testing_files::TempFolder {
 protected:
  fs::path path() const { return root_ / "player-settings.json"; }
  support::EnvLookup env() const { return lookup_of({{"TAVU_PLAYER_SETTINGS_PATH", path().string()}}); }
};

// The two settings are not equally strict. The mode is optional, and null or an unknown string
// reads as windowed while the preset is kept. The preset is required, and an unknown one discards
// the whole record: "800x600" with "fullscreen" gives the plain defaults, not a fullscreen
// default. A value of the wrong JSON type discards the record for either key, and so does a
// repeated key, even when both values agree.
TEST_F(PlayerSettingsFile, LoadsTheDefaultsForAnyFileThatIsNotRight) {
  const PlayerSettings defaults{};
  const struct {
    const char* label;
    std::string text;
    // Mode first, then preset. The array form in the text has them the other way round:
    // ["1280x960", "fullscreen"] loads as {Fullscreen, R1280x960}.
    PlayerSettings settings;
  } cases[] = {
      {"alias in capitals, no mode", R"({"render_target": "HI-1024"})", {M::Windowed, P::R1024x768}},
      {"fullscreen", R"({"window_mode": "fullscreen", "render_target": "1920x1440"})", {M::Fullscreen, P::R1920x1440}},
      {"other keys skipped",
       R"({"render_target": "1280x960", "volume": [1, {}], "window_mode": "fullscreen"})",
       {M::Fullscreen, P::R1280x960}},
      {"mode null", R"({"render_target": "1280x960", "window_mode": null})", {M::Windowed, P::R1280x960}},
      {"mode with a capital",
       R"({"render_target": "1280x960", "window_mode": "Fullscreen"})",
       {M::Windowed, P::R1280x960}},
      {"array of two", R"(["1280x960", "fullscreen"])", {M::Fullscreen, P::R1280x960}},
      {"array of one", R"(["hi-1920"])", {M::Windowed, P::R1920x1440}},
      {"white space around", " \n{\"render_target\": \"1024x768\"}\n\t", {M::Windowed, P::R1024x768}},
      {"empty", "", defaults},
      {"truncated", R"({"render_target": "1024x7)", defaults},
      {"preset of another type", R"({"render_target": 1024, "window_mode": "fullscreen"})", defaults},
      {"mode of another type", R"({"render_target": "1024x768", "window_mode": true})", defaults},
      {"not a record", R"("1024x768")", defaults},
      {"unknown preset drops the mode", R"({"render_target": "800x600", "window_mode": "fullscreen"})", defaults},
      {"no preset", R"({"window_mode": "fullscreen"})", defaults},
      {"repeated key", R"({"render_target": "1024x768", "render_target": "1024x768"})", defaults},
      {"trailing text", R"({"render_target": "1024x768"} x)", defaults},
      {"array too long", R"(["1024x768", "fullscreen", 1])", defaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"render_target\": \"1024x768\"}", defaults},
      {"not UTF-8", "{\"render_target\": \"1024x768\", \"x\": \"\xC0\xAF\"}", defaults},
  };
  for (const auto& c : cases) {
    write(path(), c.text);
    EXPECT_EQ(load_player_settings(env()), c.settings) << c.label;
  }
  // From here on the path itself is the trouble: missing, a folder, then a FIFO. Each has to be
  // removed before the next, because mkfifo fails if the name is taken.
  fs::remove(path());
  EXPECT_EQ(load_player_settings(env()), defaults) << "missing";
  fs::create_directory(path());
  EXPECT_EQ(load_player_settings(env()), defaults) << "a folder";
  fs::remove(path());
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that did so would
  // hang this test rather than fail it.
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  EXPECT_EQ(load_player_settings(env()), defaults) << "a FIFO, which no writer ever opens";
  // The FIFO must go before the next write, since opening one for writing waits for a reader.
  fs::remove(path());
  // Blanks before a record are accepted, as the white space row shows, so it is the size and not
  // the syntax that turns this file down.
  write(path(), std::string(platform::kPerUserFileMaxBytes + 1, ' ') + R"({"render_target": "1024x768"})");
  EXPECT_EQ(load_player_settings(env()), defaults) << "too large";
}

// The stored text is fixed to the byte: two-space indent, preset before mode, no line break at the
// end.
TEST_F(PlayerSettingsFile, StoresPrettyJsonThatLoadsBack) {
  ASSERT_TRUE(store_player_settings({M::Fullscreen, P::R1024x768}, env()));
  EXPECT_EQ(read(path()), "{\n  \"render_target\": \"1024x768\",\n  \"window_mode\": \"fullscreen\"\n}");
  for (const auto mode : {M::Windowed, M::Fullscreen}) {
    // Relies on the presets being numbered from 0 without gaps, so that every index below the
    // count is a valid one.
    for (std::size_t i = 0; i < ui2d::kScreenPresetCount; ++i) {
      const PlayerSettings settings{mode, static_cast<P>(i)};
      ASSERT_TRUE(store_player_settings(settings, env()));
      EXPECT_EQ(load_player_settings(env()), settings);
      const auto size = read(path()).size();
      // The text around the two values takes 46 bytes. The shortest pair, 640x480 and windowed,
      // adds 7 + 8 for 61; the longest, 1920x1440 and fullscreen, adds 9 + 10 for 65.
      EXPECT_GE(size, 61u);
      EXPECT_LE(size, 65u);
    }
  }
  // Repeated stores replace the one file and leave no temporary beside it.
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"player-settings.json"});
}

TEST_F(PlayerSettingsFile, StoreCreatesTheFolderAndKeepsOnlyItsTwoKeys) {
  const auto nested = root_ / "a" / "b" / "settings.json";
  const auto lookup = lookup_of({{"TAVU_PLAYER_SETTINGS_PATH", nested.string()}});
  ASSERT_TRUE(store_player_settings({M::Windowed, P::R1280x960}, lookup));
  EXPECT_EQ(load_player_settings(lookup), (PlayerSettings{M::Windowed, P::R1280x960}));

  // The file starts with an alias and a foreign key. Keeping one setting rewrites the whole file,
  // so the alias comes back as 1024x768 and "volume" is gone.
  write(path(), R"({"render_target": "hi-1024", "volume": 3})");
  keep_window_mode_setting(M::Fullscreen, env());
  EXPECT_EQ(read(path()), "{\n  \"render_target\": \"1024x768\",\n  \"window_mode\": \"fullscreen\"\n}");
  // Fullscreen must survive this call, which shows that the setting not being changed is read back
  // from the file first.
  keep_render_target_setting(P::R1920x1440, env());
  EXPECT_EQ(load_player_settings(env()), (PlayerSettings{M::Fullscreen, P::R1920x1440}));
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"a", "player-settings.json"}));
}

// Having no path is not an error: the store reports success without writing, and the load gives
// the defaults.
TEST_F(PlayerSettingsFile, WithoutAPathNothingIsReadOrWritten) {
  const auto nothing = lookup_of({});
  EXPECT_TRUE(store_player_settings({M::Fullscreen, P::R1920x1440}, nothing));
  EXPECT_EQ(load_player_settings(nothing), PlayerSettings{});
  EXPECT_TRUE(names_in(root_).empty());
}

TEST_F(PlayerSettingsFile, FailedStorePrintsItsLineAndLeavesNoTemporaryFile) {
  // A folder that cannot be made: its place is taken by a regular file.
  write(root_ / "blocker", "x");
  const auto blocked = root_ / "blocker" / "TAVU" / "player-settings.json";
  const auto blocked_env = lookup_of({{"TAVU_PLAYER_SETTINGS_PATH", blocked.string()}});
  auto stored = store_player_settings({M::Windowed, P::R1024x768}, blocked_env);
  ASSERT_FALSE(stored);
  // The message names the folder that could not be made, not the settings file. Error 20 is
  // ENOTDIR on Linux.
  EXPECT_EQ(stored.error().display(),
            fmt::format("failed to create {}: Not a directory (os error 20)", (root_ / "blocker" / "TAVU").string()));
  // The keep functions hand no error to the caller here; each prints one line that starts with the
  // setting it was asked to change.
  testing::internal::CaptureStderr();
  keep_render_target_setting(P::R1280x960, blocked_env);
  keep_window_mode_setting(M::Fullscreen, blocked_env);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("player_settings_store_failed target=1280x960 error=failed to create {0}: Not a directory "
                        "(os error 20)\n"
                        "player_settings_store_failed window_mode=fullscreen error=failed to create {0}: Not a "
                        "directory (os error 20)\n",
                        (root_ / "blocker" / "TAVU").string()));

  // A rename that fails: a non-empty folder stands where the file should go.
  fs::create_directories(path() / "inside");
  stored = store_player_settings({M::Windowed, P::R1024x768}, env());
  ASSERT_FALSE(stored);
  // The Replace kind shows that the store got as far as the last step, so a temporary file could
  // have been left over. The next check finds only the names this test made itself.
  EXPECT_EQ(stored.error().kind, support::FsError::Kind::Replace);
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"blocker", "player-settings.json"}));
  EXPECT_TRUE(fs::is_directory(path()));
}

}  // namespace
}  // namespace tavu::shell
