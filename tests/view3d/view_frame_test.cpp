// The 3D frame driver with a recording phase table: phase order, ids and
// timing, the switches read every frame, failures, the world choice and the
// forward overlay choice.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/frame_scenes.h"

namespace tavu::view3d {
namespace {

using testing::AircraftPlacement;

// What the renderer looked like while a phase ran. The values are copied at that moment because
// the frame puts the phase id and the single-layer mode back before draw returns.
struct Visit {
  std::string name;
  std::uint8_t phase_id;
  bool single_layer;
};

// Phases that record themselves; the clock moves 1 ms per reading.
struct Recorder {
  // Visits add up over all frames drawn with this recorder, whereas last keeps only the context of
  // the latest phase.
  std::vector<Visit> visits;
  ViewFrameContext last;
  // Moves only when the clock given out by Frame::draw is read, so measured durations count clock
  // readings and do not depend on the machine.
  std::chrono::steady_clock::time_point now{};
  std::string failing;

  // The returned function captures this, so the recorder must stay at its address for as long as
  // the phases are in use. The name is captured by value, since the parameter is gone by then.
  ViewPhase phase(std::string name) {
    return [this, name](ViewFrameContext& frame) -> PresentResult {
      // Recorded before the failure check, so a phase that is told to fail still shows up in the
      // visits.
      visits.push_back({name, frame.renderer->phase(), frame.renderer->single_layer()});
      // A copy, so tests can read the context after the frame has ended. Whatever its pointers
      // refer to must still be alive then.
      last = frame;
      if (name == failing) return std::unexpected("phase " + name + " failed");
      return {};
    };
  }
  // The labels are what the expected order strings contain; they differ from the field names for
  // the ground grid ("grid") and the ring marker ("ring").
  ViewPhases phases() {
    ViewPhases p;
    p.horizon = phase("horizon");
    p.terrain = phase("terrain");
    p.shadow = phase("shadow");
    p.world = phase("world");
    p.ground_grid = phase("grid");
    p.trail = phase("trail");
    p.aircraft = phase("aircraft");
    p.smoke = phase("smoke");
    p.ring_marker = phase("ring");
    p.weapons = phase("weapons");
    return p;
  }
  // Gives text such as "horizon:0 terrain:1 ". The blank after the last entry stays, so expected
  // strings must end in one as well.
  std::string order() const {
    std::string s;
    for (const Visit& v : visits) s += v.name + ":" + std::to_string(v.phase_id) + " ";
    return s;
  }
};

// Everything one renderer needs to draw frames. Members are initialised in the order they are
// declared, so the canvas has to come before the cache made from it, and the recorder before its
// phases. Copying a Frame would leave the copied phases recording into the original.
struct Frame {
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  ReticleCueState reticle;
  Recorder recorder;
  ViewPhases phases = recorder.phases();
  testing_env::Vars env;
  Renderer renderer;

