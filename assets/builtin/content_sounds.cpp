/*
 * Synthesises the game's sound effects from filtered noise and sine tones and packs each one as a
 * mono 16-bit WAV file in memory. Each builder works in doubles of arbitrary scale and ends with
 * normalise, which sets the final peak, before the encoder quantises the samples. Randomness comes
 * from generators with fixed seeds, so the output repeats from run to run, but adding, removing or
 * reordering draws changes the sound. build_sound_samples runs the builders and names the results.
 */
#include "assets/builtin/content_sounds.h"

#include <algorithm>
#include <cmath>

#include "assets/builtin/content_math.h"

namespace tavu::assets::builtin {
namespace {

constexpr std::uint32_t kRate = 22050;
// Also the length of the engine loop in samples, which is what makes that loop last one second.
constexpr std::uint32_t kEngineRate = 44100;

// WAV fields are little-endian, so the low byte goes first; put_u32 likewise writes its low half
// first.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(tag[k]));
}

// Rounds down: 0.01 s at 22050 Hz is 220.5 and gives 220 samples.
std::size_t frames(double seconds, std::uint32_t rate) { return static_cast<std::size_t>(seconds * rate); }

// One-pole low-pass filter state.
struct LowPass {
  // Share of the remaining distance to the input covered per step, so a smaller k gives a duller
  // sound and 1 would pass the input through.
  double k;
  double y = 0.0;
  double step(double x) {
    y = y + k * (x - y);
    return y;
  }
};

// A short attack, then an exponential decay by `decay_per_second` (factor per second).
std::vector<double> envelope(std::size_t n, std::uint32_t rate, double attack_s, double half_life_s) {
  std::vector<double> env(n);
  // At least one attack sample, so the division below is defined and the envelope starts at zero.
  const std::size_t attack = std::max<std::size_t>(1, frames(attack_s, rate));
  // Per-sample factor 0.5^(1 / (half_life * rate)), found by repeated halving
  // of the exponent so only multiplications and square roots are used.
  double factor = 0.5;
  // The number of halvings is whole, so the level halves after a power of two of samples. A
  // half-life of 0.03 s at 22050 Hz is 661.5 samples, takes ten halvings and decays by half every
  // 1024 samples.
  for (double span = half_life_s * rate; span > 1.0; span = span / 2.0) factor = std::sqrt(factor);
  double level = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i < attack) {
      env[i] = static_cast<double>(i) / static_cast<double>(attack);
    } else {
      env[i] = level;
      level = level * factor;
    }
  }
  // A short fade at the end so no sample ends on a click.
  const std::size_t fade = std::min<std::size_t>(n, frames(0.01, rate));
  // Runs backwards from the last sample, which becomes exactly zero. Capping the fade at n keeps
  // the index in range for very short sounds.
  for (std::size_t i = 0; i < fade; ++i)
    env[n - 1 - i] = env[n - 1 - i] * static_cast<double>(i) / static_cast<double>(fade);
  return env;
}

void normalise(std::vector<double>& s, double peak) {
  double m = 0.0;
  for (double v : s) m = std::max(m, std::fabs(v));
  // Silence has no peak to scale by and stays as it is, avoiding a division by zero.
  if (m <= 0.0) return;
  for (double& v : s) v = v * (peak / m);
}

// Noise through a low-pass filter, shaped by an envelope, over a decaying tone.
std::vector<double> burst(std::uint64_t seed, double seconds, double cutoff_k, double half_life, double tone_hz,
                          double tone_level, double peak) {
  const std::size_t n = frames(seconds, kRate);
  Random rng(seed);
  LowPass lp{cutoff_k};
  LowPass lp2{cutoff_k};
  const std::vector<double> env = envelope(n, kRate, 0.002, half_life);
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Two filters in series cut the high frequencies more steeply than one would.
    const double noise = lp2.step(lp.step(rng.signed_unit()));
    const double tone = det_sin(2.0 * kPi * tone_hz * t) * tone_level;
    // Only the ratio of tone_level to the noise matters here, since normalise rescales the sum to
    // peak.
    s[i] = (noise + tone) * env[i];
  }
  normalise(s, peak);
  return s;
}

