// view3d_scene --scene NAME --target WxH --out FILE.png [--env NAME=VALUE]...
// Renders a named terrain scene, or a whole frame of a named full-frame scene
// (every phase and the cockpit overlay steps), headlessly into a PNG, for
// reviewing the view as pictures. The frame sees only the variables given
// with --env.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/common/png_golden.h"
#include "tests/view3d/support/full_frame_scenes.h"
#include "tests/view3d/support/raster_scenes.h"
#include "tests/view3d/support/terrain_scenes.h"

namespace {

// Turns command line options into one rendered scene, a PNG and one line of statistics on standard
// output. The options are read first; then the scene name decides between the full-frame renderer
// and the terrain renderer, which gets any name that is not in the full-frame list. Complaints go
// to standard error, and the exit code tells them apart: 2 for wrong usage, 1 when rendering or
// writing fails, 0 when the picture was written.
int usage(const char* why) {
  std::fprintf(stderr, "view3d_scene: %s\n", why);
  std::fprintf(stderr, "usage: view3d_scene --scene NAME --target WxH --out FILE.png [--env NAME=VALUE]...\n");
  std::fprintf(stderr, "scenes:");
  for (const auto& n : tavu::view3d::testing::terrain_scene_names()) std::fprintf(stderr, " %s", n.c_str());
  for (const auto& n : tavu::view3d::testing::full_frame_scene_names()) std::fprintf(stderr, " %s", n.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// Splits at the first x, so "640x480" gives 640 and 480, while a second x lands in the height and
// is refused as a non-digit. The outputs may be changed even when this returns false: "9000x480"
// leaves 9000 in w. Callers must drop them then.
bool parse_size(std::string_view text, std::uint32_t& w, std::uint32_t& h) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view s, std::uint32_t& out) {
    // At most five digits means at most 99999, so the sum below cannot overflow before the range
    // is checked.
    if (s.empty() || s.size() > 5) return false;
    std::uint32_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    out = v;
    return v >= 1 && v <= 8192;
  };
  return number(text.substr(0, x), w) && number(text.substr(x + 1), h);
}

bool is_full_frame_scene(const std::string& name) {
  for (const auto& n : tavu::view3d::testing::full_frame_scene_names()) {
    if (n == name) return true;
  }
  return false;
}

// Whole seconds and the nanosecond rest are added up: 1 s and 500000000 ns give 1500.
double ms(const tavu::view3d::TimeSpan& t) {
  return static_cast<double>(t.seconds) * 1e3 + static_cast<double>(t.nanos) / 1e6;
}

int render_full_frame(const std::string& scene, std::uint32_t width, std::uint32_t height, const std::string& out,
                      const tavu::testing_env::Vars& env) {
  auto frame = tavu::view3d::testing::render_full_frame_scene(scene, width, height, env);
  if (!frame) {
    std::fprintf(stderr, "view3d_scene: %s\n", frame.error().c_str());
    return 1;
  }
  // The picture is written before anything is printed, so a statistics line means that the write
  // succeeded.
  if (!tavu::testing_golden::write_png(out, {frame->width, frame->height, frame->pixels})) {
    std::fprintf(stderr, "view3d_scene: cannot write %s\n", out.c_str());
    return 1;
  }
  const auto& s = frame->stats;
  std::printf("scene=%s target=%ux%u", scene.c_str(), width, height);
  // The names are matched to phase_ms by position. The loop runs to kRenderPhaseCount, so the list
  // needs a name for each phase, in the same order, or it would read past the end.
  static constexpr const char* kPhases[] = {"horizon",  "terrain", "shadow",     "world", "trail",
                                            "aircraft", "smoke",   "projectile", "debug", "other"};
  for (std::size_t i = 0; i < tavu::view3d::kRenderPhaseCount; ++i)
    std::printf(" %s_ms=%.3f", kPhases[i], ms(s.phase_ms[i]));
  std::printf(" world_mesh=%u tris_rasterized=%u\n", s.world_mesh(), s.tris_rasterized());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene, out;
  std::uint32_t width = 640, height = 480;
  tavu::testing_env::Vars env;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Each option takes a value, so a lone last argument is refused here before its name is looked
    // at.
    if (i + 1 >= argc) return usage("missing value after an option");
    const std::string_view value = argv[++i];
    if (arg == "--scene") {
      scene = value;
    } else if (arg == "--target") {
      if (!parse_size(value, width, height)) return usage("--target wants WxH, 1 to 8192 each");
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--env") {
      // Only the first equals sign splits, so NAME=A=B sets NAME to "A=B". NAME= sets an empty
      // value, which is still a set variable.
      const auto eq = value.find('=');
      if (eq == std::string_view::npos || eq == 0) return usage("--env wants NAME=VALUE");
      // Assignment lets a later --env for the same name replace the earlier one.
      env[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
    } else {
      return usage("unknown option");
    }
  }
  if (scene.empty() || out.empty()) return usage("--scene and --out are required");
  if (is_full_frame_scene(scene)) return render_full_frame(scene, width, height, out, env);
  // New caches mean that the terrain frame is built from nothing, and its counters include that
  // work.
  tavu::view3d::TerrainCaches caches;
  auto frame = tavu::view3d::testing::render_terrain_scene(caches, scene, width, height, env);
  if (!frame) {
    std::fprintf(stderr, "view3d_scene: %s\n", frame.error().c_str());
    return 1;
  }
  if (!tavu::testing_golden::write_png(out, tavu::view3d::testing::layer_picture(frame->layer))) {
    std::fprintf(stderr, "view3d_scene: cannot write %s\n", out.c_str());
    return 1;
  }
  const auto& s = frame->stats;
  std::printf(
      "scene=%s target=%ux%u terrain_projected=%u distant_visual_projected=%u depth_pixel_tests=%u "
      "depth_pixel_writes=%u\n",
      scene.c_str(), width, height, s.terrain_projected, s.terrain_distant_visual_projected,
      s.terrain_depth_pixel_tests(), s.terrain_depth_pixel_writes());
  return 0;
}
