// A small session state from the bytes (extreme positions, attitudes, stored
// axes, ids, members and callsigns, focus, ignition and damage ticks), a
// debug camera text, switches, muzzle-flash marks and the frame's options, drawn
// as two 64x48 frames on the recording canvas with a transition record
// between them; the second frame always has nameplates and the lead cue on.
// The scene comes from the state's own builder, so the session's rules for
// the view (own, focused and presented aircraft, pilots, sides) run too.
// Nothing may crash; the frame leaves single-layer mode clear and every
// finite depth it wrote is at least the minimum depth.
#include <cstdint>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/state/client_state.h"
#include "client/state/view_scene.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/passes/aircraft_silhouette.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/triangle_clip.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/view3d_frame_harness.h"
#include "tests/common/recording_canvas.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;
using fuzzing::check;

class Reader : public fuzzing::FuzzBytes {
 public:
  using FuzzBytes::FuzzBytes;
  std::string text(std::size_t max) {
    const std::size_t n = byte() % (max + 1);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byte()));
    return s;
  }
  // Debug camera texts: mostly well formed, with hostile numbers.
  std::string camera_text() {
    static const char* const numbers[] = {"0", "100", "-5e3", "inf", "nan", "1e39", "+7", "x", "", "3.4e38"};
    switch (byte() % 4) {
      case 0: return text(40);
      case 1: return "";
      default: {
        std::string s = "eye=";
        for (int i = 0; i < 3; ++i) s += std::string(i ? "," : "") + numbers[byte() % 10];
        s += ";target=";
        for (int i = 0; i < 3; ++i) s += std::string(i ? "," : "") + numbers[byte() % 10];
        return s;
      }
    }
  }
};

// A small closed solid around each listed aircraft, through the clipper.
PresentResult draw_markers(ViewFrameContext& frame) {
  std::vector<ScreenTriangle> triangles;
  for (const FrameAircraftEntry& e : frame.aircraft) {
    const AircraftFrame f = aircraft_frame(*e.aircraft);
    const auto at = [&](float fw, float rt, float up) {
      return Vec3{f.position[0] + f.forward[0] * fw + f.right[0] * rt + f.up[0] * up,
                  f.position[1] + f.forward[1] * fw + f.right[1] * rt + f.up[1] * up,
                  f.position[2] + f.forward[2] * fw + f.right[2] * rt + f.up[2] * up};
    };
    const Vec3 nose = at(4000, 0, 0), left = at(-2000, -4000, 0), right = at(-2000, 4000, 0), top = at(-2000, 0, 1500);
    for (const Triangle3& t : {Triangle3{nose, left, right}, Triangle3{nose, top, left}, Triangle3{nose, right, top},
                               Triangle3{left, top, right}}) {
      draw_clipped_triangle(frame.renderer->stats(), triangles, frame.projection, frame.projection, t, e.colour,
                            triangles.size(), false, true);
    }
  }
  return with_aircraft_draw_list(std::move(triangles), frame.projection, {}, {}, {}, frame.pass_target());
}