// The engine: firing pulses and their harmonics, every component a whole
// number of cycles in one second, so the sample loops without a seam.
std::vector<double> engine_loop() {
  const std::size_t n = kEngineRate;  // exactly one second
  Random rng(0xE9619E);
  struct Partial {
    double hz, level, phase;
  };
  std::vector<Partial> partials;
  const double firing = 36.0;
  for (int h = 1; h <= 14; ++h) { partials.push_back({firing * h, 1.0 / (1.0 + 0.6 * h), rng.unit() * 2.0 * kPi}); }
  // Rough, irregular combustion: many small partials at whole-hertz steps.
  for (int k = 0; k < 60; ++k) {
    // Braced initialisers are evaluated left to right, which fixes the order of the three draws.
    // Passing them as function arguments would leave that order to the compiler.
    partials.push_back({static_cast<double>(rng.range(20, 900)), 0.02 + 0.03 * rng.unit(), rng.unit() * 2.0 * kPi});
  }
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kEngineRate;
    double v = 0.0;
    for (const Partial& p : partials) v = v + p.level * det_sin(2.0 * kPi * p.hz * t + p.phase);
    // The cylinder beat: a 6 Hz swell, also whole cycles per loop.
    s[i] = v * (0.8 + 0.2 * det_sin(2.0 * kPi * 6.0 * t));
  }
  // No envelope is applied, because its ramps to zero at both ends would be heard at each repeat.
  normalise(s, 0.55);
  return s;
}

std::vector<double> engine_start() {
  const double seconds = 1.6;
  const std::size_t n = frames(seconds, kRate);
  Random rng(0x57A27);
  std::vector<double> s(n, 0.0);
  // Cranking coughs that come faster, then the running tone fades in.
  double t_pop = 0.05;
  // Pops fall at about 0.05, 0.27, 0.45, 0.59, 0.70, 0.79 and 0.86 s. The shrinking gaps add up to
  // at most 1.1 s, so t_pop never gets past 1.15 and the loop limit must stay below that for the
  // loop to end.
  double gap = 0.22;
  LowPass lp{0.25};
  while (t_pop < 0.9) {
    const std::size_t start = frames(t_pop, kRate);
    const std::size_t len = frames(0.07, kRate);
    for (std::size_t i = 0; i < len && start + i < n; ++i) {
      const double e = 1.0 - static_cast<double>(i) / static_cast<double>(len);
      s[start + i] = s[start + i] + lp.step(rng.signed_unit()) * e * e * 1.5;
    }
    t_pop = t_pop + gap;
    gap = gap * 0.8;
  }
  for (std::size_t i = frames(0.7, kRate); i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The running tone rises from nothing at 0.7 s to full level at 1.2 s, overlapping the last
    // coughs. It uses the 36 Hz base and harmonic weights of engine_loop.
    const double ramp = std::min(1.0, (t - 0.7) / 0.5);
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) v = v + det_sin(2.0 * kPi * 36.0 * h * t) / (1.0 + 0.6 * h);
    s[i] = s[i] + v * 0.35 * ramp;
  }
  // A half-life of 100 s hardly decays over this sound, so the envelope serves only for its short
  // attack and its end fade.
  const std::vector<double> fade = envelope(n, kRate, 0.001, 100.0);
  for (std::size_t i = 0; i < n; ++i) s[i] = s[i] * fade[i];
  normalise(s, 0.7);
  return s;
}

std::vector<double> bomb_drop() {
  const double seconds = 1.4;
  const std::size_t n = frames(seconds, kRate);
  std::vector<double> s(n);
  Random rng(0xB0D);
  LowPass air{0.08};
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 1500.0 - 700.0 * t / seconds;  // the falling whistle
    // Phase is summed step by step because the pitch changes. Using hz times t directly would make
    // the pitch fall twice as far, to 100 Hz at the end instead of 800.
    phase = phase + 2.0 * kPi * hz / kRate;
    const double level = 0.3 + 0.7 * t / seconds;
    s[i] = (det_sin(phase) * 0.8 + air.step(rng.signed_unit()) * 0.6) * level;
  }
  const std::vector<double> env = envelope(n, kRate, 0.05, 100.0);
  for (std::size_t i = 0; i < n; ++i) s[i] = s[i] * env[i];
  normalise(s, 0.6);
  return s;
}

std::vector<double> wheel_squeak() {
  const double seconds = 0.35;
  const std::size_t n = frames(seconds, kRate);
  std::vector<double> s(n);
  const std::vector<double> env = envelope(n, kRate, 0.01, 0.12);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The pitch wobbles by 120 Hz 23 times a second while sliding down about 105 Hz over the whole
    // sound.
    const double hz = 1750.0 + 120.0 * det_sin(2.0 * kPi * 23.0 * t) - 300.0 * t;
    phase = phase + 2.0 * kPi * hz / kRate;
    // Multiples of the running phase keep the overtones at exactly two and three times the moving
    // pitch.
    s[i] = (det_sin(phase) + 0.35 * det_sin(2.0 * phase) + 0.15 * det_sin(3.0 * phase)) * env[i];
  }
  normalise(s, 0.5);
  return s;
}

