/*
 * Checks how aircraft snapshots turn into engine sound, for the own engine and for the voices of
 * other aircraft. The planning functions are called directly and their actions or parameters
 * compared; the update functions run on a ring-only output whose commands are read back as text.
 * Each planning or update call stands for one frame. What a frame leaves behind in the tracker,
 * the slot map or the output decides what the next one does, so the order of calls within a test
 * matters.
 */
#include "client/audio/engine_sound.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/audio/audio_output_fixture.h"

namespace tavu::audio {
namespace {

using protocol::AircraftSnapshot;
using testing::ring_only_output;
using testing::sent;
using Lines = std::vector<std::string>;
using A = EngineSoundAction;
using R = RemoteVoiceAction;

// Nine significant digits tell any two floats apart, so comparing text is as strict as comparing
// values; 0.45f prints as 0.449999988.
std::string g(float v) { return fmt::format("{:.9g}", v); }

AircraftSnapshot aircraft(std::string id, bool ignition = true, std::int32_t spool = 0, std::uint16_t throttle = 0) {
  AircraftSnapshot s;
  s.aircraft_id = std::move(id);
  s.is_spawned = true;
  s.ignition_on = ignition;
  s.engine_spool_power_milli = spool;
  s.controls.throttle = throttle;
  return s;
}

const std::string kFollow = "Play engine_start_followthrough 0.449999988";
const std::string kStart = "StartLoop engine_loop_primary 0.419999987 0.300000012 0.300000012 own";
const std::string kFade = "FadeOut 2 own";
std::string level(float gain, float pitch) { return "SetLoopLevel " + g(gain) + " " + g(pitch) + " own"; }
const std::string kIdle = level(0.42f, 0.72f);

TEST(EngineSound, IgnitionOnPlaysTheFollowThroughThenKeepsTheLevel) {
  auto output = ring_only_output();
  const auto a = aircraft("a");
  update_engine_sound_live(output, &a);
  EXPECT_EQ(sent(output), (Lines{kFollow, kStart, kIdle}));
  update_engine_sound_live(output, &a);
  update_engine_sound_live(output, &a);
  EXPECT_EQ(sent(output), (Lines{kIdle, kIdle}));

  // Full power: gain 0.70, pitch 2.0.
  const auto full = aircraft("a", true, 100000, 255);
  update_engine_sound_live(output, &full);
  // The expected sums are computed in float, idle level plus the full-power share, so they round
  // as floats do; the next check pins their printed form.
  EXPECT_EQ(sent(output), (Lines{level(0.28f + 0.42f, 1.28f + 0.72f)}));
  EXPECT_EQ(level(0.28f + 0.42f, 1.28f + 0.72f), "SetLoopLevel 0.699999988 2 own");
}

TEST(EngineSound, OwnEngineScenarios) {
  // Spool-down with the ignition off: levels until under 2000, then one fade.
  OwnEngineTracker t;
  auto a = aircraft("a", true, 50000);
  // The first frame only gets the loop running; its actions are not looked at.
  plan_engine_sound_transitions(t, &a, false);
  a.ignition_on = false;
  std::vector<std::vector<A::Kind>> kinds;
  // 2000 is the last spool value that still sets a level. 1999 stops the loop, and the two lower
  // values then give no actions because the loop has already been stopped.
  for (std::int32_t spool : {50000, 2000, 1999, 1000, 0}) {
    a.engine_spool_power_milli = spool;
    std::vector<A::Kind> k;
    for (const auto& action : plan_engine_sound_transitions(t, &a, false)) k.push_back(action.kind);
    kinds.push_back(k);
  }
  using enum A::Kind;
  EXPECT_EQ(kinds, (std::vector<std::vector<A::Kind>>{{SetEngineLevel}, {SetEngineLevel}, {StopEngineLoop}, {}, {}}));

  // A restart during the spool-down plays the follow-through on the running loop.
  t = {};
  a = aircraft("a", true, 50000);
  plan_engine_sound_transitions(t, &a, false);
  a.ignition_on = false;
  // Spool is still 50000, so the loop survives the ignition going off. That is why the restart
  // below gives two actions and no StartEngineLoop.
  plan_engine_sound_transitions(t, &a, false);
  a.ignition_on = true;
  auto actions = plan_engine_sound_transitions(t, &a, false);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, PlayFollowThrough);
  EXPECT_EQ(actions[1].kind, SetEngineLevel);

