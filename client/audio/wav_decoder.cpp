/*
 * Decodes a RIFF/WAVE buffer to mono floats and converts mono samples between rates.
 * decode_wav_mono walks the chunks first, noting where the format and the samples are, and judges
 * them only after the walk, so the two may come in either order. Memory for the samples is
 * reserved once the format, alignment and length have passed. The small byte readers do no bounds
 * checks of their own and rely on the length tests made before each call. resample_mono shares no
 * state with the decoder.
 */
#include "client/audio/wav_decoder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace tavu::audio {

namespace {

// Little-endian: the bytes 0x44 0xAC give 0xAC44, or 44100. The caller must make sure that at + 1
// is inside the buffer.
std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool tag_at(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  return std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

// Filled by position in decode_wav_mono, so the order of these fields must match that initialiser.
struct FmtChunk {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
};

// The offset counts from the start of the whole buffer and points past the 8-byte chunk header.
struct DataChunk {
  std::size_t offset = 0;
  std::uint64_t size = 0;
};

}  // namespace

std::expected<DecodedWav, std::string> decode_wav_mono(std::span<const std::uint8_t> bytes) {
  const std::uint64_t length = bytes.size();
  // The size stored at bytes 4 to 7 is not read; the walk is bounded by the real buffer length.
  if (length < 12 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE")) {
    return std::unexpected("expected RIFF/WAVE data");
  }
  // The 12-byte file header plus one 8-byte chunk header, so the first pass can read a tag and a
  // size.
  if (length < 20) return std::unexpected("WAV fmt chunk is missing");

  std::optional<FmtChunk> fmt_chunk;
  std::optional<DataChunk> data_chunk;
  // Offsets in 64 bits: a chunk size near 2^32 must not wrap the walk.
  std::uint64_t offset = 12;
  for (;;) {
    if (offset + 8 > length) return std::unexpected("unexpected end of WAV data");
    const auto at = static_cast<std::size_t>(offset);
    const std::uint64_t size = read_u32(bytes, at + 4);
    // The pad byte after an odd last chunk may be missing.
    if (offset + 8 + size > length) return std::unexpected("WAV chunk extends past end of file");
    if (tag_at(bytes, at, "data")) {
      // A later chunk with the same tag replaces the earlier one; this holds for the format chunk
      // too.
      data_chunk = DataChunk{at + 8, size};
    } else if (tag_at(bytes, at, "fmt ")) {
      // The last field read ends 16 bytes into the chunk; longer chunks are accepted and their
      // extra bytes ignored.
      if (size < 16) return std::unexpected("WAV fmt chunk is too short");
      const std::size_t f = at + 8;
      fmt_chunk = FmtChunk{read_u16(bytes, f), read_u16(bytes, f + 2), read_u32(bytes, f + 4), read_u16(bytes, f + 12),
                           read_u16(bytes, f + 14)};
    }
    // Chunks start on even offsets: one of 5 bytes at offset 12 puts the next at 12 + 8 + 5 + 1 =
    // 26. Fewer than 8 bytes left over end the walk without an error.
    offset += 8 + size + (size % 2);
    if (offset + 8 > length) break;
  }
  if (!fmt_chunk) return std::unexpected("WAV fmt chunk is missing");

  const FmtChunk& f = *fmt_chunk;
  if (f.format_tag != 1) return std::unexpected(fmt::format("unsupported WAV format {}; expected PCM", f.format_tag));
  if (f.channels == 0) return std::unexpected("WAV channel count must be positive");
  if (f.sample_rate == 0) return std::unexpected("WAV sample rate must be positive");
  if (f.sample_rate < kMinWavSampleRate || f.sample_rate > kMaxWavSampleRate) {
    return std::unexpected(fmt::format("unsupported WAV sample rate {}; expected {} to {} Hz", f.sample_rate,
                                       kMinWavSampleRate, kMaxWavSampleRate));
  }
  if (f.bits_per_sample != 16) {
    return std::unexpected(fmt::format("unsupported WAV bit depth {}; expected 16-bit PCM", f.bits_per_sample));
  }
  // Keeps channels * 2 within the 16 bits of block_align. With the zero test above and the
  // equality below, block_align is at least 2, so the later division by it cannot be by zero.
  if (f.channels >= 32768) return std::unexpected("WAV channel count overflows block alignment");
  if (f.block_align != f.channels * 2) {
    return std::unexpected(fmt::format("WAV block alignment {} does not match {} channels", f.block_align, f.channels));
  }
  if (!data_chunk) return std::unexpected("WAV data chunk is missing");
  if (data_chunk->size % f.block_align != 0) return std::unexpected("WAV data length is not frame-aligned");
  const std::uint64_t frames = data_chunk->size / f.block_align;
  // The product is taken in 64 bits, and exactly 60 seconds still passes: 2880000 frames at 48000
  // Hz.
  if (frames > kMaxWavSeconds * f.sample_rate) return std::unexpected("WAV data is longer than 60 seconds");

  DecodedWav out;
  out.sample_rate = f.sample_rate;
  out.mono.resize(static_cast<std::size_t>(frames));
  const float channel_count = static_cast<float>(f.channels);
  // Runs on across frames and channels; frames * block_align equals the chunk size, which the walk
  // has checked against the buffer.
  std::size_t at = data_chunk->offset;
  for (auto& value : out.mono) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < f.channels; ++c, at += 2) {
      // The cast to a signed 16-bit value restores the sign, and the factor is 1/32768, so -32768
      // becomes -1 and 32767 just under 1.
      sum += static_cast<float>(static_cast<std::int16_t>(read_u16(bytes, at))) * 3.0517578e-05f;
    }
    value = sum / channel_count;
  }
  return out;
}

std::vector<float> resample_mono(const std::vector<float>& mono, std::uint32_t from_rate, std::uint32_t to_rate) {
  if (from_rate == to_rate || mono.empty() || from_rate == 0 || to_rate == 0) return mono;
  const std::uint64_t frames = mono.size();
  // Rounds down but keeps at least one frame: 3 frames from 48000 to 8000 Hz would otherwise give
  // 0.
  const std::uint64_t n = std::max<std::uint64_t>(1, frames * to_rate / from_rate);
  const double step = static_cast<double>(from_rate) / static_cast<double>(to_rate);
  std::vector<float> out(static_cast<std::size_t>(n));
  for (std::uint64_t t = 0; t < n; ++t) {
    // Position in the source: going from 22050 to 44100 Hz the step is 0.5, so output 3 lies at
    // 1.5, halfway between source frames 1 and 2.
    const double p = step * static_cast<double>(t);
    // p stays below the frame count by construction; the clamp only guards
    // the last index against rounding.
    const std::uint64_t i0 = std::min<std::uint64_t>(frames - 1, static_cast<std::uint64_t>(std::floor(p)));
    // Past the last source frame both indices are the same, so the final sample is held rather
    // than read beyond the end.
    const std::uint64_t i1 = std::min<std::uint64_t>(frames - 1, i0 + 1);
    const float fraction = static_cast<float>(p - static_cast<double>(i0));
    out[t] = (mono[i1] - mono[i0]) * fraction + mono[i0];
  }
  return out;
}

}  // namespace tavu::audio
