#include "client/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavu::audio {

namespace {

// A non-finite value in a command counts as 0.
float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }

bool key_matches(const Voice& voice, VoiceKey key) { return voice.key && voice_keys_match(*voice.key, key); }

void remove_matching(MixerState& state, VoiceKey key, bool loops_only) {
  std::erase_if(state.voices, [&](const Voice& v) { return key_matches(v, key) && (!loops_only || v.looping); });
}

void add_voice(MixerState& state, const Voice& voice) {
  if (voice.sample >= state.samples.size()) return;  // not loaded: ignored
  if (state.voices.size() >= kMaxVoices) {
    auto victim = std::find_if(state.voices.begin(), state.voices.end(), [](const Voice& v) { return !v.looping; });
    if (victim == state.voices.end()) victim = state.voices.begin();
    state.voices.erase(victim);
  }
  state.voices.push_back(voice);  // within the reserved capacity
}

Voice one_shot(SampleIndex sample, float gain, std::optional<VoiceKey> key) {
  Voice v;
  v.sample = sample;
  v.gain = v.target_gain = finite_or_zero(gain);
  v.key = key;
  return v;
}

struct Apply {
  MixerState& state;

  void operator()(const SetPaused& c) const { state.paused = c.paused; }
  void operator()(const Play& c) const { add_voice(state, one_shot(c.sample, c.gain, std::nullopt)); }
  void operator()(const PlayReplacing& c) const {
    remove_matching(state, c.key, false);
    add_voice(state, one_shot(c.sample, c.gain, c.key));
  }
  void operator()(const PlayIfIdle& c) const {
    if (std::any_of(state.voices.begin(), state.voices.end(), [&](const Voice& v) { return key_matches(v, c.key); })) {
      return;
    }
    add_voice(state, one_shot(c.sample, c.gain, c.key));
  }
  void operator()(const StartLoop& c) const {
    // A remote slot holds one engine: its new aircraft cuts the old loop.
    if (c.key.kind == VoiceKey::Kind::RemoteEngine) remove_matching(state, c.key, true);
    Voice v = one_shot(c.sample, c.gain, c.key);
    v.looping = true;
    v.start_delay = duration_to_samples(c.delay_seconds, state.sample_rate);
    v.fade_in_left = v.fade_in_total = duration_to_samples(c.fade_in_seconds, state.sample_rate);
    add_voice(state, v);
  }
  void operator()(const FadeOut& c) const {
    const std::uint64_t n = duration_to_samples(c.seconds, state.sample_rate);
    for (Voice& v : state.voices) {
      if (!key_matches(v, c.key)) continue;
      if (n == 0 || v.start_delay > 0) {
        v.fading = true;
        v.fade_out_left = v.fade_out_total = 0;
      } else if (!v.fading) {
        v.fading = true;
        v.fade_out_left = v.fade_out_total = n;
      }
      v.target_pitch = 0.3f;  // the sound sinks while it fades
    }
  }
  void operator()(const Stop& c) const { remove_matching(state, c.key, false); }
  void operator()(const SetLoopLevel& c) const {
    const float gain = std::max(finite_or_zero(c.gain), 0.0f);
    const float pitch = std::max(finite_or_zero(c.pitch), 0.0f);
    for (Voice& v : state.voices) {
      if (v.looping && key_matches(v, c.key)) {
        v.target_gain = gain;
        v.target_pitch = pitch;
      }
    }
  }
};

float glide(float current, float target, float step) {
  if (std::fabs(target - current) > step) return target > current ? current + step : current - step;
  return target;
}

// floor of a position, which is never negative and far below 2^63; the
// signed conversion is a single instruction where the unsigned one is not.
std::size_t whole(double p) { return static_cast<std::size_t>(static_cast<std::int64_t>(p)); }

float interpolate(const std::vector<float>& d, std::size_t i0, std::size_t i1, double p) {
  const float fraction = static_cast<float>(p - static_cast<double>(i0));
  return d[i0] + (d[i1] - d[i0]) * fraction;
}

