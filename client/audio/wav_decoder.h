// 16-bit PCM WAV samples: decoding to mono floats and linear resampling to
// the device rate. Both run once at start-up, on bundle files, so the sizes
// in a header are checked before anything is allocated from them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tavu::audio {

// Header bounds: a rate outside them, or a longer sound, is refused before
// allocating, since a tiny rate would ask the resampler for gigabytes.
inline constexpr std::uint32_t kMinWavSampleRate = 8000;
inline constexpr std::uint32_t kMaxWavSampleRate = 192000;
inline constexpr std::uint64_t kMaxWavSeconds = 60;

struct DecodedWav {
  std::uint32_t sample_rate = 0;
  std::vector<float> mono;  // channel average, nominally -1..1
};

// The error text is one of the fixed WAV messages ("expected RIFF/WAVE
// data", "WAV data chunk is missing", ...).
std::expected<DecodedWav, std::string> decode_wav_mono(std::span<const std::uint8_t> bytes);

// Linear interpolation from `from_rate` to `to_rate` (both > 0). Unchanged
// when the rates are equal or there is nothing to resample; never empty
// otherwise.
std::vector<float> resample_mono(const std::vector<float>& mono, std::uint32_t from_rate, std::uint32_t to_rate);

}  // namespace tavu::audio
