/*
 * Checks which audio commands world events, own weapons and pausing produce, and at what gain.
 * Most tests use a ring-only output and compare the queued commands as text; the last one feeds
 * the same ring to a mixer, to show what the commands do once consumed. The output itself
 * remembers the impact cursor and the pause state, so results can depend on earlier calls to the
 * same output.
 */
#include "client/audio/sound_cues.h"

#include <gtest/gtest.h>

#include "client/audio/mixer.h"
#include "tests/audio/audio_output_fixture.h"

namespace tavu::audio {
namespace {

using testing::ring_only_output;
using testing::sent;
using Lines = std::vector<std::string>;

std::string g(float v) { return fmt::format("{:.9g}", v); }

TEST(SoundCue, WorldEventsAsCommands) {
  // For kinds 2 and 3 a value of 60000 cuts the gain to a tenth. At 300000 the factor is 1e-5, and
  // the largest value gives the same, so it has a floor. Kind 9 is down to a tenth at 24000
  // already. Kind 8 is full at 30000, a quarter at 120000 and silent from 210000 on.
  const struct {
    std::uint32_t kind;
    std::uint32_t value;
    Lines commands;
  } rows[] = {
      {0, 123, {"PlayIfIdle wheel_squeak 0.5 ground"}},
      {1, 0, {"Play bomb_load_clunk 0.680000007"}},
      {2, 0, {"Play bomb_explosion 0.879999995"}},
      {2, 60000, {"Play bomb_explosion " + g(0.88f * 0.1f)}},
      {2, 300000, {"Play bomb_explosion " + g(0.88f * 1e-5f)}},
      {2, 4294967295u, {"Play bomb_explosion " + g(0.88f * 1e-5f)}},
      {3, 60000, {"Play collision_heavy_main " + g(0.88f * 0.1f)}},
      {5, 10, {}},
      {6, 10, {}},
      {7, 99, {"Play crash_fatal_primary 0.949999988"}},
      {8, 30000, {"PlayIfIdle crash_fatal_primary 0.949999988 crash"}},
      {8, 120000, {"PlayIfIdle crash_fatal_primary " + g(0.95f * 0.25f) + " crash"}},
      {8, 210000, {}},
      {8, 210001, {}},
      {9, 0, {"PlayReplacing bomb_drop 0.720000029 bomb"}},
      {9, 24000, {"PlayReplacing bomb_drop " + g(0.72f * 0.1f) + " bomb"}},
      {10, 5, {"Stop bomb"}},
      {11, 5, {}},
  };
  for (const auto& row : rows) {
    // A new output for each row keeps commands and state of one event out of the next.
    auto output = ring_only_output();
    play_world_event_cue(output, row.kind, row.value);
    EXPECT_EQ(sent(output), row.commands) << row.kind << " " << row.value;
  }
  EXPECT_EQ(distance_attenuation(60000, 30), std::pow(10.0f, -1.0f));
  EXPECT_EQ(distance_attenuation(0, 12), 1.0f);
}

TEST(SoundCue, ImpactsGoRoundTheVariants) {
  auto output = ring_only_output();
  // Nine rounds over eight variants, a to h: the ninth wraps to a and leaves the cursor at 1.
  for (int i = 0; i < 9; ++i) {
    play_world_event_cue(output, 4, 0);
    play_world_event_cue(output, 5, 0);  // kinds 5 and 6 leave the cursor alone
    play_world_event_cue(output, 6, 0);
  }
  Lines expected;
  for (char c : std::string("abcdefgha")) expected.push_back(fmt::format("Play impact_variant_{} 0.660000026", c));
  EXPECT_EQ(sent(output), expected);
  EXPECT_EQ(output.enabled_state()->impact_cursor, 1u);
}

TEST(SoundCue, OwnWeaponsAndPause) {
  auto output = ring_only_output();
  play_fire_cue(output, false);
  play_fire_cue(output, true);
  play_gun_empty_cue(output);
  play_bomb_drop_cue(output, 0);
  // Only a change of state is sent, so these five calls make three commands.
  set_audio_paused(output, true);
  set_audio_paused(output, true);
  set_audio_paused(output, false);
  set_audio_paused(output, false);
  set_audio_paused(output, true);
  EXPECT_EQ(sent(output), (Lines{"Play gun_fire_primary 0.600000024", "PlayReplacing bomb_drop 0.720000029 bomb",
                                 "Play gun_fire_empty 0.449999988", "PlayReplacing bomb_drop 0.720000029 bomb",
                                 "SetPaused true", "SetPaused false", "SetPaused true"}));

  // A disabled output does nothing at all.
  auto disabled = AudioOutput::disabled("no device");
  play_fire_cue(disabled, false);
  play_world_event_cue(disabled, 4, 0);
  set_audio_paused(disabled, true);
  EXPECT_EQ(disabled.summary(), "audio disabled: no device");
}

TEST(SoundCue, TwoGroundContactsInAFrameLeaveOneSqueak) {
  auto output = ring_only_output();
  auto& audio = *output.enabled_state();
  // Every known sample gets 100 values, so whichever index the cue picks is loaded.
  SampleTable table(audio.sample_indices.size(), std::vector<float>(100, 0.1f));
  // The mixer reads from the ring the output writes to, so cues reach it directly.
  MixerState mixer(audio.command_sender, std::move(table), 44100);
  std::vector<float> out(64);
  play_world_event_cue(output, 0, 0);
  // This command is queued too; it is the mixer that drops it, because the first squeak is still
  // sounding.
  play_world_event_cue(output, 0, 0);
  run_mixer(mixer, out);
  EXPECT_EQ(mixer.voices.size(), 1u);
  // The first run played 64 of the 100 samples, so the remaining 36 run out within this one.
  run_mixer(mixer, out);  // the squeak (100 samples) ends
  EXPECT_EQ(mixer.voices.size(), 0u);
  play_world_event_cue(output, 0, 0);
  run_mixer(mixer, out);
  EXPECT_EQ(mixer.voices.size(), 1u);
}

}  // namespace
}  // namespace tavu::audio