  // `options` with the switches read from `env`.
  PresentResult draw(const state::ClientState& s, ViewOptions options = {}, ViewportRect viewport = {0, 0, 64, 48},
                     CameraTransition* transition = nullptr) {
    // Replaces any switches the caller put into the options. They are read again at each draw, so
    // a test can change env between two frames of the same Frame.
    options.switches = read_view_switches(testing_env::lookup_of(env));
    ViewFrameServices services = testing::scene_services(renderer, env);
    services.phases = &phases;
    // Advances first and then returns the new time, so two successive readings are always 1 ms
    // apart.
    services.clock = [this] { return recorder.now += std::chrono::milliseconds(1); };
    const scene::ViewScene& scene = testing::kept_scene(s, testing::builtin_assets());
    return render_3d_view_frame(cache, canvas, scene, testing::builtin_assets(), viewport, options, transition, reticle,
                                {0, 16700000}, services);
  }
};

// Both settings are needed: WorldChoiceProjectionAndLimits shows that terrain without a matching
// id, or the id without terrain, leaves the frame without a world.
state::ClientState with_builtin_world() {
  state::ClientState s = testing::scene_state();
  s.session.world.terrain_enabled = true;
  s.session.world.world_id = testing::builtin_assets().world->canonical_world.definition.world_id;
  return s;
}

// The grid stands in when there is no world. Trails are off and smoke is on unless a recognised
// word says otherwise, so "2" does not start the trails and "maybe" does not stop the smoke. Words
// are matched without regard to case or outer blanks. Grid and ring marker share id 8, and the ids
// do not rise in drawing order: 8 runs before 5.
TEST(ViewFramePhases, OrderIdsAndTimingFollowTheSwitches) {
  struct Case {
    const char* name;
    bool world;
    testing_env::Vars env;
    const char* order;
  };
  const Case cases[] = {
      {"no world", false, {}, "horizon:0 terrain:1 shadow:2 world:3 grid:8 aircraft:5 smoke:6 weapons:7 "},
      {"world", true, {}, "horizon:0 terrain:1 shadow:2 world:3 aircraft:5 smoke:6 weapons:7 "},
      {"trails on, smoke off",
       true,
       {{"TAVU_WORLD_TRAILS", " YeS "}, {"TAVU_SMOKE_RENDER", " off "}},
       "horizon:0 terrain:1 shadow:2 world:3 trail:4 aircraft:5 weapons:7 "},
      {"POV debug",
       false,
       {{"TAVU_POV_CAMERA_DEBUG", "TRUE"}, {"TAVU_WORLD_TRAILS", "2"}, {"TAVU_SMOKE_RENDER", "maybe"}},
       "horizon:0 terrain:1 shadow:2 world:3 grid:8 aircraft:5 smoke:6 ring:8 weapons:7 "},
  };
  for (const Case& c : cases) {
    // A new Frame for each case, since visits and canvas calls would otherwise add up from case to
    // case.
    Frame f;
    f.env = c.env;
    const state::ClientState s = c.world ? with_builtin_world() : testing::scene_state();
    ASSERT_TRUE(f.draw(s)) << c.name;
    EXPECT_EQ(f.recorder.order(), c.order) << c.name;
    for (const Visit& v : f.recorder.visits) EXPECT_TRUE(v.single_layer) << c.name << " " << v.name;
    // Single-layer mode is a state of the frame only: on in every visit above and off again here,
    // with the phase id back at 0.
    EXPECT_FALSE(f.renderer.single_layer());
    EXPECT_EQ(f.renderer.phase(), 0);
    const RenderStats stats = f.renderer.stats();
    EXPECT_EQ(stats.framebuffer_blits, 1u) << c.name;
    EXPECT_EQ(f.canvas.count(ui2d::CanvasCallKind::CopyTexture), 1u);
    // Each phase read the clock twice, 1 ms apart; the debug id twice with the ring marker.
    std::array<std::uint32_t, kRenderPhaseCount> runs{};
    // In the "POV debug" case id 8 is counted twice, for grid and ring marker, so 2 ms are
    // expected there. Id 4 is never visited, and its time must be exactly zero.
    for (const Visit& v : f.recorder.visits) ++runs[v.phase_id];
    for (std::size_t id = 0; id < kRenderPhaseCount; ++id) {
      EXPECT_EQ(stats.phase_ms[id], (TimeSpan{0, runs[id] * 1000000u})) << c.name << " phase " << id;
    }
    // These two steps lie outside the phase table, and each is timed by its own pair of clock
    // readings.
    EXPECT_EQ(stats.aircraft_edge_blend_ms, (TimeSpan{0, 1000000u}));
    EXPECT_EQ(stats.scene_composite_ms, (TimeSpan{0, 1000000u}));
  }
}

// The statistics and the offender list are the renderer's: a frame starts
// its own afresh and leaves another renderer's alone.
TEST(ViewFramePhases, EachRendererKeepsItsOwnFrameRecord) {
  Frame a, b;
  ASSERT_TRUE(a.draw(testing::scene_state()));
  const RenderStats first = a.renderer.stats();
  EXPECT_EQ(first.framebuffer_blits, 1u);
  // Leaves marks in the finished record, a false count and a sample, which would survive into the
  // next frame if it did not start with an empty one.
  a.renderer.stats().submitted = 77;
  a.renderer.skyline_samples().keep_top(SkylineDiagSample{});
  ASSERT_TRUE(a.draw(testing::scene_state()));
  // Only the durations are left out; every other value of the second frame must equal that of the
  // first, so the 77 has to be gone.
  EXPECT_EQ(without_durations(a.renderer.stats()), without_durations(first));
  EXPECT_TRUE(a.renderer.skyline_samples().kept().empty());
  const RenderStats kept = a.renderer.stats();
  // A value other than 0 tells restoring the phase apart from merely resetting it.
  b.renderer.set_phase(3);
  ASSERT_TRUE(b.draw(testing::scene_state()));
  EXPECT_EQ(b.renderer.phase(), 3);  // the phase before the frame comes back
  // Compared with durations this time: no frame was drawn with this renderer since the copy was
  // taken, so nothing at all may differ.
  EXPECT_EQ(a.renderer.stats(), kept);
  EXPECT_EQ(a.renderer.phase(), 0);
}

// Weapons is the last phase, so the failure comes when all the others have run. Still no texture
// is updated or copied, and the renderer's layer mode and phase id are put back on the error path
// just as after a good frame.
TEST(ViewFramePhases, AFailingPhaseEndsTheFrameUnpresented) {
  Frame f;
  f.recorder.failing = "weapons";
  const auto r = f.draw(testing::scene_state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "phase weapons failed");
  EXPECT_FALSE(f.renderer.single_layer());
  EXPECT_EQ(f.renderer.phase(), 0);
  EXPECT_EQ(f.renderer.stats().framebuffer_blits, 0u);
  EXPECT_EQ(f.canvas.count(ui2d::CanvasCallKind::UpdateTexture), 0u);
  EXPECT_EQ(f.canvas.count(ui2d::CanvasCallKind::CopyTexture), 0u);

  // A failed presentation alike.
  Frame g;
  // The recording phases make no canvas calls, so they all succeed and the failure first shows
  // when the picture is handed to the canvas.
  g.canvas.fail_at(0, "no textures today");
  const auto p = g.draw(testing::scene_state());
  ASSERT_FALSE(p);
  // A search and not an equality, since the error may carry more than the canvas's own message.
  EXPECT_NE(p.error().find("no textures today"), std::string::npos);
  EXPECT_FALSE(g.renderer.single_layer());
}

// A world is chosen only if terrain is on, an id is given and that id is the loaded world's.
// Otherwise the frame takes fixed values: a scale of 350 gives a focal length of 350 * 1.6 = 560
// for this viewport, and labels reach 360000 mm.
TEST(ViewFrameSetup, WorldChoiceProjectionAndLimits) {
  const auto& world = testing::builtin_assets().world->canonical_world;
  struct Case {
    const char* name;
    bool terrain;
    std::optional<std::string> id;
    bool chosen;
  };
  const Case cases[] = {
      {"named with terrain", true, world.definition.world_id, true},
      {"terrain off", false, world.definition.world_id, false},
      {"no world id", true, std::nullopt, false},
      {"another world", true, "world/elsewhere", false},
  };
  for (const Case& c : cases) {
    state::ClientState s = testing::scene_state();
    s.session.world.terrain_enabled = c.terrain;
    s.session.world.world_id = c.id;
    Frame f;
    ASSERT_TRUE(f.draw(s, {}, {10, 20, 1024, 768}));
    const ViewFrameContext& frame = f.recorder.last;
    EXPECT_EQ(frame.world != nullptr, c.chosen) << c.name;
    const float sx = c.chosen ? static_cast<float>(world.definition.presentation.projection_scale_px[0]) : 350.0f;
    EXPECT_FLOAT_EQ(frame.projection.focal_x, sx * 1.6f) << c.name;
    EXPECT_EQ(frame.projection.viewport_x, 10);
    // The world's own label distance counts only up to 700000 mm; a larger one is cut to that.
    const float limit =
        c.chosen ? std::min(static_cast<float>(world.definition.presentation.contact_label_max_distance_mm), 700000.0f)
                 : 360000.0f;
    EXPECT_FLOAT_EQ(frame.label_distance_limit, limit) << c.name;
    // The near limit lies at nine tenths of the far one, for example 324000 mm without a world.
    EXPECT_FLOAT_EQ(frame.label_distance_near, limit * 0.9f) << c.name;
  }
}

// The cockpit is requested in both frames. A valid debug pose overrides it and makes the effective
// kind Chase, so the frame's other choices follow the camera really used and not the one asked
// for. The eye given at 100 mm is raised to the 8000 mm floor.
TEST(ViewFrameSetup, DebugCameraAndTheCockpitSettings) {
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"a1", 0, 0, 50000});
  testing::make_local(s, "a1");
  const ViewOptions pov = testing::scene_options({}, CameraKind::Pov, kLookForward);
  Frame f;
  f.env = {{"TAVU_DEBUG_CAMERA", "eye=0,0,100;target=1000,0,0"}};
  ASSERT_TRUE(f.draw(s, pov));
  EXPECT_EQ(f.recorder.last.projection.eye, (Vec3{0, 0, 8000}));
  EXPECT_EQ(f.recorder.last.effective_kind, CameraKind::Chase);
  EXPECT_EQ(f.recorder.last.aircraft.size(), 1u);  // CHASE draws the own aircraft

