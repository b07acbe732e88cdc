/*
 * Follows audio start-up from bundle to playing device: choosing sample files from the manifest,
 * resolving their paths, checking that the set is complete, decoding it and opening the output.
 * Earlier tests call single steps with a FakeBundle, and later ones run start_audio as a whole,
 * partly on the built-in bundle. Failures are compared by their full text, because that text ends
 * up in the summary of a disabled output.
 */
#include "client/audio/audio_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/audio/sample_set.h"
#include "tests/audio/audio_bundle_fixture.h"

namespace tavu::audio {
namespace {

using namespace testing;  // NOLINT: the fixture builders

std::vector<std::string> ids_of(const std::vector<LoadedSampleFile>& files) {
  std::vector<std::string> ids;
  for (const auto& f : files) ids.push_back(f.asset_id);
  return ids;
}

// Success returns a marker instead of an empty string, so a bundle that loads unexpectedly shows
// up plainly in the failed comparison.
std::string load_error(FakeBundle& bundle) {
  auto r = collect_audio_samples(bundle.source());
  return r ? "<loaded>" : r.error();
}

// SDL audio is up for every test (under the dummy driver).
class AudioStart : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. SDL counts subsystem starts, so the
  // quit in TearDown pairs with this one.
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError(); }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

TEST_F(AudioStart, ProfileChoosesTheSamplesInItsOrder) {
  FakeBundle bundle;
  for (const char* id : {"audio/a", "audio/b", "audio/c"}) bundle.add_sample(id, mono_wav(44100, {1}));
  bundle.add_asset({"ui/font", "bitmap_font", {{"glyph_sheet", "assets/font.png", "png"}}});
  // Dereferences the result unchecked, so it suits only bundles whose manifest loads.
  const auto manifest_of = [](FakeBundle& b) { return *assets::load_bundle_manifest(b.source()); };

  // Repeats count once, at their first place, and the font is passed over because it is not an
  // audio sample; five entries leave audio/c and audio/a.
  bundle.set_profile({"audio/c", "audio/a", "audio/c", "ui/font", "audio/a"});
  auto source = bundle.source();
  auto files = load_audio_sample_files(source, manifest_of(bundle));
  ASSERT_TRUE(files);
  EXPECT_EQ(ids_of(*files), (std::vector<std::string>{"audio/c", "audio/a"}));
  EXPECT_EQ(files->front().path, "<embedded-release-bundle>/assets/audio/c.wav");

  // audio/b exists and two ids do not; the error names the first missing one in profile order and
  // no files are returned.
  bundle.set_profile({"audio/b", "audio/zz", "audio/nope"});
  files = load_audio_sample_files(bundle.source(), manifest_of(bundle));
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(), "audio profile references missing asset audio/zz");

  // No profile, or an empty first profile: every audio_sample asset.
  for (bool empty_profile : {false, true}) {
    // The assets are added as b, then a, so the expected result shows manifest order and not
    // sorted order. The font is left out here as well.
    FakeBundle all;
    all.add_asset({"ui/font", "bitmap_font", {{"glyph_sheet", "assets/font.png", "png"}}});
    for (const char* id : {"audio/b", "audio/a"}) all.add_sample(id, mono_wav(44100, {1}));
    if (empty_profile) all.set_profile({});
    files = load_audio_sample_files(all.source(), manifest_of(all));
    ASSERT_TRUE(files);
    EXPECT_EQ(ids_of(*files), (std::vector<std::string>{"audio/b", "audio/a"}));
  }
}