// Renders one voice into `out`; false when it has finished. The voice is
// worked on in a local copy: the output is floats too, so writing it would
// otherwise force every field to be reloaded for each sample.
bool render_voice(const MixerState& state, Voice& voice, std::span<float> out, float gain_step, float pitch_step) {
  if (voice.sample >= state.samples.size()) return false;
  const std::vector<float>& d = state.samples[voice.sample];
  if (d.empty()) return false;
  const std::size_t length = d.size();
  std::size_t crossfade =
      voice.looping ? static_cast<std::size_t>(std::llround(static_cast<double>(state.sample_rate) * 0.012)) : 0;
  if (length <= 2 * crossfade) crossfade = 0;
  const std::size_t loop_end = length - crossfade;
  const double end = static_cast<double>(loop_end);
  const double crossfade_length = static_cast<double>(crossfade);

  Voice v = voice;
  bool alive = true;
  for (float& o : out) {
    if (v.fading && v.fade_out_left == 0) {
      alive = false;
      break;
    }
    if (v.start_delay > 0) {
      --v.start_delay;
      continue;
    }
    if (v.position >= end) {
      if (!v.looping) {
        alive = false;
        break;
      }
      // The same result as subtracting the loop length until below it, in
      // one step however large the pitch.
      v.position = std::fmod(v.position, end);
    }
    const double p = v.position;
    float s = 0;
    if (crossfade > 0) {
      const std::size_t i0 = std::min(length - 1, whole(p));
      const std::size_t i1 = std::min(length - 1, i0 + 1);
      const float a = interpolate(d, i0, i1, p);
      if (p < crossfade_length) {
        const double q = p + end;
        const std::size_t j0 = std::min(length - 1, whole(q));
        const std::size_t j1 = std::min(length - 1, j0 + 1);
        const float b = interpolate(d, j0, j1, q);
        const float w = static_cast<float>(p / crossfade_length);
        s = a * w + (1.0f - w) * b;
      } else {
        s = a;
      }
    } else {
      const std::size_t i0 = whole(p);
      const std::size_t i1 = i0 + 1 < length ? i0 + 1 : (v.looping ? 0 : i0);
      s = interpolate(d, i0, i1, p);
    }
    const float h = v.fade_in_total > 0 && v.fade_in_left > 0
                        ? static_cast<float>(v.fade_in_total - v.fade_in_left) / static_cast<float>(v.fade_in_total)
                        : 1.0f;
    const float f = !v.fading              ? 1.0f
                    : v.fade_out_total > 0 ? static_cast<float>(v.fade_out_left) / static_cast<float>(v.fade_out_total)
                                           : 0.0f;
    o += s * (v.gain * h * f);
    v.position += v.pitch;
    if (v.fade_in_left > 0) --v.fade_in_left;
    if (v.fading && v.fade_out_left > 0) --v.fade_out_left;
    if (v.gain != v.target_gain) v.gain = glide(v.gain, v.target_gain, gain_step);
    if (v.pitch != v.target_pitch) v.pitch = glide(v.pitch, v.target_pitch, pitch_step);
  }
  voice = v;
  return alive;
}

}  // namespace

MixerState::MixerState(std::shared_ptr<AudioCommandRing> ring, SampleTable table, std::uint32_t rate)
    : commands(std::move(ring)), samples(std::move(table)), sample_rate(rate) {
  voices.reserve(kMaxVoices);
}

std::uint64_t duration_to_samples(float seconds, std::uint32_t sample_rate) {
  if (!std::isfinite(seconds)) return 0;
  const float count = std::round(std::max(seconds, 0.0f) * static_cast<float>(sample_rate));
  // 2^64 as a float; anything at or above it saturates.
  if (count >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

void apply_audio_command(MixerState& state, const AudioCommand& command) { std::visit(Apply{state}, command); }

void render_voices(MixerState& state, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (state.paused) return;  // silence, and no voice advances
  const float rate = static_cast<float>(std::max<std::uint32_t>(state.sample_rate, 1));
  const float gain_step = 1.0f / rate;
  const float pitch_step = 0.9f / rate;
  // Finished voices are dropped in place, keeping the others' order; the
  // list never reallocates.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < state.voices.size(); ++i) {
    if (!render_voice(state, state.voices[i], out, gain_step, pitch_step)) continue;
    if (kept != i) state.voices[kept] = state.voices[i];
    ++kept;
  }
  state.voices.resize(kept);  // shrinking: no allocation, nothing freed
  for (float& o : out) o = std::clamp(o, -1.0f, 1.0f);
}

void run_mixer(MixerState& state, std::span<float> out) {
  if (state.commands) {
    // At most one ring's worth per callback: everything that was waiting
    // when the callback began, and a producer that keeps sending cannot
    // hold the audio thread here.
    for (std::size_t n = state.commands->capacity(); n > 0; --n) {
      auto command = state.commands->pop();
      if (!command) break;
      apply_audio_command(state, *command);
    }
  }
  render_voices(state, out);
}

void mixer_audio_callback(void* userdata, std::uint8_t* stream, int length) {
  if (stream == nullptr || length <= 0) return;
  auto* slot = static_cast<MixerSlot*>(userdata);
  // Acquire: pairs with the release that installed the state, so the state
  // is complete when we see it.
  MixerState* state = slot != nullptr ? slot->state.load(std::memory_order_acquire) : nullptr;
  if (state == nullptr) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
    return;
  }
  const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
  std::memset(stream + count * sizeof(float), 0, static_cast<std::size_t>(length) % sizeof(float));
  // SDL hands a buffer aligned for its sample format.
  run_mixer(*state, std::span<float>(reinterpret_cast<float*>(stream), count));
}

}  // namespace tavu::audio
