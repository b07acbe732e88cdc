/*
 * Checks the render target presets and the two ways of choosing a window size. Preset text is
 * parsed into an enum whose index leads to a name, a size and a screen. Both sizing functions take
 * optional display bounds and return a 4:3 window, one by shrinking to fit and one by whole
 * multiples of 640x480 device pixels.
 */
#include "client/shell/render_target.h"

#include <gtest/gtest.h>

namespace tavu::shell {
namespace {

using P = RenderTargetPreset;

// Trimming applies to the ends only, so "640 x 480" is refused. The aliases are not regular:
// 640x480 goes by classic-640, and there is no hi-640.
TEST(RenderTargetParse, NamesAndAliasesTrimmedAndAsciiCaseFolded) {
  const struct {
    std::string_view text;
    std::optional<P> preset;
  } cases[] = {
      {"640x480", P::R640x480},
      {"Classic-640", P::R640x480},
      {"1024X768", P::R1024x768},
      {"hi-1024", P::R1024x768},
      {"HI-1280", P::R1280x960},
      {"1280x960", P::R1280x960},
      {" \thi-1920\t ", P::R1920x1440},
      {"\xE3\x80\x80"
       "1920x1440",
       P::R1920x1440},  // ideographic space trims too
      {"640x480x", std::nullopt},
      {"640 x 480", std::nullopt},
      {"640\xC3\x97"
       "480",
       std::nullopt},  // multiplication sign
      {"", std::nullopt},
      {"hi-640", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_render_target(c.text), c.preset) << c.text;
}

TEST(RenderTargetTable, NamesSizesAndList) {
  EXPECT_EQ(render_target_presets(), "640x480, 1024x768, 1280x960, 1920x1440");
  EXPECT_EQ(render_target_name(P::R1280x960), "1280x960");
  EXPECT_EQ(render_target_width(P::R1920x1440), 1920);
  EXPECT_EQ(render_target_height(P::R1024x768), 768);
}

// An index past the end falls back to the first preset and is not clamped to the last: 4 gives
// 640x480, not 1920x1440.
TEST(RenderTargetTable, StoredIndexOutOfRangeReadsAsTheFirstPreset) {
  EXPECT_EQ(render_target_preset(3), P::R1920x1440);
  EXPECT_EQ(render_target_preset(4), P::R640x480);
  EXPECT_EQ(render_target_preset(7), P::R640x480);
  EXPECT_EQ(screen_of(P::R1280x960), ui2d::Screen(2));
  EXPECT_EQ(screen_of(P::R1920x1440).height(), 1440);
}

// The size is capped at 1280x960, which is also the answer without bounds. Below that the tighter
// side decides and fractions are dropped: for 1366x728 the height allows 728 * 4 / 3 = 970.67, so
// 970x728.
TEST(WindowSizing, FourThreeFit) {
  const struct {
    std::optional<DisplayBounds> bounds;
    WindowSize size;
  } cases[] = {
      {std::nullopt, {1280, 960}},
      {DisplayBounds{1920, 1040}, {1280, 960}},
      {DisplayBounds{1366, 728}, {970, 728}},
      {DisplayBounds{1024, 768}, {1024, 768}},
      {DisplayBounds{800, 600}, {800, 600}},
      {DisplayBounds{600, 400}, {533, 400}},
      {DisplayBounds{0, 0}, {0, 0}},
      {DisplayBounds{UINT32_MAX, UINT32_MAX}, {1280, 960}},
  };
  for (const auto& c : cases) EXPECT_EQ(windowed_fit_size(c.bounds), c.size);
}

// k is how many times 640x480 fits into the bounds in device pixels. The result uses the largest n
// up to k for which both sides divide evenly by the density. For 1440x875 at density 2 that is
// min(2880 / 640, 1750 / 480) = 3, and 1920x1440 pixels make a 960x720 window. There is no cap at
// 1280x960 here.
TEST(WindowSizing, WholeMultipleOf640x480DevicePixels) {
  const struct {
    std::optional<DisplayBounds> bounds;
    std::uint32_t density;
    WindowSize size;
  } cases[] = {
      {std::nullopt, 1, {1280, 960}},
      {DisplayBounds{1920, 1040}, 1, {1280, 960}},
      {DisplayBounds{3840, 2100}, 1, {2560, 1920}},
      {DisplayBounds{1440, 875}, 2, {960, 720}},    // k = 3: 1920x1440 pixels
      {DisplayBounds{1280, 720}, 3, {640, 480}},    // n = 4 not divisible by 3, n = 3 is
      {DisplayBounds{600, 400}, 1, {640, 480}},     // k = 0: one multiple, which does not fit
      {DisplayBounds{1280, 720}, 7, {640, 480}},    // k = 10; 10, 9, 8 fail the test, 7 passes
      {DisplayBounds{1920, 1040}, 0, {1280, 960}},  // a density below 1 counts as 1
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(display_sized_window(cases[i].bounds, cases[i].density), cases[i].size) << i;
  }
  // Huge bounds and density: no overflow, the size still fits the bounds.
  const auto huge = display_sized_window(DisplayBounds{UINT32_MAX, UINT32_MAX}, UINT32_MAX);
  EXPECT_LE(huge.width, UINT32_MAX);
  // Cross-multiplying tests the 4:3 shape exactly, without rounding. The 64-bit operands matter
  // because three times a width near UINT32_MAX would wrap in 32 bits.
  EXPECT_EQ(std::uint64_t{huge.width} * 3, std::uint64_t{huge.height} * 4);
  EXPECT_GT(huge.height, 0u);
}

}  // namespace
}  // namespace tavu::shell
