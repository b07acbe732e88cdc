// The mixer's callback with 32 looping voices gliding in pitch, side by side
// with SDL mixing the same 32 voices' ready-made blocks at their gains; and
// the start-up decode of the built-in bundle's samples.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "assets/bundle_source.h"
#include "client/audio/mixer.h"
#include "client/audio/sample_set.h"

namespace {

using namespace tavu::audio;

DecodedSampleSet builtin_samples() {
  auto files = collect_audio_samples(tavu::assets::embedded_release_bundle_source());
  if (!files) std::abort();
  // The rate must equal the one given to `MixerState` below, or the voices would play at a
  // different rate from the one they were decoded for.
  auto set = decode_sample_set(*files, 44100);
  if (!set) std::abort();
  return std::move(*set);
}

// Decoded once, on the first call, which both mixing benchmarks make before their timed loops.
const DecodedSampleSet& samples() {
  static const DecodedSampleSet set = builtin_samples();
  return set;
}

// Both sides use these gains, from 0.02 for voice 0 to 0.051 for voice 31; together they add up to
// 1.136.
float voice_gain(int i) { return 0.02f + 0.001f * static_cast<float>(i); }

void BM_MixerCallback(benchmark::State& st) {
  const auto frames = static_cast<std::size_t>(st.range(0));
  auto ring = std::make_shared<AudioCommandRing>(kAudioCommandCapacity);
  MixerState state(ring, samples().table, 44100);
  const auto loops = static_cast<SampleIndex>(state.samples.size());
  for (int i = 0; i < 32; ++i) {
    // The remainder reuses samples when the set holds fewer than 32.
    ring->push(StartLoop{static_cast<SampleIndex>(i) % loops, voice_gain(i), 0, 0, VoiceKey::own_engine()});
  }
  MixerSlot slot;
  slot.state.store(&state);
  std::vector<float> out(frames);
  for (auto _ : st) {
    // Keep every voice gliding: turn its pitch target round near the end.
    for (auto& v : state.voices) {
      // A voice gliding up to 2.0 is sent back to 0.5 once it passes 1.95, and one nearing 0.5 is
      // sent up again, so no voice settles.
      if (std::abs(v.pitch - v.target_pitch) < 0.05f) v.target_pitch = v.target_pitch > 1.0f ? 0.5f : 2.0f;
    }
    mixer_audio_callback(&slot, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<int>(frames * sizeof(float)));
    benchmark::DoNotOptimize(out.data());
  }
  // Fewer voices would mean less work per callback, so such a run is reported as an error.
  if (state.voices.size() != 32) st.SkipWithError("voices ended");
}
BENCHMARK(BM_MixerCallback)->Arg(512)->Arg(1024);

void BM_Reference_SdlMixAudioFormat(benchmark::State& st) {
  const auto frames = static_cast<std::size_t>(st.range(0));
  const auto& table = samples().table;
  std::vector<std::vector<float>> blocks(32, std::vector<float>(frames));
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& d = table[i % table.size()];
    // Short samples wrap round to fill the block, and this copying stays outside the timing.
    for (std::size_t j = 0; j < frames; ++j) blocks[i][j] = d[j % d.size()];
  }
  std::vector<float> out(frames);
  const auto bytes = static_cast<Uint32>(frames * sizeof(float));
  for (auto _ : st) {
    // SDL adds into the destination, so each pass has to start from silence.
    std::fill(out.begin(), out.end(), 0.0f);
    for (int i = 0; i < 32; ++i) {
      // SDL takes whole volumes up to 128: 0.02 becomes 2.56 and rounds to 3, and 0.051 becomes
      // 6.53 and rounds to 7.
      const int volume = static_cast<int>(voice_gain(i) * SDL_MIX_MAXVOLUME + 0.5f);
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(blocks[i].data()),
                         AUDIO_F32SYS, bytes, volume);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Reference_SdlMixAudioFormat)->Arg(512)->Arg(1024);

void BM_DecodeBuiltinSamples(benchmark::State& st) {
  // Collected once, so the loop times decoding alone.
  auto files = collect_audio_samples(tavu::assets::embedded_release_bundle_source());
  if (!files) std::abort();
  for (auto _ : st) {
    auto set = decode_sample_set(*files, 44100);
    benchmark::DoNotOptimize(set);
  }
  st.counters["samples"] = static_cast<double>(files->size());
}
BENCHMARK(BM_DecodeBuiltinSamples)->Unit(benchmark::kMillisecond);

}  // namespace