  // The unknown key "zoom" cancels the whole entry, so the requested cockpit camera is back, with
  // its own near offset, tracer length and forward overlay.
  f.env = {{"TAVU_DEBUG_CAMERA", "zoom=2;eye=0,0,100;target=1000,0,0"}};
  ASSERT_TRUE(f.draw(s, pov));
  const ViewFrameContext& frame = f.recorder.last;
  EXPECT_EQ(frame.effective_kind, CameraKind::Pov);
  EXPECT_TRUE(frame.aircraft.empty());  // the cockpit hides the own aircraft
  EXPECT_FALSE(frame.own_aircraft_visuals);
  EXPECT_FLOAT_EQ(frame.near_offset, 600.0f);
  EXPECT_FLOAT_EQ(frame.min_tracer_length, 400.0f);
  EXPECT_TRUE(frame.forward_overlay.chosen());
}

// The cockpit camera rides the focused aircraft when there is one (a
// replay's), so that one is left out as the local one is: its own mesh
// would wall the eye in.
TEST(ViewFrameSetup, TheCockpitLeavesOutTheAircraftItRides) {
  const ViewOptions pov = testing::scene_options({}, CameraKind::Pov, kLookForward);
  const ViewOptions chase = testing::scene_options({}, CameraKind::Chase, kLookForward);
  struct Case {
    const char* name;
    const char* local;  // "" for none
    const char* focus;  // "" for none
    ViewOptions options;
    const char* listed;
  };
  // Both chased aircraft are listed far first: the eye is behind a1 at x = 0, so a2 at x = 40000
  // is the more distant one. In the third case the focus a1 is ridden and the local a2 is left out
  // too, which empties the list.
  const Case cases[] = {
      {"replay cockpit: the focus is ridden", "", "a1", pov, "a2 "},
      {"replay chase: both drawn", "", "a1", chase, "a2 a1 "},
      {"cockpit on another's focus: local and focus out", "a2", "a1", pov, ""},
      {"focus missing from the map: the local is ridden", "a1", "gone", pov, "a2 "},
  };
  for (const Case& c : cases) {
    state::ClientState s = testing::scene_state();
    testing::add_flown_aircraft(s, {"a1", 0, 0, 50000});
    testing::add_flown_aircraft(s, {"a2", 40000, 0, 50000});
    // Looks at the first character, so "" leaves the state without a local aircraft, and the next
    // line does the same for the focus.
    if (*c.local != 0) testing::make_local(s, c.local);
    if (*c.focus != 0) s.session.focus_aircraft_id = std::string(c.focus);
    Frame f;
    ASSERT_TRUE(f.draw(s, c.options)) << c.name;
    std::string listed;
    for (const FrameAircraftEntry& e : f.recorder.last.aircraft) listed += e.aircraft->aircraft_id + " ";
    EXPECT_EQ(listed, c.listed) << c.name;
  }
}

