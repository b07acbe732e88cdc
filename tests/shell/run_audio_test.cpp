#include "client/shell/run_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "client/shell/run_bundle_source.h"
#include "tests/common/temp_folder.h"

namespace tavu::shell {
namespace {

class RunAudio : public testing_files::TempFolder {};

TEST_F(RunAudio, SummaryLineIsEscapedAndTheBundleChoiceIsHonoured) {
  // A bundle folder whose audio profile names an id with a line break: the
  // reason carries it, and the status line must not break.
  write(root_ / "manifest.json",
        R"({"schema_version":"1","bundle_id":"b","bundle_version":"1","generated_at_utc":"x","asset_root":"assets",)"
        R"("assets":[],"profiles":{"audio":[{"profile_id":"p","asset_ids":["audio/x\nforged=1"]}]}})");
  const auto source = open_run_bundle_source({assets::BundleSourceKind::CommandLine, root_.string()});
  EXPECT_EQ(source.root, root_);
  EXPECT_FALSE(source.embedded_files);

  ::testing::internal::CaptureStdout();
  auto output = start_run_audio(source);
  const auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(output.is_enabled());
  EXPECT_EQ(out, "audio_summary=audio disabled: audio profile references missing asset audio/x\\nforged=1\n");

  const auto builtin = open_run_bundle_source({});
  EXPECT_TRUE(builtin.embedded_files);
  SDL_Quit();
}

}  // namespace
}  // namespace tavu::shell