TEST_F(AudioStart, FileChoiceAndPathRules) {
  // Only files of wav format qualify. Among them sample and primary_wav are preferred over an
  // earlier file with another role; without such a role the first wav is taken. With no wav at all
  // the choice is null, which the comparison below turns into an empty string.
  const struct {
    std::vector<FakeFile> files;
    std::string chosen;  // empty: none
  } choices[] = {
      {{{"sample", "a.ogg", "ogg"}, {"sample", "b.wav", "wav"}}, "b.wav"},
      {{{"preview", "a.wav", "wav"}, {"primary_wav", "b.wav", "wav"}}, "b.wav"},
      {{{"preview", "a.wav", "wav"}, {"other", "b.wav", "wav"}}, "a.wav"},
      {{{"sample", "a.ogg", "ogg"}}, ""},
      {{}, ""},
  };
  for (const auto& c : choices) {
    assets::AssetEntry asset;
    for (const auto& f : c.files) asset.files.push_back({f.role, f.path, f.format, std::nullopt});
    const auto* chosen = choose_wav_file(asset);
    EXPECT_EQ(chosen != nullptr ? chosen->path : "", c.chosen);
  }

  // Single dots vanish and a double dot removes the part before it: a/./../x.wav becomes x.wav
  // under the root. In a/../../x.wav the second double dot has nothing left to remove, so the path
  // is refused. A drive letter counts as absolute too.
  const struct {
    std::string path;
    std::string result;
  } paths[] = {
      {"../x.wav", "audio asset path ../x.wav is invalid: path escapes bundle root"},
      {"a/../../x.wav", "audio asset path a/../../x.wav is invalid: path escapes bundle root"},
      {"a/b.wav", "R/a/b.wav"},
      {"a/./../x.wav", "R/x.wav"},
      {"/etc/x.wav", "audio asset path /etc/x.wav is invalid: absolute paths are not allowed"},
      {"C:/x.wav", "audio asset path C:/x.wav is invalid: absolute paths are not allowed"},
  };
  for (const auto& p : paths) {
    auto r = resolve_audio_bundle_path("R", p.path);
    EXPECT_EQ(r ? *r : r.error().message(), p.result) << p.path;
  }

  // Through the loader: the asset without a wav file, and a climbing path.
  FakeBundle no_wav;
  no_wav.add_asset({"audio/x", "audio_sample", {{"sample", "x.ogg", "ogg"}}});
  EXPECT_EQ(load_error(no_wav), "audio asset audio/x is missing a wav sample file");
  FakeBundle climbing;
  climbing.add_asset({"audio/x", "audio_sample", {{"sample", "../x.wav", "wav"}}});
  EXPECT_EQ(load_error(climbing), "audio asset path ../x.wav is invalid: path escapes bundle root");
  // The manifest lists the file but no bytes were added, so path checks pass and the failure comes
  // from reading, reported with the resolved path.
  FakeBundle unreadable;
  unreadable.add_asset({"audio/x", "audio_sample", {{"sample", "x.wav", "wav"}}});
  EXPECT_EQ(load_error(unreadable),
            "failed to decode audio sample <embedded-release-bundle>/x.wav: embedded file is missing");
}

TEST_F(AudioStart, SetChecksNameTheFirstMissingSample) {
  FakeBundle empty;
  // The bundle is not empty as such; it holds a font, which does not count as a sample.
  empty.add_asset({"ui/font", "bitmap_font", {{"glyph_sheet", "assets/font.png", "png"}}});
  EXPECT_EQ(load_error(empty), "no audio samples in bundle");

  FakeBundle no_squeak;
  no_squeak.add_full_set({"audio/wheel_squeak"});
  EXPECT_EQ(load_error(no_squeak), "audio bundle is missing required sample asset audio/wheel_squeak");

  // Three samples are missing, and the one reported is neither first in this list nor first in the
  // alphabet, so the order comes from the check itself.
  FakeBundle several;
  several.add_full_set({"audio/wheel_squeak", "audio/bomb_drop", "audio/gun_fire_empty"});
  EXPECT_EQ(load_error(several), "audio bundle is missing required sample asset audio/gun_fire_empty");

  FakeBundle full;
  full.add_full_set();
  auto files = collect_audio_samples(full.source());
  ASSERT_TRUE(files) << files.error();
  // Includes the seven variants b to h that add_full_set appends to the required samples.
  EXPECT_EQ(files->size(), 18u);
}

