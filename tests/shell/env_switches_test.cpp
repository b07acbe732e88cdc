/*
 * Table-driven checks of a height scale read from a variable and of a chat-like command test. The
 * scale is read either through a lookup over a map built for each case or, with no argument, from
 * the real process environment. The command test is a function of its flag and text alone.
 */
#include "client/shell/env_switches.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/test_env.h"

namespace tavu::shell {
namespace {

TEST(TerrainVisualHeightScale, FallsBackToOneForAnythingButAFinitePositiveNumber) {
  // The whole text must parse: "2.5\xFF" gives 1, not 2.5, while blanks around a number are
  // allowed. "1e39" exceeds the float range and gives 1, but the tiny "1e-40" is still positive
  // and kept.
  const struct {
    std::optional<std::string> value;
    float scale;
  } cases[] = {
      {std::nullopt, 1.0F}, {"", 1.0F},       {"tall", 1.0F}, {"0", 1.0F},    {"-2", 1.0F},
      {"inf", 1.0F},        {"NaN", 1.0F},    {"1e39", 1.0F}, {"0x10", 1.0F}, {"2.5\xFF", 1.0F},
      {" 2.5 ", 2.5F},      {"1e3", 1000.0F}, {"+.5", 0.5F},  {"3.", 3.0F},   {"1e-40", 1e-40F},
  };
  for (const auto& c : cases) {
    testing_env::Vars vars;
    // An unset case leaves the key out of the map, so it stays distinct from the empty string.
    if (c.value) vars["TAVU_TERRAIN_VISUAL_HEIGHT_SCALE"] = *c.value;
    EXPECT_EQ(terrain_visual_height_scale(testing_env::lookup_of(vars)), c.scale) << c.value.value_or("<unset>");
  }
}

TEST(TerrainVisualHeightScale, ReadsTheProcessEnvironmentAtEveryCall) {
  ::setenv("TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "2", 1);
  EXPECT_EQ(terrain_visual_height_scale(), 2.0F);
  ::setenv("TAVU_TERRAIN_VISUAL_HEIGHT_SCALE", "4", 1);
  // A value cached by the first call would still be 2 here.
  EXPECT_EQ(terrain_visual_height_scale(), 4.0F);
  ::unsetenv("TAVU_TERRAIN_VISUAL_HEIGHT_SCALE");
  EXPECT_EQ(terrain_visual_height_scale(), 1.0F);
}

TEST(DebugCombatEventCommand, FirstWordInAnyCaseWhenEnabled) {
  const struct {
    std::string_view text;
    bool result;
  } cases[] = {
      {"debug_combat_event", true},
      {"DEBUG_Combat_Event", true},
      {"   debug_combat_event kill 3", true},
      {"\xE3\x80\x80"
       "debug_combat_event\xC2\xA0x",
       true},  // Unicode white space separates words
      {"debug_combat_events", false},
      {"say debug_combat_event", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    // The word must match whole: "debug_combat_events" fails although it begins with the command.
    EXPECT_EQ(is_debug_combat_event_command(true, c.text), c.result) << c.text;
    EXPECT_FALSE(is_debug_combat_event_command(false, c.text)) << c.text;
  }
}

}  // namespace
}  // namespace tavu::shell
