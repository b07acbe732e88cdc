// The demo recording the build writes: it loads cleanly against the built-in
// bundle, names the built-in world as a server does, every aircraft stays
// airborne, the chase starts over an airfield with the other aircraft close,
// and it is reproducible and plain gzip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <variant>

#include "client/replay/demo/demo_recording.h"
#include "assets/world_loader.h"
#include "client/replay/replay_load.h"
#include "tests/common/temp_folder.h"

namespace {

using namespace tavu::replay;

// Returns what the command printed to standard output, with "\nexit N" added when its status is
// not zero. An empty result thus means success without output. N is the raw status from pclose, so
// on Linux an exit code of 1 shows as 256.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  if (status != 0) out += "\nexit " + std::to_string(status);
  return out;
}

TEST(DemoReplay, BuildRecordingLoadsAgainstTheBuiltInBundle) {
  // The build supplies this folder as a macro; the test reads the recording already there and
  // writes nothing.
  const std::filesystem::path manifest = std::filesystem::path(TAVU_DEMO_REPLAY_DIR) / "manifest.json";
  ReplayLoadOptions options;
  // Every lookup answers "not set", so variables on the machine running the test cannot change how
  // the recording loads.
  options.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto s = load_replay_session(manifest, tavu::assets::embedded_release_bundle_source(), options);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_TRUE(s->warnings.empty());
  // 90 seconds at 60 ticks make 5400 frames, plus one for events: 5401.
  EXPECT_EQ(s->frames.size(), 90U * 60U + 1U);  // one frame per tick and one events frame
  EXPECT_EQ(s->manifest.keyframes.size(), 9U);
  EXPECT_EQ(s->manifest.chunks.size(), 9U);
  EXPECT_EQ(s->focus, "a1");
  EXPECT_EQ(s->focus_candidates, (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
  ASSERT_EQ(s->manifest.participants.size(), 4U);
  EXPECT_EQ(s->manifest.participants[1].side_id, "side_b");

  auto world = tavu::assets::load_canonical_world(tavu::assets::embedded_release_bundle_source());
  // Two checks for two layers: the load succeeded, and it holds a world. built_in refers into that
  // object, so world must stay alive for the rest of the test.
  ASSERT_TRUE(world && *world);
  const tavu::assets::CanonicalWorldDefinition& built_in = (**world).definition;
  // Every keyframe names the built-in world, its sides and its fields, so
  // playback started anywhere draws its terrain; a delta whose world nothing
  // changed carries none.
  const auto expect_built_in_world = [&](const tavu::protocol::WorldRuntimeSnapshot& w, std::uint32_t tick) {
    EXPECT_EQ(w.world_id, built_in.world_id) << tick;
    EXPECT_TRUE(w.terrain_enabled) << tick;
    EXPECT_EQ(w.flight_tuning_mode, tavu::protocol::FlightTuningMode::Standard) << tick;
    EXPECT_EQ(w.default_spawn_field_id, built_in.default_spawn_field_id) << tick;
    ASSERT_EQ(w.sides.size(), built_in.sides.size()) << tick;
    for (std::size_t i = 0; i < w.sides.size(); ++i) {
      EXPECT_EQ(w.sides[i].side_id, built_in.sides[i].side_id);
      EXPECT_EQ(w.sides[i].display_name, built_in.sides[i].display_name);
      EXPECT_EQ(w.sides[i].spawned_aircraft_count, 2U);
    }
    ASSERT_EQ(w.fields.size(), built_in.fields.size()) << tick;
    for (std::size_t i = 0; i < w.fields.size(); ++i) {
      EXPECT_EQ(w.fields[i].field_id, built_in.fields[i].field_id);
      EXPECT_EQ(w.fields[i].center_mm, built_in.fields[i].center_mm);
      EXPECT_EQ(w.fields[i].service_slots.size(), built_in.fields[i].service_slots.size());
      EXPECT_EQ(w.fields[i].spawn_slots.size(), built_in.fields[i].spawn_slots.size());
    }
  };

  std::size_t events = 0;
  std::size_t fired = 0;
  std::uint32_t bombs = 0;
  bool smoke = false;
  bool over_a_field = false;
  double farthest_pair_within_30s = 0;
  for (const ReplayFrameEntry& e : s->frames) {
    // Stays null for an entry that is neither a keyframe nor a delta; such entries are counted as
    // events and skip the aircraft checks.
    const std::vector<tavu::protocol::AircraftSnapshot>* aircraft = nullptr;
    if (const auto* k = std::get_if<ReplayKeyframe>(&e.frame)) {
      aircraft = &k->snapshot.aircraft;
      expect_built_in_world(k->snapshot.world, k->snapshot.tick);
      EXPECT_EQ(k->snapshot.members.size(), 4U);
    }
    if (const auto* d = std::get_if<ReplayDelta>(&e.frame)) {
      aircraft = &d->update.aircraft;
      fired += d->update.signaling.combat.size();
      EXPECT_EQ(d->update.world, tavu::protocol::WorldRuntimeSnapshot{}) << d->update.tick;
    }
    if (aircraft == nullptr) {
      ++events;
      continue;
    }
    ASSERT_EQ(aircraft->size(), 4U) << replay_frame_tick(e.frame);
    for (const auto& a : *aircraft) {
      ASSERT_TRUE(a.is_spawned && !a.status.crashed && !a.status.fatal)
          << a.aircraft_id << " " << replay_frame_tick(e.frame);
      // 50000 mm is 50 m above the ground, required of every aircraft in every frame that carries
      // aircraft.
      ASSERT_GT(a.height_above_ground_mm, 50000) << a.aircraft_id << " " << replay_frame_tick(e.frame);
      // The release count is a running total repeated from frame to frame, so the maximum is
      // taken; adding it up would count one release many times.
      bombs = std::max(bombs, a.secondary_release_count);
      smoke = smoke || a.status.smoke_present;
    }
    // The first aircraft, whose chase view playback starts with, and the one
    // it chases.
    const auto& a1 = (*aircraft)[0];
    const auto& a2 = (*aircraft)[1];
    ASSERT_EQ(a1.aircraft_id, "a1");
    ASSERT_EQ(a2.aircraft_id, "a2");
    // The distance and airfield checks cover ticks 0 to 1799, the first 30 seconds. This must stay
    // below the checks above, which apply to the whole recording.
    if (replay_frame_tick(e.frame) >= 30 * 60) continue;
    const double dx = a2.position.x - a1.position.x;
    const double dy = a2.position.y - a1.position.y;
    const double dz = a2.position.z - a1.position.z;
    farthest_pair_within_30s = std::max(farthest_pair_within_30s, std::sqrt(dx * dx + dy * dy + dz * dz));
    for (const auto& f : built_in.fields) {
      // Within 300 m of the field's centre on both axes, which is a square and not a circle. One
      // matching frame is enough.
      over_a_field = over_a_field || (std::abs(a1.position.x - f.center_mm[0]) < 300000 &&
                                      std::abs(a1.position.y - f.center_mm[1]) < 300000);
    }
  }
  EXPECT_EQ(events, 1U);
  EXPECT_GT(fired, 4U);
  EXPECT_EQ(bombs, 1U);
  EXPECT_TRUE(smoke) << "no aircraft ever trails smoke";
  EXPECT_TRUE(over_a_field) << "the first aircraft passes no airfield in the first 30 s";
  // The largest distance seen is under 40 m, so the pair was that close in every frame checked.
  EXPECT_LT(farthest_pair_within_30s, 40000.0) << "the chased aircraft is out of sight";
}

class DemoReplayRuns : public tavu::testing_files::TempFolder {};

TEST_F(DemoReplayRuns, TwoRunsAreByteIdenticalPlainGzip) {
  demo::DemoOptions options;
  // Twelve seconds are 720 ticks, enough to fill one chunk of 600 and start a second, shorter one.
  options.seconds = 12;
  options.aircraft = 3;
  ASSERT_TRUE(demo::write_demo_recording(root_ / "one", options));
  ASSERT_TRUE(demo::write_demo_recording(root_ / "two", options));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "one")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The same relative path in the second run. Contents are compared byte for byte, so a time
    // stamp or an unseeded random value in the output would show up here.
    const auto other = root_ / "two" / std::filesystem::relative(entry.path(), root_ / "one");
    EXPECT_EQ(read(entry.path()), read(other)) << entry.path();
  }
  EXPECT_EQ(files, 3U);  // the manifest and two chunks

  const auto chunk = root_ / "one" / "chunks" / "chunk-0001.json.gz";
  // gzip -t prints nothing for a sound file. Redirecting standard error brings any complaint into
  // the result, so the empty string rules out both a message and a bad exit status.
  EXPECT_EQ(run("gzip -t '" + chunk.string() + "' 2>&1"), "");
  const std::string stored = read(chunk);
  // The span points into stored, which must outlive the call.
  auto text =
      gunzip_member(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()), kChunkInflateCap);
  ASSERT_TRUE(text) << text.error().message;
  // The system's gzip and gunzip_member must unpack the chunk to the same text.
  EXPECT_EQ(run("gzip -dc '" + chunk.string() + "'"), *text);
  auto parsed = read_replay_chunk(*text);
  ASSERT_TRUE(parsed) << parsed.error().display();
  // 720 ticks less the 600 in the first chunk leave 120. Chunks are numbered from zero, so
  // chunk-0001 is the second.
  EXPECT_EQ(parsed->frames.size(), 120U);
  EXPECT_EQ(parsed->chunk_index, 1U);
}

}  // namespace