// The x positions give the expected order directly, 200000 down to 0. Sorted by id, "dead" would
// come first, so its place after "mid" shows that distance decides. For the colours, fatal goes
// before the side, as "dead" is on side_a; an unknown side and no side at all have different
// markers.
TEST(ViewFrameSetup, AircraftListIsFarFirstWithSideColours) {
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"own", 0, 0, 50000});
  testing::add_flown_aircraft(s, {"near", 40000, 0, 50000}, "side_a");
  testing::add_flown_aircraft(s, {"far", 200000, 0, 50000}, "side_b");
  testing::add_flown_aircraft(s, {"mid", 90000, 0, 50000}, "side_x");
  testing::add_flown_aircraft(s, {"grey", 120000, 0, 50000});
  testing::add_flown_aircraft(s, {"dead", 60000, 0, 50000}, "side_a");
  s.fleet.aircraft["dead"].status.fatal = true;
  testing::make_local(s, "own");
  Frame f;
  ASSERT_TRUE(f.draw(s, testing::scene_options({}, CameraKind::Chase,
                                               kLookForward)));  // chase, forward look: the eye 26.4 m behind "own"
  std::string order;
  std::vector<std::uint32_t> colours;
  for (const FrameAircraftEntry& e : f.recorder.last.aircraft) {
    order += e.aircraft->aircraft_id + " ";
    colours.push_back(e.colour);
  }
  EXPECT_EQ(order, "far grey mid dead near own ");
  EXPECT_EQ(colours, (std::vector<std::uint32_t>{kMarkerSideB, kMarkerNoSide, kMarkerOtherSide, kMarkerFatal,
                                                 kMarkerSideA, kMarkerLocal}));
}

