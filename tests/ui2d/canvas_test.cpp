#include "client/ui2d/canvas.h"

#include <gtest/gtest.h>

#include "client/ui2d/controller_help.h"
#include "client/ui2d/ui_scale.h"
#include "tests/common/software_canvas.h"

namespace tavu::ui2d {
namespace {

// A recorded frame (fills, lines and a texture) replayed onto SDL gives the
// same pixels as drawing it there directly.
TEST(ControllerHelp, RecordedFrameReplaysToTheSamePixels) {
  set_ui_scale(0);
  testing_canvas::SoftwareCanvas direct(640, 480);
  testing_canvas::SoftwareCanvas replayed(640, 480);
  direct.clear_black();
  replayed.clear_black();
  ASSERT_TRUE(draw_controller_help_panel(direct.canvas()));
  RecordingCanvas record;
  ASSERT_TRUE(draw_controller_help_panel(record));
  ASSERT_TRUE(record.replay_onto(replayed.canvas()));
  EXPECT_TRUE(direct.pixels() == replayed.pixels());

  // A failing target ends the replay with its error.
  RecordingCanvas failing;
  failing.fail_at(5, "target broke");
  EXPECT_EQ(record.replay_onto(failing).error(), "target broke");
  EXPECT_EQ(failing.live_textures(), 0u);
}

}  // namespace
}  // namespace tavu::ui2d
