// The mixer driven through its SDL callback entry on small sample tables,
// with exact float results.
#include "client/audio/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "client/audio/audio_output.h"
#include "tests/audio/counting_allocator.h"

namespace tavu::audio {
namespace {

constexpr std::uint32_t kRate = 44100;

// Sample indices of the table below.
constexpr SampleIndex kShortOne = 0;   // 1000 x 1.0: too short for a crossfade
constexpr SampleIndex kLongOne = 1;    // 200000 x 1.0
constexpr SampleIndex kTailStep = 2;   // 2000 samples: 0 then 1 from 1471 on
constexpr SampleIndex kWrapProbe = 3;  // 1058 samples: 0, with 0.25 at 529 and 1 at 1057
constexpr SampleIndex kRamp = 4;       // 4000 samples: i / 4096
constexpr SampleIndex kEmpty = 5;

SampleTable test_samples() {
  SampleTable t(6);
  t[kShortOne].assign(1000, 1.0f);
  t[kLongOne].assign(200000, 1.0f);
  t[kTailStep].assign(2000, 0.0f);
  std::fill(t[kTailStep].begin() + 1471, t[kTailStep].end(), 1.0f);
  t[kWrapProbe].assign(1058, 0.0f);
  t[kWrapProbe][529] = 0.25f;
  t[kWrapProbe][1057] = 1.0f;
  for (int i = 0; i < 4000; ++i) t[kRamp].push_back(static_cast<float>(i) / 4096.0f);
  return t;
}

class Mixer : public ::testing::Test {
 protected:
  std::shared_ptr<AudioCommandRing> ring = std::make_shared<AudioCommandRing>(kAudioCommandCapacity);
  MixerState state{ring, test_samples(), kRate};
  MixerSlot slot;

  void SetUp() override { slot.state.store(&state); }

