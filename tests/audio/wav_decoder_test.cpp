/*
 * Checks decode_wav_mono and resample_mono against WAV images built in memory, so no audio file is
 * read from disk. The fixture builders supply the images: riff() joins chunks, chunk() writes an
 * id, a size and a body, and fmt_body() fills the format fields from defaults that a row can
 * override. Refusals are compared as exact text through error_of(). Accepted images are compared
 * sample by sample with exact float equality, which works because the expected values are
 * fractions with a power-of-two denominator.
 */
#include "client/audio/wav_decoder.h"

#include <gtest/gtest.h>

#include "tests/audio/wav_fixture.h"

namespace tavu::audio {
namespace {

using namespace testing;  // NOLINT: the fixture builders

// A successful decode yields a marker that matches no expected message, so a row that wrongly
// decodes fails with a readable difference instead of asking a good result for its error.
std::string error_of(const Bytes& bytes) {
  auto r = decode_wav_mono(bytes);
  return r ? std::string("<decoded>") : r.error();
}

TEST(Wav, EveryErrorInValidationOrder) {
  // One sound mono frame, shared by rows whose fault lies elsewhere, so the data chunk itself
  // cannot cause their error.
  const Bytes data2 = chunk("data", pcm16({1}));
  Bytes header_only(riff({}));  // "RIFF....WAVE", 12 bytes
  Bytes nineteen = header_only;
  // Seven zero bytes after the 12-byte header are fewer than the 8 that a chunk id and size take,
  // so no chunk can be read and the complaint is the missing fmt chunk.
  nineteen.resize(19, 0);
  Bytes long_at_8000(960002, 0);  // 480001 frames at 8000 Hz: one frame past 60 s
  // The rows with 0 and 32768 channels set block_align themselves, because the fixture would
  // otherwise derive it from the channel count: 32768 * 2 is 65536, which put_u16 would store as
  // 0.
  const struct {
    const char* name;
    Bytes bytes;
    std::string error;
  } rows[] = {
      {"short", Bytes{'R', 'I', 'F', 'F'}, "expected RIFF/WAVE data"},
      {"not riff",
       [] {
         auto b = riff({chunk("fmt ", fmt_body({})), chunk("data", pcm16({1}))});
         b[0] = 'X';
         return b;
       }(),
       "expected RIFF/WAVE data"},
      {"not wave",
       [] {
         auto b = riff({chunk("fmt ", fmt_body({})), chunk("data", pcm16({1}))});
         // Byte 11 is the last letter of WAVE: the RIFF tag takes bytes 0 to 3, the size 4 to 7
         // and the WAVE tag 8 to 11.
         b[11] = 'X';
         return b;
       }(),
       "expected RIFF/WAVE data"},
      {"under 20 bytes", nineteen, "WAV fmt chunk is missing"},
      {"past end", riff({chunk("fmt ", fmt_body({})), chunk("data", pcm16({1, 2}), true, 100)}),
       "WAV chunk extends past end of file"},
      {"fmt short", riff({chunk("fmt ", Bytes(14, 0)), data2}), "WAV fmt chunk is too short"},
      {"no fmt", riff({data2, chunk("LIST", Bytes(4, 0))}), "WAV fmt chunk is missing"},
      {"float", riff({chunk("fmt ", fmt_body({.format_tag = 3})), data2}), "unsupported WAV format 3; expected PCM"},
      {"no channels", riff({chunk("fmt ", fmt_body({.channels = 0, .block_align = 2})), data2}),
       "WAV channel count must be positive"},
      {"rate 0", riff({chunk("fmt ", fmt_body({.sample_rate = 0})), data2}), "WAV sample rate must be positive"},
      {"rate 1", riff({chunk("fmt ", fmt_body({.sample_rate = 1})), data2}),
       "unsupported WAV sample rate 1; expected 8000 to 192000 Hz"},
      {"rate 7999", riff({chunk("fmt ", fmt_body({.sample_rate = 7999})), data2}),
       "unsupported WAV sample rate 7999; expected 8000 to 192000 Hz"},
      {"rate 192001", riff({chunk("fmt ", fmt_body({.sample_rate = 192001})), data2}),
       "unsupported WAV sample rate 192001; expected 8000 to 192000 Hz"},
      {"8-bit", riff({chunk("fmt ", fmt_body({.bits = 8})), data2}),
       "unsupported WAV bit depth 8; expected 16-bit PCM"},
      {"channels 32768", riff({chunk("fmt ", fmt_body({.channels = 32768, .block_align = 2})), data2}),
       "WAV channel count overflows block alignment"},
      {"alignment", riff({chunk("fmt ", fmt_body({.block_align = 4})), data2}),
       "WAV block alignment 4 does not match 1 channels"},
      {"no data", riff({chunk("fmt ", fmt_body({}))}), "WAV data chunk is missing"},
      {"ragged data", riff({chunk("fmt ", fmt_body({})), chunk("data", Bytes(3, 0))}),
       "WAV data length is not frame-aligned"},
      {"61 s", riff({chunk("fmt ", fmt_body({.sample_rate = 8000})), chunk("data", long_at_8000)}),
       "WAV data is longer than 60 seconds"},
  };
  for (const auto& row : rows) EXPECT_EQ(error_of(row.bytes), row.error) << row.name;
}

TEST(Wav, ChunkWalkRules) {
  // An odd last chunk without its pad byte is accepted.
  auto odd_last = riff({chunk("fmt ", fmt_body({})), chunk("data", pcm16({100})), chunk("LIST", Bytes(3, 7), false)});
  auto decoded = decode_wav_mono(odd_last);
  ASSERT_TRUE(decoded) << decoded.error();
  // The factor is 1/32768 as a float, so a sample of 100 becomes 0.0030517578125 exactly.
  EXPECT_EQ(decoded->mono, std::vector<float>{100 * 3.0517578e-05f});

  // Bytes past the fmt chunk's 16 are ignored; a later fmt and a later data win.
  Bytes fmt_long = fmt_body({.sample_rate = 8000});
  fmt_long.resize(18, 0xEE);
  auto later = riff({chunk("fmt ", fmt_long), chunk("data", pcm16({1, 2, 3})),
                     chunk("fmt ", fmt_body({.sample_rate = 22050})), chunk("data", pcm16({-32768, 16384}))});
  decoded = decode_wav_mono(later);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->sample_rate, 22050u);
  // Two values, not three, show that the first data chunk was replaced rather than extended.
  // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
  EXPECT_EQ(decoded->mono, (std::vector<float>{-1.0f, 0.5f}));

