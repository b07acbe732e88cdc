/*
 * Builds a camera pose from a hand-written eye and target. The text is split into entries, each
 * value is read as three numbers, and a pose comes out when both points are present and far enough
 * apart. It then goes through the same height floors and axis construction as the scene cameras,
 * and bad input yields no value instead of a default.
 */
#include "client/view3d/camera/debug_camera.h"

#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/tuning/view_float_text.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

std::optional<Vec3> parse_triple(std::string_view text) {
  Vec3 out{};
  std::size_t count = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = support::trim_unicode_white_space(text.substr(0, comma));
    // Tested before the store, so a fourth part never writes past the array. "1,2,3," fails here
    // too, because its last comma opens an empty fourth part.
    if (count == 3) return std::nullopt;
    const auto value = parse_view_float(part);
    if (!value) return std::nullopt;
    out[count++] = *value;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != 3) return std::nullopt;
  return out;
}

}  // namespace

std::optional<DebugCameraPoints> parse_debug_camera(std::string_view text) {
  DebugCameraPoints points;
  while (true) {
    const std::size_t semi = text.find(';');
    const std::string_view entry = support::trim_unicode_white_space(text.substr(0, semi));
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = support::trim_unicode_white_space(entry.substr(0, eq));
    const std::string_view value = support::trim_unicode_white_space(entry.substr(eq + 1));
    if (key == "eye") {
      // A malformed value also clears an earlier good one: "eye=1,2,3;eye=x" ends with eye unset.
      points.eye = parse_triple(value);
    } else if (key == "target") {
      points.target = parse_triple(value);
    } else {
      return std::nullopt;
    }
    // A semicolon at the very end leaves one more, empty entry, which has no "=" and so cancels
    // the whole text.
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return points;
}

std::optional<CameraPose> debug_camera_pose(std::string_view text, const assets::CanonicalWorld* world) {
  const auto points = parse_debug_camera(text);
  if (!points || !points->eye || !points->target) return std::nullopt;
  const Vec3 e = *points->eye;
  const Vec3 t = *points->target;
  const Vec3 d = vsub(t, e);
  // The distance is measured between the points as written, before the floors move them. The
  // negated test rejects NaN coordinates as well.
  if (!(vdot(d, d) > 1.0f)) return std::nullopt;
  const float ez = fmax_ign(e[2], camera_ground_height(world, e[0], e[1]) + 8000.0f);
  const float tz = fmax_ign(t[2], camera_ground_height(world, t[0], t[1]) + 2000.0f);
  const CameraBasis b = look_at_basis({t[0] - e[0], t[1] - e[1], tz - ez}, {0, 0, 1});
  return CameraPose{{e[0], e[1], ez}, b.forward, b.right, b.up};
}

}  // namespace tavu::view3d
