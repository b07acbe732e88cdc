// Which sound samples a bundle provides: the choice from the manifest, the
// file of each sample asset, the bundle path check, the required set, the
// impact variants, and decoding the chosen files into the mixer's table.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "client/audio/audio_output.h"
#include "client/audio/mixer.h"

namespace tavu::audio {

// Every sample a cue or engine sound names directly, in the order checked.
inline constexpr std::array<std::string_view, 11> kRequiredSamples = {
    "audio/engine_loop_primary", "audio/engine_start_followthrough",
    "audio/gun_fire_primary",    "audio/gun_fire_empty",
    "audio/bomb_load_clunk",     "audio/bomb_drop",
    "audio/bomb_explosion",      "audio/collision_heavy_main",
    "audio/impact_variant_a",    "audio/crash_fatal_primary",
    "audio/wheel_squeak"};

inline constexpr std::string_view kImpactVariantPrefix = "audio/impact_variant_";

struct AudioLoadError {
  enum class Kind : std::uint8_t { Bundle, ProfileAssetMissing, NoWavFile, RequiredSampleMissing, InvalidPath, Decode };
  Kind kind = Kind::Bundle;
  std::string subject;  // the asset id or the path; the bundle's text for Bundle
  std::string detail;   // InvalidPath and Decode only
  std::string message() const;
};

// One sample asset's WAV bytes as read from the bundle.
struct LoadedSampleFile {
  std::string asset_id;
  std::string path;  // the bundle root joined with the file's path; for messages
  std::vector<std::uint8_t> bytes;
};

// The asset's WAV file: the first "wav" whose role is "primary_wav" or
// "sample", else the first "wav", else none.
const assets::AssetFileEntry* choose_wav_file(const assets::AssetEntry& asset);

// Walks the relative path's components onto the bundle root; the joined path,
// or InvalidPath for an absolute path or one that climbs above the root.
std::expected<std::string, AudioLoadError> resolve_audio_bundle_path(const std::string& root, std::string_view path);

// The manifest's sample assets with their bytes, in load order: the first
// audio profile's list when it names any, else every "audio_sample" asset.
std::expected<std::vector<LoadedSampleFile>, AudioLoadError> load_audio_sample_files(
    const assets::AssetBundleSource& source, const assets::AssetBundleManifest& manifest);

// Manifest read, sample loading and the set checks; the first failure as the
// disabled reason.
std::expected<std::vector<LoadedSampleFile>, std::string> collect_audio_samples(
    const assets::AssetBundleSource& source);

// The impact variant ids among the loaded ones, sorted and distinct; the
// single "audio/impact_variant_a" when there is none.
std::vector<std::string> collect_impact_variants(const std::vector<LoadedSampleFile>& files);

struct DecodedSampleSet {
  SampleTable table;
  SampleIndexTable indices;
};

// Decodes and resamples every file to `device_rate` in load order; a file
// without frames is left out; a later file of the same id replaces an earlier
// one. The first failure as its reason text.
std::expected<DecodedSampleSet, std::string> decode_sample_set(const std::vector<LoadedSampleFile>& files,
                                                               std::uint32_t device_rate);

}  // namespace tavu::audio
