// The build's demo recording played by the real program shows its world:
// the 3D view draws the terrain (not the striped ground drawn when the
// session names no world) and the map opened with Tab draws the terrain
// over most of the screen. Judged from the program's own frame dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assets/bundle_source.h"
#include "assets/world_loader.h"
#include "client/assets/png_decode.h"
#include "tests/common/temp_folder.h"
#include "tests/shell/e2e_process.h"

namespace tavu::shell {
namespace {

using namespace std::chrono_literals;
using client_assets::RgbaImage;

using Rgb = std::tuple<int, int, int>;

Rgb pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

int difference(const Rgb& a, const Rgb& b) {
  return std::abs(std::get<0>(a) - std::get<0>(b)) + std::abs(std::get<1>(a) - std::get<1>(b)) +
         std::abs(std::get<2>(a) - std::get<2>(b));
}

// The default sky is blue over grey: blue well above red.
bool sky_like(const Rgb& c) { return std::get<2>(c) >= 150 && std::get<2>(c) - std::get<0>(c) >= 25; }

// Share of the pixels in rows [y0, y1) that pass `test`.
template <typename Test>
double share(const RgbaImage& image, std::uint32_t y0, std::uint32_t y1, Test test) {
  std::size_t hits = 0;
  std::size_t all = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x, ++all) hits += test(x, y) ? 1 : 0;
  }
  return all == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(all);
}

// Share of horizontally neighbouring pixels in rows [y0, y1) that differ
// sharply. The ground drawn without a world leaves every other column sky:
// nearly all neighbours differ. Terrain changes colour only at its edges.
double column_stripes(const RgbaImage& image, std::uint32_t y0, std::uint32_t y1) {
  return share(image, y0, y1, [&](std::uint32_t x, std::uint32_t y) {
    return x + 1 < image.width && difference(pixel(image, x, y), pixel(image, x + 1, y)) > 60;
  });
}

std::optional<RgbaImage> decode(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = client_assets::decode_png_bytes(bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The path in the last "frame_dump wrote" line that follows `from` in the
// program's standard error, or empty.
std::string last_dump(const std::string& err, std::size_t from) {
  const std::string head = "frame_dump wrote frame=";
  std::string path;
  for (auto at = err.find(head, from); at != std::string::npos; at = err.find(head, at + 1)) {
    const auto end = err.find('\n', at);
    if (end == std::string::npos) break;
    const auto p = err.find(" path=", at);
    if (p != std::string::npos && p < end) path = err.substr(p + 6, end - p - 6);
  }
  return path;
}

// The built-in palette's colours without its sky ramp: the colours the map
// paints terrain materials with.
std::set<Rgb> terrain_colours() {
  std::set<Rgb> colours;
  auto world = assets::load_canonical_world(assets::embedded_release_bundle_source());
  if (!world || !*world) return colours;
  const auto& palette = (**world).palette;
  for (std::size_t i = 0; i < palette.size() && i < 224; ++i)
    colours.emplace(palette[i].red, palette[i].green, palette[i].blue);
  return colours;
}

using DemoWorldE2e = testing_files::TempFolder;

TEST_F(DemoWorldE2e, TheDemoShowsItsTerrainInTheViewAndOnTheMap) {
  e2e::XServer x("1280x1024x24");
  if (!x.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  const std::filesystem::path manifest = std::filesystem::path(TAVU_DEMO_REPLAY_DIR) / "manifest.json";
  const auto dumps = root_ / "dumps";
  auto env = e2e::client_environment(x.display(), root_);
  env["TAVU_PLAYER_SETTINGS_PATH"] = (root_ / "player-settings.json").string();
  env["TAVU_FRAME_DUMP_DIR"] = dumps.string();
  env["TAVU_FRAME_DUMP_EVERY_N_FRAMES"] = "15";
  auto child = e2e::spawn({TAVU_CLIENT_BINARY, "--replay", manifest.string(), "--render-target", "640x480"}, env);
  ASSERT_GT(child.pid, 0);
  e2e::Output output;

  // The first dumped frame: the chase view of the first aircraft over the
  // airfield it starts at.
  ASSERT_TRUE(e2e::wait_output(
      child, output, [](const e2e::Output& o) { return !last_dump(o.err, 0).empty(); }, 60s))
      << output.out << output.err;
  const auto view = decode(last_dump(output.err, 0));
  ASSERT_TRUE(view);
  const std::uint32_t h = view->height;
  // The lowest quarter of the view is ground, below the horizon.
  const double ground =
      share(*view, h * 3 / 4, h, [&](std::uint32_t px, std::uint32_t py) { return !sky_like(pixel(*view, px, py)); });
  EXPECT_GT(ground, 0.9);
  EXPECT_LT(column_stripes(*view, h * 3 / 4, h), 0.1) << "the ground is drawn as for no world";

  // Tab opens the map; wait until a dump shows it (no sky at the top).
  const std::string window = x.wait_window(child.pid, 30s);
  ASSERT_FALSE(window.empty());
  x.focus(window);
  x.tool("xdotool key Tab");
  const std::size_t after_key = output.err.size();
  std::optional<RgbaImage> map;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!map && std::chrono::steady_clock::now() < deadline) {
    output.take(child, 100ms);
    const std::string path = last_dump(output.err, after_key);
    if (path.empty() || path == seen) continue;
    seen = path;
    auto frame = decode(path);
    if (!frame) continue;
    const double sky = share(*frame, 0, frame->height / 10,
                             [&](std::uint32_t px, std::uint32_t py) { return sky_like(pixel(*frame, px, py)); });
    if (sky < 0.5) map = std::move(frame);
  }
  ASSERT_TRUE(map) << "no dumped frame showed the map\n" << output.err;
  const std::set<Rgb> colours = terrain_colours();
  ASSERT_FALSE(colours.empty());
  const double terrain = share(
      *map, 0, map->height, [&](std::uint32_t px, std::uint32_t py) { return colours.contains(pixel(*map, px, py)); });
  EXPECT_GT(terrain, 0.7) << "the map draws no terrain";

  x.tool("xdotool key Escape");
  EXPECT_EQ(e2e::wait_exit(child, output, 15s), 0) << output.err;
}

}  // namespace
}  // namespace tavu::shell