TEST_F(AudioStart, ImpactVariantsAndDecodedSet) {
  // Only the id matters for finding variants, so path and bytes are fillers.
  const auto file = [](std::string id) { return LoadedSampleFile{std::move(id), "p", {}}; };
  // Matching is by prefix alone, so the bare prefix counts as a variant too. The result is sorted
  // and each id appears once.
  EXPECT_EQ(collect_impact_variants({file("audio/impact_variant_c"), file("audio/impact_variant_a"), file("audio/x"),
                                     file("audio/impact_variant_c"), file("audio/impact_variant_")}),
            (std::vector<std::string>{"audio/impact_variant_", "audio/impact_variant_a", "audio/impact_variant_c"}));
  // Without any variant the list falls back to variant a, so it is not empty.
  EXPECT_EQ(collect_impact_variants({file("audio/engine")}), (std::vector<std::string>{"audio/impact_variant_a"}));

  // Zero frames are left out; a later file of the same id replaces the first;
  // a broken file names its path.
  std::vector<LoadedSampleFile> files = {
      {"audio/a", "R/a.wav", mono_wav(44100, {16384})},
      {"audio/empty", "R/e.wav", mono_wav(44100, {})},
      {"audio/b", "R/b.wav", mono_wav(22050, {16384})},
      {"audio/a", "R/a2.wav", mono_wav(44100, {-16384})},
  };
  auto set = decode_sample_set(files, 44100);
  ASSERT_TRUE(set) << set.error();
  // The empty sample takes no index, which makes audio/b number 1 and not 2. The second audio/a
  // keeps index 0 and only swaps the data.
  EXPECT_EQ(set->indices, (SampleIndexTable{{"audio/a", 0}, {"audio/b", 1}}));
  // 16-bit samples are divided by 32768, so -16384 becomes -0.5. The 22050 Hz file is brought to
  // 44100 Hz, which turns its one frame into two.
  EXPECT_EQ(set->table, (SampleTable{{-0.5f}, {0.5f, 0.5f}}));
  // One broken file fails the whole set, even though the files before it decode.
  files.push_back({"audio/bad", "R/bad.wav", Bytes{1, 2, 3}});
  EXPECT_EQ(decode_sample_set(files, 44100).error(),
            "failed to decode audio sample R/bad.wav: expected RIFF/WAVE data");
}

TEST_F(AudioStart, BuiltInBundleStartsWithEighteenSamples) {
  auto output = start_audio(assets::embedded_release_bundle_source());
  ASSERT_TRUE(output.is_enabled()) << output.disabled_reason();
  EXPECT_EQ(output.summary(), "audio enabled");
  const auto& audio = *output.enabled_state();
  EXPECT_EQ(audio.sample_indices.size(), 18u);
  ASSERT_EQ(audio.impact_variants.size(), 8u);
  EXPECT_EQ(audio.impact_variants.front(), "audio/impact_variant_a");
  EXPECT_EQ(audio.impact_variants.back(), "audio/impact_variant_h");
  // SDL gives 0 when no device could be opened, so a nonzero id shows that one is open.
  EXPECT_NE(audio.device.id(), 0u);
}

TEST_F(AudioStart, FailuresGiveADisabledOutput) {
  FakeBundle broken;
  broken.add_full_set();
  // Has to follow add_full_set, which would otherwise write valid bytes over it. The manifest
  // entry stays, so the set is complete and only decoding fails.
  broken.add_file("assets/audio/wheel_squeak.wav", Bytes{'R', 'I', 'F', 'F'});
  auto output = start_audio(broken.source());
  EXPECT_FALSE(output.is_enabled());
  EXPECT_EQ(output.summary(),
            "audio disabled: failed to decode audio sample <embedded-release-bundle>/assets/audio/wheel_squeak.wav: "
            "expected RIFF/WAVE data");

  FakeBundle missing;
  missing.add_full_set({"audio/crash_fatal_primary"});
  EXPECT_EQ(start_audio(missing.source()).summary(),
            "audio disabled: audio bundle is missing required sample asset audio/crash_fatal_primary");
}

TEST_F(AudioStart, DroppingThePlayingOutputClosesTheDeviceFirst) {
  for (int round = 0; round < 3; ++round) {
    // The optional lets the output be destroyed at a chosen point inside the round, where the time
    // can be taken. Repeating the round also shows that the device can be opened again after a
    // close.
    auto output = std::make_optional(start_audio(assets::embedded_release_bundle_source()));
    ASSERT_TRUE(output->is_enabled()) << output->disabled_reason();
    // Refers to state held by the output, so it must not be used after the reset below.
    auto& audio = *output->enabled_state();
    for (std::uint8_t slot = 0; slot < 5; ++slot) {
      // Each slot gives a different voice key, so the five loops are separate voices and none
      // replaces another.
      send_audio_command(audio, StartLoop{sample_index_of(audio, "audio/engine_loop_primary"), 0.5f, 0, 0,
                                          VoiceKey::remote_engine(slot)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the callback runs meanwhile
    const auto before = std::chrono::steady_clock::now();
    output.reset();  // closes the device, then frees the mixer state
    // Two seconds is far longer than the 30 ms of playing, so an ordinary close stays well below
    // it and a stalled one does not.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace tavu::audio