  void send(const AudioCommand& c) { ASSERT_TRUE(ring->push(c)); }
  // One callback of n values, as SDL makes it.
  std::vector<float> render(std::size_t n) {
    std::vector<float> out(n, 7.0f);  // SDL does not clear the buffer
    mixer_audio_callback(&slot, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<int>(n * sizeof(float)));
    return out;
  }
};

constexpr VoiceKey kOwn = VoiceKey::own_engine();

TEST_F(Mixer, NoStateWritesSilence) {
  MixerSlot empty;
  std::vector<float> out(64, 7.0f);
  mixer_audio_callback(&empty, reinterpret_cast<std::uint8_t*>(out.data()), 64 * sizeof(float));
  EXPECT_EQ(out, std::vector<float>(64, 0.0f));
}

TEST_F(Mixer, LoopWaitsItsDelayThenFadesIn) {
  send(StartLoop{kShortOne, 0.5f, 0.3f, 0.3f, kOwn});
  const auto out = render(13230 * 2 + 100);
  for (std::size_t i = 0; i < 13230; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  for (std::size_t j = 0; j < 13230; ++j) { ASSERT_EQ(out[13230 + j], 0.5f * (static_cast<float>(j) / 13230.0f)) << j; }
  for (std::size_t i = 2 * 13230; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f) << i;
}

TEST_F(Mixer, FadeOutFallsOverItsLengthWhilePitchSinks) {
  send(StartLoop{kShortOne, 1.0f, 0, 0, kOwn});
  EXPECT_EQ(render(10), std::vector<float>(10, 1.0f));
  send(FadeOut{2.0f, kOwn});
  const auto first = render(44100);
  for (std::size_t k = 0; k < first.size(); ++k) { ASSERT_EQ(first[k], static_cast<float>(88200 - k) / 88200.0f) << k; }
  ASSERT_EQ(state.voices.size(), 1u);
  EXPECT_EQ(state.voices[0].pitch, 0.3f);  // 0.7 down at 0.9 per second: there after 0.78 s
  EXPECT_EQ(state.voices[0].fade_out_left, 44100u);

  // A second fade keeps the running one; it only sets the pitch target again.
  send(SetLoopLevel{1.0f, 2.0f, kOwn});
  send(FadeOut{0.5f, kOwn});
  const auto second = render(44100 + 50);
  EXPECT_EQ(state.voices.size(), 0u);
  for (std::size_t k = 0; k < 44100; ++k) { ASSERT_EQ(second[k], static_cast<float>(44100 - k) / 88200.0f) << k; }
  for (std::size_t k = 44100; k < second.size(); ++k) ASSERT_EQ(second[k], 0.0f) << k;
}

TEST_F(Mixer, InstantFadesEndTheVoiceWithoutASample) {
  send(PlayReplacing{kLongOne, 1.0f, VoiceKey::bomb_drop()});
  send(FadeOut{0.0f, VoiceKey::bomb_drop()});
  EXPECT_EQ(render(32), std::vector<float>(32, 0.0f));
  EXPECT_TRUE(state.voices.empty());

  send(StartLoop{kLongOne, 1.0f, 0.3f, 0.0f, kOwn});
  EXPECT_EQ(render(10), std::vector<float>(10, 0.0f));
  send(FadeOut{2.0f, kOwn});  // still in its start delay
  EXPECT_EQ(render(20000), std::vector<float>(20000, 0.0f));
  EXPECT_TRUE(state.voices.empty());

  // A fade of a non-finite length counts as 0.
  send(StartLoop{kLongOne, 1.0f, 0, 0, kOwn});
  send(FadeOut{std::numeric_limits<float>::quiet_NaN(), kOwn});
  EXPECT_EQ(render(8), std::vector<float>(8, 0.0f));
  EXPECT_TRUE(state.voices.empty());
}

TEST_F(Mixer, LoopsCrossfadeTheirTailIntoTheirStart) {
  send(StartLoop{kTailStep, 1.0f, 0, 0, kOwn});
  const auto out = render(1471 + 600);
  // Crossfade of 529 samples: the tail (1.0) fades out as the body (0.0) fades in.
  for (std::size_t p = 0; p < 529; ++p) {
    ASSERT_EQ(out[p], 1.0f - static_cast<float>(static_cast<double>(p) / 529.0)) << p;
  }
  for (std::size_t p = 529; p < 1471; ++p) ASSERT_EQ(out[p], 0.0f) << p;
  // Loop end 2000 - 529: back to the start, crossfaded again.
  for (std::size_t p = 0; p < 529; ++p) ASSERT_EQ(out[1471 + p], out[p]) << p;

  // 1058 samples or fewer: no crossfade, straight wrap from last to first.
  state.voices.clear();
  send(StartLoop{kWrapProbe, 1.0f, 0, 0, kOwn});
  auto wrap = render(1059);
  EXPECT_EQ(wrap[0], 0.0f);
  EXPECT_EQ(wrap[529], 0.25f);
  EXPECT_EQ(wrap[1057], 1.0f);
  EXPECT_EQ(wrap[1058], 0.0f);
  // Half way between the last sample and the first.
  state.voices.clear();
  send(StartLoop{kWrapProbe, 1.0f, 0, 0, kOwn});
  render(1);
  state.voices[0].position = 1057.5;
  EXPECT_EQ(render(1)[0], 0.5f);
}

TEST_F(Mixer, PauseIsExactSilenceAndKeepsPositions) {
  send(PlayReplacing{kRamp, 1.0f, VoiceKey::bomb_drop()});
  render(100);
  send(SetPaused{true});
  EXPECT_EQ(render(500), std::vector<float>(500, 0.0f));
  EXPECT_EQ(state.voices[0].position, 100.0);
  send(SetPaused{false});
  EXPECT_EQ(render(2), (std::vector<float>{100.0f / 4096.0f, 101.0f / 4096.0f}));
}

TEST_F(Mixer, VoiceLimitEvictsOneShotsFirst) {
  const auto gains = [&] {
    std::vector<float> g;
    for (const auto& v : state.voices) g.push_back(v.gain);
    return g;
  };
  send(StartLoop{kLongOne, 0.5f, 0, 0, kOwn});
  for (int i = 1; i < 32; ++i) send(Play{kLongOne, static_cast<float>(i)});
  send(Play{kLongOne, 99.0f});
  send(Play{kUnknownSample, 98.0f});  // not loaded: nothing changes
  render(1);
  auto g = gains();
  ASSERT_EQ(g.size(), 32u);
  EXPECT_EQ(g[0], 0.5f);  // the loop stays
  EXPECT_EQ(g[1], 2.0f);  // the oldest one-shot went
  EXPECT_EQ(g[31], 99.0f);

  state.voices.clear();
  for (int i = 0; i < 32; ++i) send(StartLoop{kLongOne, static_cast<float>(i), 0, 0, VoiceKey::bomb_drop()});
  send(StartLoop{kLongOne, 99.0f, 0, 0, kOwn});
  render(1);
  g = gains();
  ASSERT_EQ(g.size(), 32u);
  EXPECT_EQ(g[0], 1.0f);  // all loops: the first went
  EXPECT_EQ(g[31], 99.0f);
}

TEST_F(Mixer, KeyedPlays) {
  // PlayReplacing restarts the keyed sound from its beginning.
  send(PlayReplacing{kRamp, 1.0f, VoiceKey::bomb_drop()});
  render(300);
  send(PlayReplacing{kRamp, 1.0f, VoiceKey::bomb_drop()});
  EXPECT_EQ(render(1)[0], 0.0f);
  EXPECT_EQ(state.voices.size(), 1u);
  send(Stop{VoiceKey::bomb_drop()});
  render(1);
  EXPECT_TRUE(state.voices.empty());

  // PlayIfIdle: one voice while it sounds, another after it ended.
  send(PlayIfIdle{kShortOne, 0.5f, VoiceKey::ground_contact()});
  send(PlayIfIdle{kShortOne, 0.5f, VoiceKey::ground_contact()});
  auto out = render(1000);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(state.voices.size(), 1u);
  render(1);  // past its last sample
  EXPECT_TRUE(state.voices.empty());
  send(PlayIfIdle{kShortOne, 0.5f, VoiceKey::ground_contact()});
  render(1);
  EXPECT_EQ(state.voices.size(), 1u);

  // A remote StartLoop replaces its slot's loop only; other keys stack.
  state.voices.clear();
  send(StartLoop{kLongOne, 0.1f, 0, 0, VoiceKey::remote_engine(1)});
  send(StartLoop{kLongOne, 0.2f, 0, 0, VoiceKey::remote_engine(2)});
  send(StartLoop{kLongOne, 0.3f, 0, 0, VoiceKey::remote_engine(1)});
  send(StartLoop{kLongOne, 0.4f, 0, 0, kOwn});
  send(StartLoop{kLongOne, 0.5f, 0, 0, kOwn});
  send(StartLoop{kEmpty, 0.5f, 0, 0, kOwn});  // an empty sample ends at once
  render(1);
  std::vector<float> g;
  for (const auto& v : state.voices) g.push_back(v.target_gain);
  EXPECT_EQ(g, (std::vector<float>{0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST_F(Mixer, GlideClampAndBadNumbers) {
  send(StartLoop{kLongOne, 0.25f, 0, 0, kOwn});
  send(SetLoopLevel{0.75f, 1.0f, kOwn});
  // 0.5 up at 1.0 per second: 22050 steps, give or take the float
  // rounding of the steps.
  render(22000);
  EXPECT_LT(state.voices[0].gain, 0.75f);
  render(100);
  EXPECT_EQ(state.voices[0].gain, 0.75f);

  send(SetLoopLevel{-3.0f, std::numeric_limits<float>::infinity(), kOwn});
  render(1);
  EXPECT_EQ(state.voices[0].target_gain, 0.0f);
  EXPECT_EQ(state.voices[0].target_pitch, 0.0f);

  // Sums beyond the range are clamped, never wrapped.
  state.voices.clear();
  send(Play{kLongOne, 0.8f});
  send(Play{kLongOne, 0.8f});
  EXPECT_EQ(render(4), std::vector<float>(4, 1.0f));
  state.voices.clear();
  send(Play{kLongOne, -0.8f});
  send(Play{kLongOne, -0.8f});
  send(Play{kLongOne, std::numeric_limits<float>::quiet_NaN()});  // counts as 0
  EXPECT_EQ(render(4), std::vector<float>(4, -1.0f));

  // A huge playback rate wraps the loop in one step (this returns at all).
  state.voices.clear();
  send(StartLoop{kShortOne, 1.0f, 0, 0, kOwn});
  render(1);
  state.voices[0].pitch = state.voices[0].target_pitch = 3.0e38f;
  render(1024);
  EXPECT_EQ(state.voices.size(), 1u);
}

TEST_F(Mixer, CallbackNeitherAllocatesNorFreesUnderACommandFlood) {
  EnabledAudio audio;
  audio.command_sender = ring;
  // The counter sees this thread's allocations once switched on.
  testing::count_allocations_on_this_thread(true);
  ::operator delete(::operator new(16));  // a direct call, which the compiler may not elide
  testing::count_allocations_on_this_thread(false);
  const std::uint64_t allocations_before = testing::counted_allocations();
  const std::uint64_t frees_before = testing::counted_frees();
  const bool counting = testing::allocation_counting_available();
  if (counting) { ASSERT_GE(allocations_before, 1u); }

  // Nobody consuming: the ring holds 4096 and counts the rest as dropped.
  for (int i = 0; i < 5000; ++i) send_audio_command(audio, Play{1, 0.1f});
  EXPECT_EQ(audio.command_sender->dropped(), 904u);

  std::atomic<bool> producer_done{false};
  std::uint64_t callbacks = 0;
  std::thread audio_thread([&] {
    alignas(16) float buffer[1024];
    testing::count_allocations_on_this_thread(true);
    for (;;) {
      const bool last = producer_done.load(std::memory_order_acquire);
      mixer_audio_callback(&slot, reinterpret_cast<std::uint8_t*>(buffer), static_cast<int>(sizeof buffer));
      ++callbacks;
      if (last) break;  // one more callback after the producer finished drains the ring
    }
    testing::count_allocations_on_this_thread(false);
  });

  const VoiceKey keys[] = {VoiceKey::own_engine(), VoiceKey::remote_engine(3), VoiceKey::bomb_drop(),
                           VoiceKey::ground_contact(), VoiceKey::distant_crash()};
  for (std::uint32_t i = 0; i < 100000; ++i) {
    const VoiceKey key = keys[i % 5];
    const SampleIndex sample = i % 7;  // 6 is not loaded, 5 is empty
    switch (i % 8) {
      case 0: send_audio_command(audio, Play{sample, 0.3f}); break;
      case 1: send_audio_command(audio, PlayReplacing{sample, 0.3f, key}); break;
      case 2: send_audio_command(audio, PlayIfIdle{sample, 0.3f, key}); break;
      case 3: send_audio_command(audio, StartLoop{sample, 0.3f, 0.01f, 0.01f, key}); break;
      case 4: send_audio_command(audio, FadeOut{0.05f, key}); break;
      case 5: send_audio_command(audio, SetLoopLevel{0.5f, 1.7f, key}); break;
      case 6: send_audio_command(audio, SetPaused{i % 3 == 0}); break;
      default: send_audio_command(audio, Stop{key}); break;
    }
  }
  producer_done.store(true, std::memory_order_release);
  audio_thread.join();

  EXPECT_GT(callbacks, 0u);
  EXPECT_GE(audio.command_sender->dropped(), 904u);
  if (counting) {
    EXPECT_EQ(testing::counted_allocations(), allocations_before);
    EXPECT_EQ(testing::counted_frees(), frees_before);
  }
  EXPECT_LE(state.voices.size(), kMaxVoices);
  EXPECT_EQ(state.voices.capacity(), kMaxVoices);
}

TEST_F(Mixer, DurationCounts) {
  EXPECT_EQ(duration_to_samples(0.3f, 44100), 13230u);
  EXPECT_EQ(duration_to_samples(2.0f, 44100), 88200u);
  EXPECT_EQ(duration_to_samples(-1.0f, 44100), 0u);
  EXPECT_EQ(duration_to_samples(std::numeric_limits<float>::infinity(), 44100), 0u);
  EXPECT_EQ(duration_to_samples(3.0e38f, 44100), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(duration_to_samples(0.5f / 44100.0f, 44100), 1u);  // halves away from zero
}

TEST_F(Mixer, RingKeepsOrderAcrossThreads) {
  support::SpscRing<std::uint64_t> ring(64);
  constexpr std::uint64_t kCount = 20000;
  std::thread producer([&] {
    for (std::uint64_t i = 0; i < kCount;) {
      if (ring.push(i)) ++i;
    }
  });
  std::uint64_t expected = 0;
  while (expected < kCount) {
    if (auto v = ring.pop()) {
      ASSERT_EQ(*v, expected);
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(ring.pop(), std::nullopt);
}

}  // namespace
}  // namespace tavu::audio
