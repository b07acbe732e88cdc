// scripts/run with no arguments, as a newcomer starts the game: it builds
// what is missing and plays the demo recording until Escape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/common/temp_folder.h"
#include "tests/shell/e2e_process.h"

extern char** environ;

namespace tavu::shell {
namespace {

using namespace std::chrono_literals;

using ReplayRunE2e = testing_files::TempFolder;

TEST_F(ReplayRunE2e, ScriptsRunWithoutArgumentsPlaysTheDemoUntilEscape) {
  // The script builds and runs the default build tree; from another tree
  // (the sanitizer build) it would build a second copy of the program.
  if (!TAVU_DEFAULT_BUILD_TREE) GTEST_SKIP() << "scripts/run uses build/default; this is another build tree";
  e2e::XServer x;
  if (!x.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  const char* source = std::getenv("TAVU_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path root(source);

  // The test's own environment (the script needs the build tools on PATH),
  // with the window on the test's display and every per-user folder here.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (auto it = env.begin(); it != env.end();) it = it->first.starts_with("TAVU_REPLAY") ? env.erase(it) : ++it;
  env["DISPLAY"] = x.display();
  env["SDL_VIDEODRIVER"] = "x11";
  env["SDL_AUDIODRIVER"] = "dummy";
  env["LOCALAPPDATA"] = (root_ / "local").string();
  env["XDG_DATA_HOME"] = (root_ / "data").string();
  env["XDG_CONFIG_HOME"] = (root_ / "config").string();
  env["TAVU_PLAYER_SETTINGS_PATH"] = (root_ / "player-settings.json").string();

  auto child = e2e::spawn({(root / "scripts" / "run").string()}, env);
  ASSERT_GT(child.pid, 0);
  e2e::Output output;
  // The script checks the packages and the build first, then becomes the
  // client, keeping its process.
  std::string window;
  std::optional<int> ended;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (window.empty() && !ended && std::chrono::steady_clock::now() < deadline) {
    output.take(child, 100ms);
    window = x.window_of(child.pid);
    ended = e2e::exited(child);
  }
  if (ended) output.take(child);
  ASSERT_FALSE(window.empty()) << "exit status " << ended.value_or(-1) << "\n" << output.out << output.err;
  bool drawn = false;
  const auto drawn_by = std::chrono::steady_clock::now() + 20s;
  while (!drawn && std::chrono::steady_clock::now() < drawn_by) {
    output.take(child, 250ms);
    drawn = x.drawn(window, (root_ / "window.png").string());
  }
  EXPECT_TRUE(drawn);

  EXPECT_TRUE(x.focus(window));
  x.tool("xdotool key Escape");
  const int status = e2e::wait_exit(child, output, 15s);
  EXPECT_EQ(status, 0) << output.err;
  const auto manifest = root / "build" / "default" / "demo-replay" / "manifest.json";
  EXPECT_TRUE(output.out.starts_with("replay_mode=active manifest=" + manifest.string() + "\n")) << output.out;
  EXPECT_NE(output.out.find("\nreplay_runtime=offline network=disabled auth=disabled\n"), std::string::npos);
  EXPECT_EQ(output.err, "");
}

}  // namespace
}  // namespace tavu::shell