std::vector<double> crash() {
  // A heavy crunch followed by scattered metal hits.
  std::vector<double> s = burst(0xC7A5, 1.8, 0.12, 0.35, 55.0, 0.8, 1.0);
  Random rng(0xC7A6);
  for (int hit = 0; hit < 7; ++hit) {
    // The last hit starts by 1.23 s and lasts 0.15 s, so it ends within the 1.8 s burst.
    const std::size_t start = frames(0.1 + 0.18 * hit + 0.05 * rng.unit(), kRate);
    const double hz = 400.0 + 900.0 * rng.unit();
    const std::size_t len = frames(0.15, kRate);
    for (std::size_t i = 0; i < len && start + i < s.size(); ++i) {
      const double e = 1.0 - static_cast<double>(i) / static_cast<double>(len);
      // Time counts from the start of the hit, so each sine begins at zero and enters without a
      // jump.
      s[start + i] = s[start + i] + 0.3 * e * e * det_sin(2.0 * kPi * hz * static_cast<double>(i) / kRate);
    }
  }
  normalise(s, 0.9);
  return s;
}

std::vector<double> bomb_load_clunk() {
  std::vector<double> s = burst(0xC1A4, 0.3, 0.3, 0.05, 180.0, 1.2, 0.7);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The 0.3 must match the length passed to burst: the squared fade reaches zero there and would
    // grow again beyond it.
    s[i] = s[i] + 0.25 * det_sin(2.0 * kPi * 620.0 * t) * (1.0 - t / 0.3) * (1.0 - t / 0.3);
  }
  normalise(s, 0.7);
  return s;
}

std::vector<double> gun_empty() {
  // A dry click: two short metallic pings.
  const std::size_t n = frames(0.09, kRate);
  std::vector<double> s(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Clamping before the squaring keeps the ping silent once it has ended; a negative value
    // squared would bring it back. The first ping lasts 20 ms, the second runs from 30 to 55 ms.
    const double e1 = std::max(0.0, 1.0 - t / 0.02);
    const double t2 = t - 0.03;
    const double e2 = t2 > 0.0 ? std::max(0.0, 1.0 - t2 / 0.025) : 0.0;
    s[i] = det_sin(2.0 * kPi * 2300.0 * t) * e1 * e1 + 0.6 * det_sin(2.0 * kPi * 1700.0 * t) * e2 * e2;
  }
  normalise(s, 0.5);
  return s;
}

}  // namespace

std::vector<std::uint8_t> encode_wav_mono16(const std::vector<double>& samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out the first 8 bytes, so it is the 44-byte header less 8, plus the data.
  put_u32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  // Bytes per second, then bytes per frame and bits per sample, all following from one channel of
  // 16 bits.
  put_u32(out, rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  for (double v : samples) {
    const double clipped = std::clamp(v, -1.0, 1.0);
    const auto q = static_cast<std::int32_t>(std::lround(clipped * 32767.0));
    // Going through the 16-bit types gives negative samples their two's complement pattern: -1 is
    // stored as FF FF.
    put_u16(out, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(q))));
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_sound_samples() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  auto add = [&](std::string name, const std::vector<double>& s, std::uint32_t rate = kRate) {
    out.emplace_back(std::move(name), encode_wav_mono16(s, rate));
  };
  const std::vector<double> explosion = burst(0xB0B, 1.6, 0.05, 0.3, 42.0, 1.5, 0.95);
  add("bomb_load_clunk", bomb_load_clunk());
  add("bomb_drop", bomb_drop());
  add("bomb_explosion", explosion);
  // A heavy collision sounds like the explosion; the two share one sample.
  add("collision_heavy_main", explosion);
  add("crash_fatal_primary", crash());
  // The rate must be passed here: at the default 22050 Hz the loop would last two seconds and
  // sound an octave lower.
  add("engine_loop_primary", engine_loop(), kEngineRate);
  add("engine_start_followthrough", engine_start());
  add("gun_fire_primary", burst(0x6B1, 0.14, 0.45, 0.025, 95.0, 1.0, 0.85));
  add("gun_fire_empty", gun_empty());
  const char variants[] = "abcdefgh";
  for (int v = 0; v < 8; ++v) {
    // Each impact a little different in length, brightness and body.
    const double seconds = 0.12 + 0.025 * v;
    // The cutoff cycles through four values and the half-life through three, so no two of the
    // eight variants share both.
    const double cutoff = 0.15 + 0.07 * (v % 4);
    const double tone = 120.0 + 45.0 * v;
    add(std::string("impact_variant_") + variants[v],
        burst(0x1A9AC7 + static_cast<std::uint64_t>(v), seconds, cutoff, 0.03 + 0.01 * (v % 3), tone, 0.6, 0.75));
  }
  add("wheel_squeak", wheel_squeak());
  return out;
}

}  // namespace tavu::assets::builtin
