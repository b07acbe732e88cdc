// The shapes of the built-in content that the client's loaders and checks
// rely on: mesh extents in file units, overlay and glyph sheet sizes with
// transparent windows, the sound format and the river network's counts.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"

namespace tavu::assets {
namespace {

// Reads files of the embedded release bundle and compares their contents with fixed numbers. The
// loaders here hand out bytes or text, which then go through a small reader for the format: a scan
// of OBJ vertex lines, a PNG decode to RGBA, nlohmann JSON, or little-endian fields at fixed WAV
// offsets. A missing file records a failure and yields empty bytes without stopping the test, so
// the pixel and sample checks assert a size before they index into the data.
std::vector<std::uint8_t> builtin_bytes(std::string_view path) {
  auto bytes = read_bundle_asset_bytes(embedded_release_bundle_source(), path);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

std::string builtin_text(std::string_view path) {
  const auto bytes = builtin_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// Extents of the OBJ's vertices along its three file axes.
std::array<double, 3> obj_extents(const std::string& text) {
  // The bounds start inverted so that the first vertex replaces both. A text without vertex lines
  // leaves lowest() - max(), which overflows to minus infinity and equals no expected extent.
  std::array<double, 3> lo{}, hi{};
  lo.fill(std::numeric_limits<double>::max());
  // lowest() rather than min(), which is the smallest positive double and would keep the upper
  // bound above zero for a mesh lying wholly on the negative side.
  hi.fill(std::numeric_limits<double>::lowest());
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The space after the v keeps out "vn" and "vt" lines, whose numbers are normals and texture
    // coordinates.
    if (!line.starts_with("v ")) continue;
    std::istringstream v(line.substr(2));
    for (int k = 0; k < 3; ++k) {
      // A line with fewer than three numbers counts as 0 on the axes it lacks.
      double x = 0;
      v >> x;
      lo[static_cast<std::size_t>(k)] = std::min(lo[static_cast<std::size_t>(k)], x);
      hi[static_cast<std::size_t>(k)] = std::max(hi[static_cast<std::size_t>(k)], x);
    }
  }
  return {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
}

TEST(BuiltinContent, MeshExtentsMatchTheScaleContract) {
  // File axes: right, up, forward. The contract's longest extents are 584
  // for the aircraft and 1240 for the hangar halves; shadows are flat.
  const std::pair<const char*, std::array<double, 3>> meshes[] = {
      {"assets/aircraft/type_a/aircraft_type_a_mesh_near.obj", {584, 224, 454}},
      {"assets/aircraft/type_a/aircraft_type_a_mesh_near_small.obj", {584, 224, 454}},
      {"assets/aircraft/type_a/mesh_shadow.obj", {584, 0, 454}},
      {"assets/aircraft/type_b/aircraft_type_b_mesh_near.obj", {584, 224, 454}},
      {"assets/aircraft/type_b/aircraft_type_b_mesh_near_small.obj", {584, 224, 454}},
      {"assets/world/airfield_structure_a.obj", {640, 700, 1240}},
      {"assets/world/airfield_structure_a_shadow.obj", {640, 0, 1240}},
      {"assets/world/airfield_structure_b.obj", {640, 700, 1240}},
      {"assets/world/airfield_structure_b_shadow.obj", {640, 0, 1240}},
  };
  for (const auto& [path, expected] : meshes) {
    const std::string text = builtin_text(path);
    // The doubles are compared exactly, with no tolerance, so vertices running from -292 to 292
    // pass for 584 and the slightest rounding in the file fails.
    EXPECT_EQ(obj_extents(text), expected) << path;
    // The newline in the pattern ties the keyword to the start of a line, so a match inside a
    // comment or a name does not count.
    EXPECT_NE(text.find("\nusemtl "), std::string::npos) << path;
    EXPECT_NE(text.find("\nf "), std::string::npos) << path;
  }
  // The mid mesh is the lighter one.
  EXPECT_LT(builtin_text("assets/aircraft/type_a/aircraft_type_a_mesh_near_small.obj").size(),
            builtin_text("assets/aircraft/type_a/aircraft_type_a_mesh_near.obj").size());
}

// Width and height stay 0 and the pixels empty when decoding fails, which the size checks of the
// callers then report.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // Needs x < width and y < height. Rows are packed without padding, four bytes a pixel with alpha
  // last: in a 640 wide image the alpha of (1, 2) is at (2 * 640 + 1) * 4 + 3 = 5127.
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return rgba[(y * width + x) * 4 + 3]; }
};

Image decode(std::string_view path) {
  const auto bytes = builtin_bytes(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  // Must look at the format before the next step overwrites it. Once RGBA is requested, libpng
  // supplies an opaque alpha channel for files that have none, and the question could no longer be
  // answered.
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA) << path;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the requested format, so it follows the assignment: 640 x 480 in
  // RGBA takes 1228800 bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  // The size is filled in only after the pixels have been read, so a nonzero width implies a full
  // buffer.
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST(BuiltinContent, OverlaysAreFramesWithTransparentWindows) {
  for (const char* type : {"type_a", "type_b"}) {
    for (const char* view : {"forward", "left", "right", "rear_down"}) {
      const std::string path = std::string("assets/aircraft/") + type + "/view_overlay_" + view + ".png";
      const Image img = decode(path);
      // Fatal, because a failed decode has no pixels and alpha() below would index an empty
      // vector.
      ASSERT_EQ(img.width, 640u) << path;
      ASSERT_EQ(img.height, 480u) << path;
      std::size_t clear = 0, opaque = 0;
      for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
          clear += img.alpha(x, y) == 0;
          opaque += img.alpha(x, y) == 255;
        }
      }
      // The two counts cover all 307200 pixels only if none is partly transparent, so soft edges
      // fail here.
      EXPECT_EQ(clear + opaque, 640u * 480u) << path;
      EXPECT_GT(clear, 640u * 480u / 3) << path;  // the view through the windows
      EXPECT_GT(opaque, 640u * 480u / 20) << path;
      // The middle of the view is clear; looking back and down, the tail
      // stands in the middle, so its clear view is to the side.
      const std::uint32_t x = std::string_view(view) == "rear_down" ? 120 : 320;
      EXPECT_EQ(img.alpha(x, 200), 0) << path;
    }
  }
}

TEST(BuiltinContent, GlyphSheetsMatchTheirManifest) {
  const auto doc = nlohmann::json::parse(builtin_text("assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json"));
  struct Expected {
    const char* key;
    std::uint32_t width, height;
    std::size_t glyphs;
  };
  const Expected sheets[] = {{"avionics_large_numeric", 216, 64, 17},
                             {"avionics_medium", 140, 108, 57},
                             {"avionics_micro", 96, 50, 57},
                             {"avionics_small", 120, 60, 57},
                             {"compass_mechanical", 96, 24, 16},
                             {"panel_stencil", 96, 55, 57},
                             {"kill_skull", 96, 56, 2},
                             {"cockpit_icons", 96, 48, 15},
                             {"bomb_loadout_icons", 48, 24, 2}};
  for (const Expected& e : sheets) {
    const std::string key = e.key;
    // The two icon sheets sit under top-level keys, cockpit_icons under the shorter name "icons";
    // the others are entries of "sheets".
    const nlohmann::json& sheet = key == "cockpit_icons"        ? doc["icons"]
                                  : key == "bomb_loadout_icons" ? doc["bomb_loadout_icons"]
                                                                : doc["sheets"][key];
    ASSERT_TRUE(sheet.is_object()) << key;
    EXPECT_EQ(sheet["sheet_id"], key);
    EXPECT_EQ(sheet["glyphs"].size(), e.glyphs) << key;
    for (const char* which : {"core_path", "glow_path"}) {
      const std::string path = sheet[which];
      // The first letter tells core_path from glow_path, so panel_stencil must name
      // panel_stencil_core.png and panel_stencil_glow.png.
      EXPECT_EQ(path, "assets/ui/cockpit_glyphs/" + key + (which[0] == 'c' ? "_core.png" : "_glow.png"));
      const Image img = decode(path);
      EXPECT_EQ(img.width, e.width) << path;
      EXPECT_EQ(img.height, e.height) << path;
    }
    for (const auto& [name, glyph] : sheet["glyphs"].items()) {
      // A cell is left, top, width, height. Touching the sheet's edge is allowed: {24, 0, 24, 24}
      // on the 48 x 24 bomb sheet ends at exactly 48 and 24.
      const auto cell = glyph["cell_px"].get<std::array<int, 4>>();
      EXPECT_LE(cell[0] + cell[2], static_cast<int>(e.width)) << key << " " << name;
      EXPECT_LE(cell[1] + cell[3], static_cast<int>(e.height)) << key << " " << name;
    }
  }
  EXPECT_TRUE(doc["sheets"]["kill_skull"]["glyphs"].contains("kill_skull_closed"));
  EXPECT_TRUE(doc["sheets"]["kill_skull"]["glyphs"].contains("kill_skull_open"));
  EXPECT_EQ(doc["bomb_loadout_icons"]["glyphs"]["bomb_unfilled"]["cell_px"], nlohmann::json({24, 0, 24, 24}));
}

// Reads a little-endian number of up to four bytes, starting from the highest: 44 AC 00 00 gives
// 0xAC44 = 44100. The caller makes sure that the bytes exist.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
  return v;
}

