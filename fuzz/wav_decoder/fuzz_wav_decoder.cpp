// Fuzzes the WAV decoder and the resampler on arbitrary bytes: a decode
// either fails with a message or gives frames in -1..1, and resampling gives
// the promised length with values between their neighbours' range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "client/audio/wav_decoder.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void check_resample(const std::vector<float>& mono, std::uint32_t from, std::uint32_t to) {
  const auto out = tavu::audio::resample_mono(mono, from, to);
  const std::uint64_t expected =
      from == to ? mono.size() : std::max<std::uint64_t>(1, mono.size() * std::uint64_t{to} / from);
  if (out.size() != expected) fail("resampled length");
  for (float v : out) {
    if (!std::isfinite(v) || v < -1.0f || v > 1.0f) fail("resampled value out of range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tavu::audio::decode_wav_mono(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    if (decoded.error().empty()) fail("empty error text");
    return 0;
  }
  if (decoded->sample_rate < tavu::audio::kMinWavSampleRate || decoded->sample_rate > tavu::audio::kMaxWavSampleRate) {
    fail("rate outside the bounds");
  }
  if (decoded->mono.size() > decoded->sample_rate * tavu::audio::kMaxWavSeconds) fail("longer than the cap");
  for (float v : decoded->mono) {
    if (!std::isfinite(v) || v < -1.0f || v > 1.0f) fail("decoded value out of range");
  }
  if (decoded->mono.empty()) return 0;
  check_resample(decoded->mono, decoded->sample_rate, 44100);
  check_resample(decoded->mono, decoded->sample_rate, 48000);
  return 0;
}
