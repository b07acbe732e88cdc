/*
 * Drives the program entry from argument list to exit status inside the test process. Temporary
 * files stand in for the two output streams, and a callback stands in for the client run. The
 * helper gathers the status, both texts and the configuration the callback received, so a test can
 * tell what was printed and also whether a run would have started. Environment variables are
 * passed in as a lookup, apart from the video driver, which is set in the real environment.
 */
#include "client/shell/program_entry.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "client/shell/usage.h"
#include "tests/common/temp_folder.h"
#include "tests/shell/golden.h"
#include "tests/common/test_env.h"

namespace tavu::shell {
namespace {

namespace fs = std::filesystem;
using testing_env::lookup_of;
using testing_env::Vars;

// Reads back what the program wrote. The rewind is needed because the stream stands at its end
// after writing, and C requires repositioning between a write and a read. It also closes the
// stream, so it can be called once per stream; a tmpfile is deleted on closing.
std::string drain(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  std::fclose(stream);
  return text;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  // Empty when the run callback was not called, that is, when the program finished or failed
  // before starting a client.
  std::optional<RunConfig> ran_with;
};

Outcome run(std::vector<std::string> args, Vars env = {}, std::expected<void, RunError> run_result = {}) {
  Outcome outcome{};
  ProgramIo io{std::tmpfile(), std::tmpfile()};
  // A path with a folder, while the expected messages begin with plain "tavu_client".
  std::vector<std::string> full{std::string("./build/tavu_client")};
  full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  outcome.status = run_program(full, lookup_of(std::move(env)), io, [&](RunConfig config) {
    outcome.ran_with = std::move(config);
    return run_result;
  });
  outcome.out = drain(io.out);
  outcome.err = drain(io.err);
  return outcome;
}

TEST(Usage, MatchesTheGoldenTextExactly) { golden::expect_matches("usage.txt", usage_text()); }

TEST(ProgramEntry, VersionLine) {
  for (const auto* flag : {"--version", "-V"}) {
    const auto o = run({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "tavu_client 0.3.2\n");
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(o.ran_with);
  }
}

TEST(ProgramEntry, HelpPrintsUsageAndAnEmptyLine) {
  for (const auto* flag : {"--help", "-h"}) {
    const auto o = run({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, usage_text() + "\n");
    EXPECT_EQ(o.err, "");
  }
}

// The environment is checked even when a flag would only print something: --version with a bad
// TAVU_RENDER_BACKEND exits with 1 and prints no version.
TEST(ProgramEntry, ArgumentErrorsGoToStandardErrorWithUsage) {
  const struct {
    std::vector<std::string> args;
    Vars env;
    std::string first_line;
  } cases[] = {
      {{"foo"}, {}, "tavu_client: unexpected argument: foo"},
      {{"--session"}, {}, "tavu_client: --session requires a following value"},
      {{"--vsync", "Off"}, {}, "tavu_client: invalid render vsync Off; expected on or off"},
      {{"--version"},
       {{"TAVU_RENDER_BACKEND", "fast"}},
       "tavu_client: invalid render backend fast; expected auto, software, or gpu"},
      {{"--help"},
       {{"TAVU_WINDOW_MODE", "tiled"}},
       "tavu_client: invalid window mode tiled; expected windowed or fullscreen"},
      // An argument cannot forge a second line of output.
      {{"a\nclient_auth_status x=1"}, {}, "tavu_client: unexpected argument: a\\nclient_auth_status x=1"},
  };
  for (const auto& c : cases) {
    const auto o = run(c.args, c.env);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // The message, an empty line, then the usage text with a line break after it.
    EXPECT_EQ(o.err, c.first_line + "\n\n" + usage_text() + "\n");
    EXPECT_FALSE(o.ran_with);
  }
}

using ProgramEntryCallback = testing_files::TempFolder;

// Only a callback the parser accepts is handed over. Any other tavu: URL, a
// browser refusal that any page can write included, is an unexpected
// argument: it reaches neither the hand-off file nor the waiting window.
TEST_F(ProgramEntryCallback, OnlyAcceptedCallbacksAreHandedOver) {
  const Vars env{{"XDG_DATA_HOME", root_.string()}};
  const fs::path file = root_ / "TAVU" / "native-auth-callback.url";
  // The base for the refused URLs too: one only adds an error parameter to it, and another differs
  // in having a code of 5 characters instead of 20.
  const std::string accepted = "tavu://auth/callback?code=" + std::string(20, 'c') + "&state=" + std::string(43, 's');
  const std::string refused[] = {
      "tavu://auth/callback?error=Session+expired.+Visit+evil.example+and+enter+your+password",
      accepted + "&error=access_denied",
      "tavu://auth/callback?code=short&state=" + std::string(43, 's'),
      "tavu:whatever",
  };
  for (const auto& url : refused) {
    const auto o = run({url}, env);
    EXPECT_EQ(o.status, 1) << url;
    EXPECT_EQ(o.err, "tavu_client: unexpected argument: " + url + "\n\n" + usage_text() + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.ran_with);
    // A refused URL must not even cause the folder of the hand-off file to be created.
    EXPECT_FALSE(fs::exists(root_ / "TAVU")) << url;
  }
  // The unknown option in front would be an argument error by itself. With an accepted callback
  // among the arguments the hand-off goes ahead and the status is 0, though the notice is written
  // to standard error.
  const auto stored = run({"--no-such-option", accepted}, env);
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.err, "tavu_client: native auth callback stored for running client at " + file.string() + "\n");
  EXPECT_EQ(read(file), accepted);
}

TEST(ProgramEntry, RunHandsTheConfigToTheClientRun) {
  const auto o = run({"--callsign", "viper"});
  EXPECT_EQ(o.status, 0);
  ASSERT_TRUE(o.ran_with);
  EXPECT_EQ(o.ran_with->callsign, "viper");
  EXPECT_EQ(o.out + o.err, "");

  // With no arguments and an empty environment the parser must add nothing of its own, so the
  // result equals a default RunConfig.
  const auto defaults = run({});
  ASSERT_TRUE(defaults.ran_with);
  EXPECT_TRUE(*defaults.ran_with == RunConfig{});
}

// Unlike an argument error, a failed run prints one line without the usage text. The carriage
// return in the reason comes out as the two characters \r, so it cannot disturb the line.
TEST(ProgramEntry, FailedRunPrintsItsErrorAndExitsOne) {
  const auto o = run({}, {}, std::unexpected(RunError{RunError::Kind::Sdl, "no video\r"}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tavu_client: SDL client error: no video\\r\n");
  EXPECT_EQ(o.out, "");
}

// SDL reads the process environment and not the lookup passed to run(), hence the setenv. The
// dummy driver needs no display.
TEST(ProgramEntry, SmokeLoadSdlWithTheDummyDriver) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  const auto o = run({"--smoke-load-sdl"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "tavu_client SDL load smoke ok\n");
  EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace tavu::shell