  // Zero frames decode to nothing, without an error.
  decoded = decode_wav_mono(riff({chunk("fmt ", fmt_body({})), chunk("data", {})}));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->mono.empty());

  // Rate bounds and the length cap: both bound rates pass, and exactly 60 s is fine.
  decoded = decode_wav_mono(riff({chunk("fmt ", fmt_body({.sample_rate = 192000})), chunk("data", pcm16({1}))}));
  ASSERT_TRUE(decoded);
  decoded = decode_wav_mono(riff({chunk("fmt ", fmt_body({.sample_rate = 8000})), chunk("data", Bytes(960000, 0))}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->mono.size(), 480000u);

  // Chunk sizes near 2^32 do not wrap the walk.
  for (std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF7u, 0xFFFFFFF0u}) {
    // The LIST body starts at byte 44 (12 header, 24 for fmt, 8 for its own id and size). In
    // 32-bit arithmetic 44 + 0xFFFFFFF0 would wrap to 28, a place inside the file.
    auto huge = riff({chunk("fmt ", fmt_body({})), chunk("LIST", Bytes(8, 0), false, size)});
    EXPECT_EQ(error_of(huge), "WAV chunk extends past end of file") << size;
    auto huge_data = riff({chunk("fmt ", fmt_body({})), chunk("data", Bytes(8, 0), false, size)});
    EXPECT_EQ(error_of(huge_data), "WAV chunk extends past end of file") << size;
  }
}

TEST(Wav, StereoAveragesAndResamplesLinearly) {
  auto stereo = riff(
      {chunk("fmt ", fmt_body({.channels = 2, .sample_rate = 22050})), chunk("data", pcm16({16384, 8192, -16384, 0}))});
  auto decoded = decode_wav_mono(stereo);
  ASSERT_TRUE(decoded) << decoded.error();
  // Each frame is the mean of its channels: (0.5 + 0.25) / 2 = 0.375 and (-0.5 + 0) / 2 = -0.25.
  EXPECT_EQ(decoded->mono, (std::vector<float>{0.375f, -0.25f}));
  // Doubling the rate reads positions 0, 0.5, 1 and 1.5. Position 0.5 gives the midpoint 0.0625,
  // and 1.5 has no right neighbour, so the last sample is repeated.
  EXPECT_EQ(resample_mono(decoded->mono, 22050, 44100), (std::vector<float>{0.375f, 0.0625f, -0.25f, -0.25f}));

  const std::vector<float> one{0.5f};
  EXPECT_EQ(resample_mono(one, 88200, 44100), one);                               // length 0 raised to 1
  EXPECT_EQ(resample_mono(one, 22050, 44100), (std::vector<float>{0.5f, 0.5f}));  // two equal values
  const std::vector<float> ramp{0.0f, 0.25f, 0.5f};
  EXPECT_EQ(resample_mono(ramp, 44100, 44100), ramp);
  // Three samples at half the rate would make 1.5, which is cut down to one value, taken at
  // position 0.
  EXPECT_EQ(resample_mono(ramp, 44100, 22050), (std::vector<float>{0.0f}));
  // The minimum length of 1 does not apply to empty input, which has no sample to repeat.
  EXPECT_TRUE(resample_mono({}, 22050, 44100).empty());
}

}  // namespace
}  // namespace tavu::audio
