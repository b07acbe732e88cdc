/*
 * Checks the decoders that turn raw payload bytes into height samples and palette entries, and the
 * helper that writes bytes as hex text. The two decoders cut their input into records of four and
 * three bytes and ignore an incomplete record at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "assets/payload_decoders.h"

namespace tavu::assets {
namespace {

TEST(PayloadDecoders, HeightSamplesAreLittleEndianTwosComplement) {
  // The second group, 90 1D 02 00, reads as 0x00021D90 = 138640. The last three bytes don't fill a
  // sample and are dropped.
  const std::uint8_t bytes[] = {0x00, 0x00, 0x00, 0x80, 0x90, 0x1D, 0x02, 0x00, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(decode_height_samples(bytes), (std::vector<std::int32_t>{-2147483648, 138640, -1, 2147483647}));
  EXPECT_TRUE(decode_height_samples({}).empty());
}

TEST(PayloadDecoders, HeightPlaneIsRowMajor) {
  // 3 columns, 2 rows: sample (c, r) at index r * 3 + c holds 10 * r + c.
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t r = 0; r < 2; ++r)
    for (std::uint8_t c = 0; c < 3; ++c) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(10 * r + c), 0, 0, 0});
  const auto samples = decode_height_samples(bytes);
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_EQ(samples[1 * 3 + 2], 12);
}

TEST(PayloadDecoders, PaletteEntriesInFileOrder) {
  // 256 entries of three bytes each, so entry 1 starts at byte 3 and entry 255 at byte 765.
  std::vector<std::uint8_t> bytes(768);
  bytes[3] = 0x20;
  bytes[4] = 0x38;
  bytes[5] = 0x60;
  bytes[765] = 1;
  const auto palette = parse_palette_bin(bytes);
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[1], (PaletteEntry{32, 56, 96}));
  EXPECT_EQ(palette[255], (PaletteEntry{1, 0, 0}));
  const std::uint8_t short_tail[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(parse_palette_bin(short_tail), (std::vector<PaletteEntry>{{1, 2, 3}}));
}

TEST(PayloadDecoders, HexDigits) {
  // The text already in out must survive, and 0x0F must keep its leading zero.
  std::string out = "00";
  const std::uint8_t rest[] = {0x0F, 0xA0};
  append_hex_digits(out, rest);
  EXPECT_EQ(out, "000fa0");
  std::array<std::uint8_t, 32> digest{};
  digest.fill(0xAB);
  std::string text;
  append_hex_digits(text, digest);
  EXPECT_EQ(text.size(), 64u);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "ab";
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tavu::assets
