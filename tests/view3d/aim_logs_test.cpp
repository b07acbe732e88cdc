// The aiming logs: the cue log's switch, path and open failure, and the
// once-only calibration line.

#include <gtest/gtest.h>

#include "client/view3d/overlays/aim_logs.h"
#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"

namespace tavu::view3d {
namespace {

// Drives the reticle cue log opener with made-up environment values and a temporary folder, then
// checks the calibration text on its own. The log tests build a lookup holding the switch and the
// path, open a log, and check the returned object, the disk or the lines passed to the error sink.
// The log is dereferenced even when the switch is off, so the opener must hand back an object then
// too. The once-only state of the calibration line sits in a latch that the caller owns.
class AimLogsCueLog : public testing_files::TempFolder {};

TEST_F(AimLogsCueLog, SwitchWordsAndFolders) {
  struct Case {
    std::string value;
    bool open;
  };
  // Surrounding spaces and letter case do not matter, but the word must match whole: "enable" and
  // "2" leave the log off.
  for (const Case& c : {Case{" YES ", true}, Case{"on", true}, Case{"TrUe", true}, Case{"1", true}, Case{"2", false},
                        Case{"enable", false}, Case{"", false}}) {
    // Each value gets its own folder, so a file left by one case cannot satisfy the existence
    // check of the next. The test makes none of these folders itself; opening has to create them.
    const auto path = root_ / "a" / "b" / (c.value.empty() ? "empty" : c.value) / "cue.log";
    std::vector<std::string> errors;
    auto log = open_reticle_cue_log(
        testing_env::lookup_of({{"TAVU_RETICLE_CUE_LOG", c.value}, {"TAVU_RETICLE_CUE_LOG_PATH", path.string()}}),
        [&](std::string_view l) { errors.emplace_back(l); });
    EXPECT_EQ(log->is_open(), c.open) << c.value;
    EXPECT_EQ(std::filesystem::exists(path), c.open) << c.value;
    EXPECT_TRUE(errors.empty());
  }
  auto off = open_reticle_cue_log(testing_env::lookup_of({}), {});
  EXPECT_FALSE(off->is_open());
  EXPECT_FALSE(off->write_line("nothing"));
}

TEST_F(AimLogsCueLog, AppendsToAnExistingFile) {
  const auto path = root_ / "cue.log";
  write(path, "earlier line\n");
  auto log = open_reticle_cue_log(
      testing_env::lookup_of({{"TAVU_RETICLE_CUE_LOG", "on"}, {"TAVU_RETICLE_CUE_LOG_PATH", path.string()}}), {});
  ASSERT_TRUE(log->is_open());
  EXPECT_TRUE(log->write_line("tick=1 mode=lead cue=None"));
  EXPECT_EQ(read(path), "earlier line\ntick=1 mode=lead cue=None\n");
}

TEST_F(AimLogsCueLog, AnOpenFailureWritesOneLineAndStaysOff) {
  write(root_ / "file", "x");
  struct Case {
    std::string path;
    std::string line;
  };
  // The line break in the last path is expected as a backslash and an n, which keeps the report on
  // one line.
  const Case cases[] = {
      {"", "reticle_cue_log_open_failed path= error=No such file or directory"},
      {(root_ / "file" / "cue.log").string(),
       "reticle_cue_log_open_failed path=" + (root_ / "file" / "cue.log").string() + " error=Not a directory"},
      {(root_ / "dir\n").string() + "/",
       "reticle_cue_log_open_failed path=" + root_.string() + "/dir\\n/ error=Is a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    auto log = open_reticle_cue_log(
        testing_env::lookup_of({{"TAVU_RETICLE_CUE_LOG", "on"}, {"TAVU_RETICLE_CUE_LOG_PATH", c.path}}),
        [&](std::string_view l) { errors.emplace_back(l); });
    EXPECT_FALSE(log->is_open());
    EXPECT_EQ(errors, std::vector<std::string>{c.line});
  }
}

TEST(AimLogsCalibration, OnceAndTheDepthForm) {
  OnceLatch latch;
  std::vector<std::string> lines;
  const auto sink = [&](std::string_view l) { lines.emplace_back(l); };
  const std::vector<GunDepth> depths{{GunSide::Left, 1234.5f}, {GunSide::Right, 1180.0f}};
  EXPECT_TRUE(print_gun_calibration_once("aircraft/type_a", "key", "ab12", depths, 8333.333f, sink, latch));
  // The latch alone decides: a different profile and step still print nothing once it has been
  // used.
  EXPECT_FALSE(print_gun_calibration_once("other", "key", "ab12", depths, 1.0f, sink, latch));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "pov gun calibration debug profile=aircraft/type_a overlay=key hash=ab12 "
            "physical_depths_mm=[(Left, 1234.5), (Right, 1180.0)] near_mm=1000 padded_start_mm=1600 "
            "first_step_mm=8333.3");
  // Without depths the brackets stay, empty. The step has one decimal, and 0.05f is stored
  // slightly above 0.05, so it rounds up to 0.1.
  EXPECT_EQ(gun_calibration_line("a\nb", "k", "h", {}, 0.05f),
            "pov gun calibration debug profile=a\\nb overlay=k hash=h physical_depths_mm=[] near_mm=1000 "
            "padded_start_mm=1600 first_step_mm=0.1");
  for (const auto& [value, text] : {std::pair{812.0f, "812.0"}, {-0.5f, "-0.5"}, {1e-3f, "0.001"}, {0.0f, "0.0"}}) {
    EXPECT_EQ(float_with_fraction(value), text);
  }
}

}  // namespace
}  // namespace tavu::view3d