TEST(BuiltinContent, SoundsAreShortMonoPcm) {
  const char* names[] = {"bomb_drop",
                         "bomb_explosion",
                         "bomb_load_clunk",
                         "collision_heavy_main",
                         "crash_fatal_primary",
                         "engine_loop_primary",
                         "engine_start_followthrough",
                         "gun_fire_empty",
                         "gun_fire_primary",
                         "impact_variant_a",
                         "impact_variant_b",
                         "impact_variant_c",
                         "impact_variant_d",
                         "impact_variant_e",
                         "impact_variant_f",
                         "impact_variant_g",
                         "impact_variant_h",
                         "wheel_squeak"};
  for (const char* name : names) {
    const std::string path = std::string("assets/audio/") + name + ".wav";
    const auto b = builtin_bytes(path);
    // 44 header bytes and at least one 16-bit sample. Fatal, since the reads below use fixed
    // offsets.
    ASSERT_GE(b.size(), 46u) << path;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 20, 2), 1u) << path;  // PCM
    EXPECT_EQ(le(b, 22, 2), 1u) << path;  // mono
    const std::uint32_t rate = le(b, 24, 4);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << path;
    EXPECT_EQ(le(b, 34, 2), 16u) << path;  // bits
    // Finding "data" right at 36 shows that the format chunk has its plain 16-byte form and no
    // other chunk comes between, which the offsets 40 and 44 rely on.
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const std::uint32_t data = le(b, 40, 4);
    EXPECT_EQ(data + 44, b.size()) << path;
    // Half the byte count is the number of samples. At 22050 Hz the integer bound is 551, so 552
    // samples are the fewest that pass.
    EXPECT_GT(data / 2, rate / 40) << path;  // longer than 25 ms
    EXPECT_LT(data / 2, rate * 2) << path;   // shorter than two seconds
  }
  // The engine loop joins seamlessly: its last sample leads into its first
  // as smoothly as neighbouring samples do anywhere else.
  const auto b = builtin_bytes("assets/audio/engine_loop_primary.wav");
  // At least 1, because the loop above has already asserted 46 bytes for this same file.
  const std::size_t n = (b.size() - 44) / 2;
  // The cast restores the sign: FF FF is read as 65535 and becomes -1.
  auto sample = [&](std::size_t i) { return static_cast<std::int16_t>(le(b, 44 + 2 * i, 2)); };
  int max_step = 0;
  for (std::size_t i = 1; i < n; ++i) max_step = std::max(max_step, std::abs(sample(i) - sample(i - 1)));
  EXPECT_LE(std::abs(sample(0) - sample(n - 1)), max_step);
}

