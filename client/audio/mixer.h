// The mixer: the body of the audio device's callback. It alone owns the
// voices and the decoded samples; the main thread reaches it only through
// the command ring. Each callback applies every command that has arrived,
// in order, then renders mono floats. Nothing here allocates, frees, locks
// or blocks once the state is built: the voice list is reserved up front and
// commands are plain values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "client/audio/audio_command.h"
#include "support/spsc_ring.h"

namespace tavu::audio {

inline constexpr std::size_t kMaxVoices = 32;
inline constexpr std::size_t kAudioCommandCapacity = 4096;

using AudioCommandRing = support::SpscRing<AudioCommand>;

// The decoded samples, mono floats at the device rate, by sample index.
// Built at start-up and never changed afterwards; an empty entry plays nothing.
using SampleTable = std::vector<std::vector<float>>;

struct Voice {
  bool fading = false;
  std::uint64_t fade_out_left = 0;
  SampleIndex sample = kUnknownSample;
  double position = 0;
  std::uint64_t start_delay = 0;
  std::uint64_t fade_in_left = 0;
  std::uint64_t fade_in_total = 0;
  std::uint64_t fade_out_total = 0;
  float gain = 0;
  float target_gain = 0;
  float pitch = 1;
  float target_pitch = 1;
  std::optional<VoiceKey> key;
  bool looping = false;
};

struct MixerState {
  MixerState(std::shared_ptr<AudioCommandRing> ring, SampleTable table, std::uint32_t rate);

  std::shared_ptr<AudioCommandRing> commands;
  std::vector<Voice> voices;  // capacity kMaxVoices from the start
  SampleTable samples;
  std::uint32_t sample_rate = 0;
  bool paused = false;
};

// Where the device callback finds its state. Installed once, before the
// device is unpaused; empty until then.
struct MixerSlot {
  std::atomic<MixerState*> state{nullptr};
};

// The output samples of a duration: round(max(d, 0) * rate), halves away
// from zero; a non-finite duration counts as 0, a huge one saturates.
std::uint64_t duration_to_samples(float seconds, std::uint32_t sample_rate);

void apply_audio_command(MixerState& state, const AudioCommand& command);
// Renders `out.size()` values after the commands have been applied.
void render_voices(MixerState& state, std::span<float> out);
// Applies what has arrived on the ring, then renders.
void run_mixer(MixerState& state, std::span<float> out);

// The SDL callback; `userdata` is a MixerSlot. Writes silence while no state
// is installed (SDL does not clear the buffer).
void mixer_audio_callback(void* userdata, std::uint8_t* stream, int length);

}  // namespace tavu::audio