// Starts from a choice that succeeds and then spoils one condition at a time: camera kind, look
// direction, digest, overlay and aircraft type.
TEST(ViewFrameOverlay, ForwardOverlayNeedsTheCockpitTheTypeAndTheDigest) {
  const client_assets::ClientAssetSet& assets = testing::builtin_assets();
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"a1", 0, 0, 50000, 0, 0, 0, "aircraft/type_b"});
  testing::make_local(s, "a1");

  const ForwardViewOverlay chosen =
      choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Pov, kLookForward, 2);
  ASSERT_TRUE(chosen.chosen());
  EXPECT_EQ(chosen.preset, 2);
  EXPECT_EQ(chosen.overlay_key, "aircraft/type_b/view_overlay_forward");
  EXPECT_EQ(chosen.digest, *assets.aircraft.at("aircraft/type_b").overlay_forward_sha256);
  EXPECT_EQ(chosen.aircraft->aircraft_id, "a1");
  // Preset 2 was kept above, but the unknown preset 9 becomes 0 instead of refusing the overlay.
  EXPECT_EQ(choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Pov, kLookForward, 9).preset, 0);

  EXPECT_FALSE(
      choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Chase, kLookForward, 0).chosen());
  EXPECT_FALSE(choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Pov, 1, 0).chosen());
  // A focus id naming no aircraft falls back to the local one.
  s.session.focus_aircraft_id = "ghost";
  EXPECT_TRUE(choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Pov, kLookForward, 0).chosen());

  // A copy, because the built-in set is shared with the other tests and must not change.
  client_assets::ClientAssetSet altered = assets;
  altered.aircraft.at("aircraft/type_b").overlay_forward_sha256 = std::string(64, '0');
  EXPECT_EQ(choose_forward_view_overlay(testing::kept_scene(s), altered, CameraKind::Pov, kLookForward, 0).preset,
            kNoForwardOverlay);
  // Takes the assets afresh, so the digest is the right one again and only the missing overlay can
  // be the reason for refusing.
  altered = assets;
  altered.aircraft.at("aircraft/type_b").overlay_forward.reset();
  EXPECT_FALSE(choose_forward_view_overlay(testing::kept_scene(s), altered, CameraKind::Pov, kLookForward, 0).chosen());

  s.fleet.aircraft["a1"].aircraft_profile_id = "aircraft/type_c";
  EXPECT_FALSE(choose_forward_view_overlay(testing::kept_scene(s), assets, CameraKind::Pov, kLookForward, 0).chosen());
}

// The caller's record is the only link between the two frames: the first stores the chase pose,
// and the second sees a new kind and blends from that pose.
TEST(ViewFrameCamera, TheTransitionRecordCarriesAcrossFrames) {
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"a1", 0, 0, 50000});
  testing::make_local(s, "a1");
  CameraTransition tr;
  Frame f;
  ASSERT_TRUE(f.draw(s, {}, {0, 0, 64, 48}, &tr));
  const Vec3 chase_eye = f.recorder.last.projection.eye;
  const ViewOptions focus = testing::scene_options({}, CameraKind::Focus, kLookForward);
  ASSERT_TRUE(f.draw(s, focus, {0, 0, 64, 48}, &tr));
  EXPECT_TRUE(tr.running());
  EXPECT_EQ(tr.stored_kind, CameraKind::Focus);
  // The first blended frame is still almost at the chase eye.
  EXPECT_NEAR(f.recorder.last.projection.eye[0], chase_eye[0], 200.0f);
  // The record holds the blended pose that was really drawn and not the focus pose it is heading
  // for.
  EXPECT_EQ(tr.presented->eye, f.recorder.last.projection.eye);
}

}  // namespace
}  // namespace tavu::view3d