// Marks of every age (and beyond) at hostile positions and moderate sizes.
std::vector<MuzzleFlashMark> g_marks;
PresentResult add_marks(ViewFrameContext& frame) {
  frame.muzzle_flashes = g_marks;
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  testing_env::Vars env;
  env["TAVU_DEBUG_CAMERA"] = in.camera_text();
  if (in.byte() % 2) env["TAVU_POV_CAMERA_DEBUG"] = "1";
  if (in.byte() % 2) env["TAVU_WORLD_TRAILS"] = "yes";
  if (in.byte() % 2) {
    env["TAVU_GROUND_VISUAL_DIAG"] = "1";
    env["TAVU_GROUND_VISUAL_DIAG_FRAME_MOD"] = "1";
  }

  state::ClientState s = state::new_client_session_state("fuzz", "builtin", "/nonexistent");
  const std::size_t count = in.byte() % 5;
  for (std::size_t i = 0; i < count; ++i) {
    protocol::AircraftSnapshot a;
    a.aircraft_id = in.byte() % 4 == 0 ? in.text(6) : "a" + std::to_string(i);
    a.aircraft_profile_id = in.byte() % 2 ? "aircraft/type_a" : in.text(16);
    a.is_spawned = in.byte() % 4 != 0;
    a.position = {in.coord(1000), in.coord(1000), in.coord(100)};
    a.attitude = {in.coord(100), in.coord(100), in.coord(100)};
    a.linear_velocity = {in.coord(100), in.coord(100), in.coord(100)};
    if (in.byte() % 4 == 0)
      a.orientation = protocol::AircraftOrientationBasis{{in.coord(50), in.coord(50), in.coord(50)},
                                                         {in.coord(50), in.coord(50), in.coord(50)},
                                                         {in.coord(50), in.coord(50), in.coord(50)}};
    a.bombs_remaining = in.byte() % 3;
    a.status.fatal = in.byte() % 5 == 0;
    a.ground_contact_probe_mask = in.byte();
    protocol::SessionMemberSnapshot m;
    m.player_id = "p" + std::to_string(i);
    m.aircraft_id = a.aircraft_id;
    a.pilot_id = in.byte() % 4 == 0 ? in.text(3) : m.player_id;
    m.callsign = in.text(12);
    if (in.byte() % 2) m.side_id = in.byte() % 2 ? "side_a" : in.text(6);
    s.session.members[m.player_id] = m;
    s.fleet.aircraft[a.aircraft_id] = std::move(a);
  }
  if (count > 0 && in.byte() % 2) s.session.local_player_id = "p0";
  if (in.byte() % 4 == 0) s.session.focus_aircraft_id = in.text(4);
  s.session.tick = in.word();
  if (in.byte() % 2) s.fleet.ignition_on_since_tick = in.word() % 2 ? s.session.tick - in.byte() : in.word();
  if (in.byte() % 3 == 0) s.fleet.ignition_off_since_tick = in.word();
  s.weapons.hit_flash_countdown = in.byte() % 16;
  g_marks.clear();
  const std::size_t marks = in.byte() % 5;
  for (std::size_t i = 0; i < marks; ++i) {
    MuzzleFlashMark m;
    m.x = in.coord(1);
    m.y = in.coord(1);
    m.dx = in.coord(1);
    m.dy = in.coord(1);
    m.seed = std::uint64_t{in.word()} << 32 | in.word();
    m.size = static_cast<std::int8_t>(in.byte());
    m.age = in.byte() % 8;
    m.preset = in.byte() % 6;
    m.right_side = in.byte() % 3;
    g_marks.push_back(m);
  }

  static const client_assets::ClientAssetSet kNoAssets;
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  ReticleCueState reticle;
  CameraTransition transition;
  ViewPhases phases;
  phases.aircraft = draw_markers;
  phases.weapons = add_marks;
  ViewOverlayServices overlays;
  overlays.diag_lines = [](std::string_view) {};
  static ReticleCueLog no_log;
  overlays.cue_log = &no_log;
  Renderer renderer;
  ViewFrameServices services = fuzzing::small_frame_services(renderer, phases, env);
  services.overlays = &overlays;
  const scene::ViewScene scene = state::build_view_scene(s, nullptr);
  for (int frame = 0; frame < 2; ++frame) {
    ViewOptions options = fuzzing::frame_options(env);
    const std::uint32_t bits = in.word();
    options.text_panel = (bits & 1) != 0;
    options.nameplates = ((bits >> 8) & 0xFF) != 0;
    options.lead_cue = ((bits >> 16) & 1) != 0;
    options.camera_family = static_cast<std::uint8_t>(bits >> 24);  // above 3 counts as chase
    options.panel_variant = in.byte();
    options.look_direction = in.byte() % 8;
    if (frame == 1) options.nameplates = options.lead_cue = true;
    const TimeSpan delta{static_cast<std::uint64_t>(in.byte() % 2), in.word() % 1000000000u};
    const auto result = render_3d_view_frame(cache, canvas, scene, kNoAssets, {0, 0, 64, 48}, options,
                                             in.byte() % 4 ? &transition : nullptr, reticle, delta, services);
    check(result.has_value());
    fuzzing::check_frame_left_clean(renderer);
  }
  return 0;
}
