/*
 * Checks PNG decoding to RGBA, the reading of 8-bit BMP overlays into coloured spans, and the
 * loader that chooses between the two forms. Pictures are made in memory: shape and make_png build
 * PNG files from raw samples, and bmp writes headers, palette and rows byte by byte, so that a
 * test can damage one field at a time. The folder tests go through files in a bundle and check
 * that errors carry the path as well as the decoder's own text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/assets/overlay_bitmap.h"
#include "client/assets/png_decode.h"
#include "tests/client_assets/fixture_bundle.h"
#include "tests/common/temp_folder.h"

namespace tavu::client_assets {
namespace {

using testing::make_png;
using testing::PngShape;

// The result is a view without ownership, so the string must outlive its use. Passing
// bytes_of(make_png(...)) straight into a call works because the temporary lives until the end of
// the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> plain(const PixelBytes& pixels) { return {pixels.begin(), pixels.end()}; }

RgbaImage decode_ok(const std::string& png) {
  auto image = decode_png_bytes(bytes_of(png));
  EXPECT_TRUE(image.has_value()) << image.error();
  return image.value_or(RgbaImage{});
}

// samples holds packed row bytes, not one value per pixel: three 1-bit pixels take one byte, and
// one 16-bit RGB pixel takes six.
PngShape shape(std::uint32_t w, std::uint32_t h, int type, int depth, std::vector<std::uint8_t> samples) {
  PngShape s;
  s.width = w;
  s.height = h;
  s.colour_type = type;
  s.bit_depth = depth;
  s.samples = std::move(samples);
  return s;
}

TEST(PngDecodeVariants, ColourTypesBecomeRgba) {
  // 8-bit grey 0x80 and 1-bit grey.
  EXPECT_EQ(plain(decode_ok(make_png(shape(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x80}))).pixels),
            (std::vector<std::uint8_t>{128, 128, 128, 255}));
  // The top three bits 1, 0, 1 are the pixels, with the first pixel in the highest bit; a 1 widens
  // to 255. The other five bits only fill the byte.
  EXPECT_EQ(plain(decode_ok(make_png(shape(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}))).pixels),
            (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
  // Grey with alpha keeps the alpha; colours are never premultiplied.
  EXPECT_EQ(plain(decode_ok(make_png(shape(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 7}))).pixels),
            (std::vector<std::uint8_t>{200, 200, 200, 7}));
  // 16-bit RGB keeps the high bytes.
  EXPECT_EQ(
      plain(decode_ok(make_png(shape(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}))).pixels),
      (std::vector<std::uint8_t>{0x12, 0x56, 0x9A, 255}));
  // A palette with a tRNS alpha of 0 for index 3.
  PngShape pal = shape(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {3, 1});
  // Index 3 comes first and takes colour (40, 50, 60) with alpha 0; index 1 takes (10, 20, 30)
  // with alpha 255.
  pal.palette = {{0, 0, 0}, {10, 20, 30}, {0, 0, 0}, {40, 50, 60}};
  pal.trns = {255, 255, 255, 0};
  EXPECT_EQ(plain(decode_ok(make_png(pal)).pixels), (std::vector<std::uint8_t>{40, 50, 60, 0, 10, 20, 30, 255}));
  // RGBA is copied as is.
  std::vector<std::uint8_t> rgba(640 * 480 * 4);
  // The pattern i * 7 modulo 256 varies the alpha bytes as well, so a swapped channel or a
  // premultiplied colour would show.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  const auto big = decode_ok(make_png(shape(640, 480, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba)));
  EXPECT_EQ(big.width, 640u);
  EXPECT_EQ(big.height, 480u);
  EXPECT_EQ(plain(big.pixels), rgba);
}

TEST(PngDecodeFailures, DecoderErrorsAndTheSizeLimit) {
  EXPECT_EQ(testing::error_text(decode_png_bytes(bytes_of("not a png at all"))), "Not a PNG file");
  // A 65535 x 65535 header is refused before anything is allocated.
  PngShape huge = shape(65535, 65535, PNG_COLOR_TYPE_RGB_ALPHA, 8, {});
  // At four bytes a pixel this header announces about 16 GiB, so the fixture must not make the
  // rows.
  huge.write_rows = false;
  EXPECT_EQ(testing::error_text(decode_png_bytes(bytes_of(make_png(huge)))),
            "decoded image of 65535x65535 pixels exceeds the 64 MiB limit");
  // Cut-off data is the decoder's error, not a crash.
  std::string cut = testing::solid_png(50, 50);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(decode_png_bytes(bytes_of(cut)).has_value());
  EXPECT_FALSE(decode_png_bytes({}).has_value());
}

using PngDecodeAsset = testing_files::TempFolder;

TEST_F(PngDecodeAsset, ReadAndParseErrorsCarryTheDisplayPath) {
  testing::FixtureBundle b;
  b.files["assets/x.png"] = "garbage, not an image";
  const auto source = b.source(root_);
  const std::string r = testing::slashed(root_.string());
  EXPECT_EQ(testing::error_text(decode_png_asset(source, "assets/x.png")),
            "failed to parse asset file " + r + "/assets/x.png: Not a PNG file");
  EXPECT_EQ(testing::error_text(decode_png_asset(source, "assets/none.png")),
            "failed to read asset file " + r + "/assets/none.png: No such file or directory (os error 2)");
}

// A BMP of 8-bit indices: header, `colours` palette entries (entry i has
// blue 10 * i, green i, red 200), rows as given (already padded).
std::vector<std::uint8_t> bmp(std::int32_t width, std::int32_t height, std::uint32_t colours,
                              const std::vector<std::vector<std::uint8_t>>& stored_rows, std::uint16_t bits = 8) {
  // In the header a colour count of 0 stands for the full 256, so the palette must be sized for
  // 256 while the field itself stays 0.
  const std::uint32_t palette_entries = colours == 0 ? 256 : colours;
  // The 54 bytes are the 14-byte file header and the 40-byte info header; four colours would add
  // 16, which puts the pixels at 70.
  std::vector<std::uint8_t> out(54 + 4 * palette_entries, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  out[0] = 'B';
  out[1] = 'M';
  // The pixel offset is the size so far, so this must run before any row is appended.
  put32(10, static_cast<std::uint32_t>(out.size()));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  // A negative height keeps its bit pattern in the cast and marks rows that are stored from the
  // top down.
  put32(22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = static_cast<std::uint8_t>(bits);
  put32(46, colours);
  for (std::uint32_t i = 0; i < palette_entries; ++i) {
    out[54 + 4 * i] = static_cast<std::uint8_t>(10 * i);
    out[54 + 4 * i + 1] = static_cast<std::uint8_t>(i);
    out[54 + 4 * i + 2] = 200;
  }
  // Rows are neither padded nor checked here, which lets a test leave a row short.
  for (const auto& row : stored_rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(OverlayBitmapBmp, SpansFromPaletteRows) {
  // Top-down: the first stored row is row 0.
  auto top = read_bmp_spans(bmp(6, -2, 8, {{0, 5, 5, 5, 0, 7, 0, 0}, {9, 1, 1, 1, 1, 1, 0, 0}}));
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(top->width, 6u);
  EXPECT_EQ(top->height, 2u);
  ASSERT_EQ(top->spans.size(), 3u);
  EXPECT_EQ(top->spans[0], (OverlaySpan{1, 3, 0, Rgba8{200, 5, 50, 255}}));
  EXPECT_EQ(top->spans[1], (OverlaySpan{5, 5, 0, Rgba8{200, 7, 70, 255}}));
  EXPECT_EQ(top->spans[2], (OverlaySpan{1, 5, 1, Rgba8{200, 1, 10, 255}}));  // index 9 >= 8 colours: nothing
  // Bottom-up: the last stored row is row 0.
  auto bottom = read_bmp_spans(bmp(3, 2, 0, {{2, 0, 0, 0}, {0, 0, 4, 0}}));
  ASSERT_TRUE(bottom.has_value());
  EXPECT_EQ(bottom->spans,
            (std::vector<OverlaySpan>{{2, 2, 0, Rgba8{200, 4, 40, 255}}, {0, 0, 1, Rgba8{200, 2, 20, 255}}}));
}

TEST(OverlayBitmapBmp, Refusals) {
  // Headers of 54 bytes, a palette of 16 and one padded row of 4 make 74 bytes; the copies below
  // each spoil one field of this.
  auto good = bmp(3, 1, 4, {{1, 1, 1, 0}});
  auto wide_offset = good;
  wide_offset[10] = 0xFF;  // pixel data offset far past the end
  wide_offset[13] = 0xFF;
  auto wrap = good;
  // A pixel offset near 2^32: a 32-bit sum with the row would wrap.
  wrap[10] = 0xFC;
  // An offset of 2^32 - 4 and a 4-byte row add up to 0 in 32 bits.
  wrap[11] = wrap[12] = wrap[13] = 0xFF;
  auto huge_palette = good;
  huge_palette[14] = 0xF0;  // info size near 2^32
  // The file header, this size and the palette, 14 + (2^32 - 16) + 16, come to 14 in 32 bits,
  // which would look like a palette inside the file.
  huge_palette[15] = huge_palette[16] = huge_palette[17] = 0xFF;
  auto compressed = good;
  compressed[30] = 1;
  auto no_rows = bmp(3, 2, 4, {{1, 1, 1, 0}, {1, 1, 1}});  // the last row lacks its pad byte
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 53), "expected 8-bit BMP"},
      {[&] {
         auto b = good;
         b[0] = 'X';
         return b;
       }(),
       "expected 8-bit BMP"},
      {bmp(3, 1, 4, {{0, 0, 0, 0}}, 24), "only uncompressed 8-bit BMP overlays are supported"},
      {bmp(3, 0, 4, {}), "only uncompressed 8-bit BMP overlays are supported"},
      {bmp(-3, 1, 4, {{0, 0, 0, 0}}), "only uncompressed 8-bit BMP overlays are supported"},
      {compressed, "only uncompressed 8-bit BMP overlays are supported"},
      {wide_offset, "truncated BMP"},
      {wrap, "truncated BMP"},
      {huge_palette, "truncated BMP"},
      {std::vector<std::uint8_t>(good.begin(), good.begin() + 60), "truncated BMP"},
      {no_rows, "pixel rows exceed file length"},
  };
  // The prefix of 53 bytes is one short of the headers, the one of 60 ends inside the palette, and
  // the last case has 7 row bytes where 8 are needed.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(testing::error_text(read_bmp_spans(cases[i].bytes)), cases[i].message) << i;
  // 256 colours (colours-used 0) need the whole 1024-byte palette.
  auto full = bmp(1, 1, 0, {{3, 0, 0, 0}});
  EXPECT_TRUE(read_bmp_spans(full).has_value());
}

TEST(OverlayBitmapPaths, PngSiblingPath) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/x.bmp", "a/x.png"},         {"a/x.png", "a/x.png"}, {"a\\b\\x.bmp", "a/b/x.png"},  {"a/x", "a/x.png"},
      {"a/.hidden", "a/.hidden.png"}, {"a.d/x", "a.d/x.png"}, {"a/x.tar.bmp", "a/x.tar.png"}};
  // Only an extension in the last path part is replaced: a dot in a folder name or at the start of
  // a file name does not count, and backslashes become slashes.
  for (const auto& c : cases) EXPECT_EQ(overlay_png_path(c.in), c.out) << c.in;
}

using OverlayBitmapLoad = testing_files::TempFolder;

TEST_F(OverlayBitmapLoad, PngFormFirstThenBmp) {
  testing::FixtureBundle b;
  b.add_overlay("aircraft/type_a/view_overlay_forward", 5, 2);
  b.add_asset("ui/bmp_with_png", {{"bitmap", "assets/ui/one.bmp"}});
  const auto one = bmp(1, 1, 4, {{2, 0, 0, 0}});
  b.files["assets/ui/one.bmp"] = std::string(one.begin(), one.end());
  // This PNG is bound to no asset; it is found only as the sibling of one.bmp. It is 2 pixels wide
  // and the BMP 1, so the width tells which one was read.
  b.files["assets/ui/one.png"] = testing::solid_png(2, 2);
  b.add_asset("ui/bmp_only", {{"bitmap", "assets/ui/two.bmp"}});
  b.files["assets/ui/two.bmp"] = std::string(one.begin(), one.end());
  b.add_asset("ui/no_bitmap", {{"mesh_obj", "assets/ui/x.obj"}});
  b.add_asset("ui/gone", {{"bitmap", "assets/ui/gone.bmp"}});
  b.add_asset("ui/bad_png", {{"bitmap", "assets/ui/bad.png"}});
  b.files["assets/ui/bad.png"] = "this is no picture";
  const auto source = b.source(root_);
  const auto manifest = assets::load_bundle_manifest(source).value();
  const AssetIndex index = build_asset_index(manifest);

  auto forward = load_overlay_bitmap(source, index, "assets/aircraft/type_a/view_overlay_forward");
  ASSERT_TRUE(forward.has_value()) << forward.error().display();
  ASSERT_TRUE(std::holds_alternative<RgbaImage>(*forward));
  EXPECT_EQ(overlay_width(*forward), 5u);
  auto sibling = load_overlay_bitmap(source, index, "ui/bmp_with_png");
  ASSERT_TRUE(sibling.has_value());
  EXPECT_EQ(overlay_width(*sibling), 2u);
  auto spans = load_overlay_bitmap(source, index, "ui/bmp_only");
  ASSERT_TRUE(spans.has_value());
  ASSERT_TRUE(std::holds_alternative<OverlaySpans>(*spans));
  EXPECT_EQ(std::get<OverlaySpans>(*spans).spans.size(), 1u);

  const std::string r = testing::slashed(root_.string());
  EXPECT_EQ(testing::error_text(load_overlay_bitmap(source, index, "ui/missing")),
            "failed to parse asset file " + r + "/ui/missing: missing asset binding");
  EXPECT_EQ(testing::error_text(load_overlay_bitmap(source, index, "ui/no_bitmap")),
            "failed to parse asset file " + r + "/ui/no_bitmap: overlay asset missing bitmap file");
  // With neither form present, the error names the bound BMP and not its PNG sibling.
  EXPECT_EQ(testing::error_text(load_overlay_bitmap(source, index, "ui/gone")),
            "failed to read asset file " + r + "/assets/ui/gone.bmp: No such file or directory (os error 2)");
  EXPECT_EQ(testing::error_text(load_overlay_bitmap(source, index, "ui/bad_png")),
            "failed to parse asset file " + r + "/assets/ui/bad.png: Not a PNG file");
}

}  // namespace
}  // namespace tavu::client_assets