  // Replay: a focus change fades the old loop and joins the new engine
  // without a follow-through.
  t = {};
  const auto b = aircraft("b");
  plan_engine_sound_transitions(t, &a, true);
  // The stop has to come before the start, because the old and the new loop are both addressed by
  // the same "own" key.
  actions = plan_engine_sound_transitions(t, &b, true);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].kind, StopEngineLoop);
  EXPECT_EQ(actions[1].kind, StartEngineLoop);
  EXPECT_EQ(actions[2].kind, SetEngineLevel);
  EXPECT_EQ(t.tracked_aircraft, "b");

  // A crash fades the loop in that frame; nothing follows while nothing is tracked.
  auto crashed = b;
  crashed.status.crashed = true;
  actions = plan_engine_sound_transitions(t, &crashed, true);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, StopEngineLoop);
  // The tracker is back to its default value, which is what keeps the following frames empty.
  EXPECT_EQ(t, OwnEngineTracker{});
  EXPECT_TRUE(plan_engine_sound_transitions(t, &crashed, true).empty());
  EXPECT_TRUE(plan_engine_sound_transitions(t, nullptr, true).empty());

  // Through the output: the live crash sends one 2 s fade.
  auto output = ring_only_output();
  update_engine_sound_live(output, &b);
  // Takes the start commands out of the ring, so that the check below sees only what the missing
  // aircraft causes.
  sent(output);
  update_engine_sound_live(output, nullptr);
  update_engine_sound_live(output, nullptr);
  EXPECT_EQ(sent(output), (Lines{kFade}));
  auto disabled = AudioOutput::disabled("x");
  update_engine_sound_live(disabled, &b);  // nothing to see, nothing to break
}

// Positions in millimetres along x.
AircraftSnapshot at(std::string id, std::int32_t x, bool ignition = true, std::int32_t spool = 100000,
                    std::uint16_t throttle = 255) {
  auto s = aircraft(std::move(id), ignition, spool, throttle);
  s.position.x = x;
  return s;
}

// The pointers refer to the elements of v, so v must outlive them and must not be resized while
// they are in use.
std::vector<const AircraftSnapshot*> ptrs(const std::vector<AircraftSnapshot>& v) {
  std::vector<const AircraftSnapshot*> p;
  for (const auto& s : v) p.push_back(&s);
  return p;
}

TEST(EngineSound, RemoteVoiceParameters) {
  const auto listener = at("me", 0);
  std::map<std::string, std::uint8_t> slots;
  // Holds slots by reference, so entries added or cleared between the checks change which range
  // applies.
  const auto params = [&](const AircraftSnapshot& other) { return remote_engine_voice_params(slots, listener, other); };

  auto near = params(at("x", 30000));
  ASSERT_TRUE(near);
  EXPECT_FLOAT_EQ(near->gain, 0.208f);
  EXPECT_EQ(near->pitch, 1.08f);
  // Four times the distance gives a quarter of the gain: 0.208 * 30000 / 120000 = 0.052.
  EXPECT_FLOAT_EQ(params(at("x", 120000))->gain, 0.052f);

  // Start range 180000, keep range 210000.
  EXPECT_FALSE(params(at("x", 190000)));
  // With a slot, "x" counts as already sounding and is held to the wider keep range. The 190000
  // refused above now passes, so a voice near the start limit does not flicker on and off.
  slots["x"] = 0;
  EXPECT_TRUE(params(at("x", 190000)));
  EXPECT_TRUE(params(at("x", 210000)));
  EXPECT_FALSE(params(at("x", 210001)));
  slots.clear();

  // Silent engines and wrecks.
  EXPECT_TRUE(params(at("x", 1000, false, 2000)));
  // Without ignition the spool decides, with the same limit as for the own engine: 2000 is heard,
  // 1999 is not.
  EXPECT_FALSE(params(at("x", 1000, false, 1999)));
  auto wreck = at("x", 1000);
  wreck.status.fatal = true;
  EXPECT_FALSE(params(wreck));
  auto parked = at("x", 1000);
  parked.is_spawned = false;
  EXPECT_FALSE(params(parked));

  // Doppler at idle power (pitch 0.54 before the shift).
  auto closing = at("x", 50000, true, 0, 0);
  // The aircraft sits at positive x and the listener at 0, so a negative x velocity means
  // approaching, which raises the pitch.
  closing.linear_velocity.x = -80000;
  EXPECT_EQ(params(closing)->pitch, 0.54f + 0.08f);
  auto receding = closing;
  // Receding at 200000 shifts by -0.08, no more in size than approaching at 80000 does, so the
  // shift itself is limited before the pitch is held at its floor of 0.54.
  receding.linear_velocity.x = 200000;
  EXPECT_EQ(params(receding)->pitch, 0.54f);  // 0.46, clamped
  auto same_place = at("x", 0, true, 0, 0);
  // At zero distance there is no direction to approach from, so the velocity must not shift the
  // pitch.
  same_place.linear_velocity.x = -80000;
  EXPECT_EQ(params(same_place)->pitch, 0.54f);
  EXPECT_EQ(params(same_place)->distance, 0u);
}