TEST(BuiltinContent, RiverNetworkCounts) {
  const auto doc = nlohmann::json::parse(builtin_text("assets/world/canonical_rivers.json"));
  EXPECT_EQ(doc["version"], 1);
  const auto& lines = doc["polylines"];
  // Fatal, as the checks at the end index the first polyline.
  ASSERT_EQ(lines.size(), 203u);
  std::size_t points = 0, streams = 0;
  for (const auto& line : lines) {
    const int tier = line["tier"];
    EXPECT_TRUE(tier == 3 || tier == 4);
    EXPECT_EQ(line["width_mm"], tier == 3 ? 250000 : 400000);
    // Counts the tier 3 lines; the 60 expected below leave 143 of tier 4.
    streams += tier == 3;
    EXPECT_GE(line["points"].size(), 2u);
    EXPECT_LE(line["points"].size(), 165u);
    points += line["points"].size();
    for (const auto& p : line["points"]) {
      // Comes before the get<int>() calls, which would quietly cut a fractional number down to an
      // integer.
      EXPECT_TRUE(p["x_mm"].is_number_integer() && p["y_mm"].is_number_integer() && p["z_mm"].is_number_integer());
      EXPECT_GE(p["x_mm"].get<int>(), -48000000);
      EXPECT_LE(p["x_mm"].get<int>(), 48000000);
      EXPECT_GE(p["y_mm"].get<int>(), -36000000);
      EXPECT_LE(p["y_mm"].get<int>(), 36000000);
    }
  }
  EXPECT_EQ(points, 6353u);
  EXPECT_EQ(streams, 60u);
  // Pins the order of the file as well as its totals: the first point of the first line must stay
  // where it is.
  EXPECT_EQ(lines[0]["points"][0]["x_mm"], -34725000);
  EXPECT_EQ(lines[0]["points"][0]["y_mm"], -34725000);
}

}  // namespace
}  // namespace tavu::assets