TEST(EngineSound, RemoteVoiceParametersAtTheIntegerExtremes) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  std::map<std::string, std::uint8_t> slots;
  AircraftSnapshot listener = at("me", lo);
  listener.position = {lo, lo, lo};
  listener.linear_velocity = {hi, lo, hi};
  AircraftSnapshot far = at("far", hi);
  // Opposite corners of the coordinate range: each axis differs by 4294967295, which a 32-bit
  // signed subtraction could not hold.
  far.position = {hi, hi, hi};
  EXPECT_FALSE(remote_engine_voice_params(slots, listener, far));  // d saturates, no overflow

  AircraftSnapshot close = at("close", lo + 1000);
  close.position = {lo + 1000, lo, lo};
  // The relative x velocity is lo - hi = -4294967295, again beyond 32 bits, while the distance is
  // only 1000.
  close.linear_velocity = {lo, hi, lo};
  const auto c = remote_engine_voice_params(slots, listener, close);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->distance, 1000u);
  EXPECT_EQ(c->pitch, 1.08f);  // full power, closing fast: the shift is clamped, then the pitch
}

TEST(EngineSound, RemotePlannerKeepsTheFiveNearest) {
  const auto listener = at("me", 0);
  std::map<std::string, std::uint8_t> slots;
  // Listed in reverse name order with two ties, c and d at 40000 and a and b at 90000, so neither
  // input order nor distance alone explains the expected slots.
  std::vector<AircraftSnapshot> seven = {at("g", 70000), at("f", 60000), at("e", 50000), at("d", 40000),
                                         at("c", 40000), at("b", 90000), at("a", 90000)};
  auto actions = plan_remote_engine_voices(slots, &listener, ptrs(seven));
  // Slots go out nearest first and ties go by id, so c gets 0 ahead of d. The two at 90000 are
  // sixth and seventh and get none.
  EXPECT_EQ(slots, (std::map<std::string, std::uint8_t>{{"c", 0}, {"d", 1}, {"e", 2}, {"f", 3}, {"g", 4}}));
  // Five new voices, each with a Start and a Level.
  ASSERT_EQ(actions.size(), 10u);
  const float c_gain = remote_engine_voice_params({}, listener, seven[4])->gain;
  EXPECT_EQ(actions[0], (R{R::Kind::Start, 0, c_gain, 0}));
  EXPECT_EQ(actions[1].kind, R::Kind::Level);

  // "a" moves close: the farthest ("g") fades and its slot goes to "a" at once.
  seven[6].position.x = 1000;
  const float full = remote_engine_voice_params({}, listener, seven[6])->gain;  // within 30000 mm
  actions = plan_remote_engine_voices(slots, &listener, ptrs(seven));
  // Only the freed slot 4 changes hands; the others keep their numbers, so their loops need no
  // restart.
  EXPECT_EQ(slots.at("a"), 4);
  EXPECT_FALSE(slots.contains("g"));
  ASSERT_GE(actions.size(), 3u);
  // The fade comes before the start because both address slot 4.
  EXPECT_EQ(actions[0], (R{R::Kind::Fade, 4, 0, 0}));
  EXPECT_EQ(actions[1], (R{R::Kind::Start, 4, full, 0}));
  EXPECT_EQ(actions[2], (R{R::Kind::Level, 4, full, 1.08f}));
  EXPECT_EQ(actions.size(), 7u);  // then the other four keep their voices

  // Through the output, and without a listener every voice fades.
  auto output = ring_only_output();
  const auto one = at("x", 120000);
  const AircraftSnapshot* others[] = {&one};
  update_remote_engine_sounds(output, &listener, others);
  const std::string gain = g(remote_engine_voice_params({}, listener, one)->gain);
  EXPECT_EQ(sent(output), (Lines{"StartLoop engine_loop_primary " + gain + " 0 0.219999999 remote0",
                                 "SetLoopLevel " + gain + " 1.08000004 remote0"}));
  // Losing the listener empties the slot map as well, so the same call again finds nothing left to
  // fade.
  update_remote_engine_sounds(output, nullptr, others);
  EXPECT_EQ(sent(output), (Lines{"FadeOut 0.349999994 remote0"}));
  EXPECT_TRUE(output.enabled_state()->remote_engine_slots.empty());
  update_remote_engine_sounds(output, nullptr, others);
  EXPECT_TRUE(sent(output).empty());
}

}  // namespace
}  // namespace tavu::audio
