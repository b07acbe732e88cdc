/*
 * Turns an asset bundle into the mixer's sample table in two stages. Collecting reads the
 * manifest, picks the sample assets, loads one WAV file for each and checks the required ids;
 * decoding then converts those bytes to mono at the device rate and gives each id its table index.
 * The stages share no state beyond the list of loaded files, whose order decides the indices. The
 * first error ends either stage without a partial result, and both public stages flatten it to
 * text through message().
 */
#include "client/audio/sample_set.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "client/audio/wav_decoder.h"
#include "support/try.h"

namespace tavu::audio {

std::string AudioLoadError::message() const {
  switch (kind) {
    case Kind::Bundle: return subject;
    case Kind::ProfileAssetMissing: return fmt::format("audio profile references missing asset {}", subject);
    case Kind::NoWavFile: return fmt::format("audio asset {} is missing a wav sample file", subject);
    case Kind::RequiredSampleMissing: return fmt::format("audio bundle is missing required sample asset {}", subject);
    case Kind::InvalidPath: return fmt::format("audio asset path {} is invalid: {}", subject, detail);
    case Kind::Decode: return fmt::format("failed to decode audio sample {}: {}", subject, detail);
  }
  // Reached only if kind holds a value outside the enumerators.
  return subject;
}

// The returned pointer refers into asset.files, so it is valid only while the asset lives and that
// list is unchanged.
const assets::AssetFileEntry* choose_wav_file(const assets::AssetEntry& asset) {
  const assets::AssetFileEntry* first_wav = nullptr;
  for (const auto& file : asset.files) {
    if (file.format != "wav") continue;
    if (file.role == "primary_wav" || file.role == "sample") return &file;
    if (first_wav == nullptr) first_wav = &file;
  }
  return first_wav;
}

std::expected<std::string, AudioLoadError> resolve_audio_bundle_path(const std::string& root, std::string_view path) {
  const auto invalid = [&](const char* why) {
    return std::unexpected(AudioLoadError{AudioLoadError::Kind::InvalidPath, std::string(path), why});
  };
  // Both separators, as the bundle reader treats them.
  const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  // A drive prefix is refused even without a separator after it, so "c:x.wav" counts as absolute.
  const bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (rooted || drive) return invalid("absolute paths are not allowed");
  std::vector<std::string_view> pushed;
  std::size_t start = 0;
  // The bound includes size() so that the last component is handled: its end is size(), which
  // moves start to size() + 1 and ends the loop. With "a/./x/../y.wav", x is pushed and popped
  // again, leaving a and y.wav. An empty path yields the root unchanged.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Depth is checked at each step, so "a/../../b" fails at the second ".." although a name
      // follows.
      if (pushed.empty()) return invalid("path escapes bundle root");
      pushed.pop_back();
      continue;
    }
    pushed.push_back(part);
  }
  std::string joined = root;
  for (const auto part : pushed) {
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return joined;
}

namespace {

std::expected<LoadedSampleFile, AudioLoadError> load_one(const assets::AssetBundleSource& source,
                                                         const assets::AssetEntry& asset) {
  const auto* file = choose_wav_file(asset);
  if (file == nullptr) return std::unexpected(AudioLoadError{AudioLoadError::Kind::NoWavFile, asset.asset_id, {}});
  // The path is checked before the read, so a refused one never reaches the reader. The joined
  // form goes into messages; the reader gets the manifest's own path.
  auto joined = resolve_audio_bundle_path(source.root.string(), file->path);
  if (!joined) return support::forward_error(joined);
  auto bytes = assets::read_bundle_asset_bytes(source, file->path);
  // A failed read is also reported as Decode, with the reader's error as the detail.
  if (!bytes) return std::unexpected(AudioLoadError{AudioLoadError::Kind::Decode, *joined, bytes.error()});
  return LoadedSampleFile{asset.asset_id, std::move(*joined), std::move(*bytes)};
}

}  // namespace

std::expected<std::vector<LoadedSampleFile>, AudioLoadError> load_audio_sample_files(
    const assets::AssetBundleSource& source, const assets::AssetBundleManifest& manifest) {
  std::vector<LoadedSampleFile> loaded;
  const auto& audio_profiles = manifest.profiles.audio;
  if (!audio_profiles.empty() && !audio_profiles.front().asset_ids.empty()) {
    std::unordered_set<std::string_view> seen;
    for (const auto& id : audio_profiles.front().asset_ids) {
      // An id listed twice is loaded once, at its first place.
      if (!seen.insert(id).second) continue;
      const auto* asset = assets::find_asset(manifest.assets, id);
      // Existence is tested before kind: a listed id of any kind must be in the manifest, while
      // one that is no sample is then skipped.
      if (asset == nullptr) return std::unexpected(AudioLoadError{AudioLoadError::Kind::ProfileAssetMissing, id, {}});
      if (asset->kind != "audio_sample") continue;
      auto file = load_one(source, *asset);
      if (!file) return support::forward_error(file);
      loaded.push_back(std::move(*file));
    }
    // Returned even when empty: a profile that lists only other kinds does not fall back to the
    // full scan below.
    return loaded;
  }
  for (const auto& asset : manifest.assets) {
    if (asset.kind != "audio_sample") continue;
    auto file = load_one(source, asset);
    if (!file) return support::forward_error(file);
    loaded.push_back(std::move(*file));
  }
  return loaded;
}

std::expected<std::vector<LoadedSampleFile>, std::string> collect_audio_samples(
    const assets::AssetBundleSource& source) {
  auto manifest = assets::load_bundle_manifest(source);
  if (!manifest) return std::unexpected(manifest.error().display());
  auto files = load_audio_sample_files(source, *manifest);
  if (!files) return std::unexpected(files.error().message());
  if (files->empty()) return std::unexpected("no audio samples in bundle");
  // These views point into the loaded files, so the list may be moved out only after the last
  // lookup.
  std::set<std::string_view> ids;
  for (const auto& f : *files) ids.insert(f.asset_id);
  for (const auto required : kRequiredSamples) {
    if (!ids.contains(required)) {
      return std::unexpected(
          AudioLoadError{AudioLoadError::Kind::RequiredSampleMissing, std::string(required), {}}.message());
    }
  }
  return std::move(*files);
}

std::vector<std::string> collect_impact_variants(const std::vector<LoadedSampleFile>& files) {
  std::set<std::string> variants;
  for (const auto& f : files) {
    if (f.asset_id.starts_with(kImpactVariantPrefix)) variants.insert(f.asset_id);
  }
  if (variants.empty()) return {"audio/impact_variant_a"};
  return {variants.begin(), variants.end()};
}

std::expected<DecodedSampleSet, std::string> decode_sample_set(const std::vector<LoadedSampleFile>& files,
                                                               std::uint32_t device_rate) {
  DecodedSampleSet set;
  for (const auto& file : files) {
    auto decoded = decode_wav_mono(file.bytes);
    if (!decoded)
      return std::unexpected(AudioLoadError{AudioLoadError::Kind::Decode, file.path, decoded.error()}.message());
    auto samples = resample_mono(decoded->mono, decoded->sample_rate, device_rate);
    // Skipped before an index is taken, so the table gets no gap and an earlier file of the same
    // id keeps its samples.
    if (samples.empty()) continue;
    // The new index is the table's size before the push, which keeps indices and table in step.
    // For ids A, B, A, the first two get 0 and 1, and the third overwrites entry 0, leaving two
    // entries.
    const auto [it, inserted] = set.indices.try_emplace(file.asset_id, static_cast<SampleIndex>(set.table.size()));
    if (inserted) {
      set.table.push_back(std::move(samples));
    } else {
      set.table[it->second] = std::move(samples);
    }
  }
  return set;
}

}  // namespace tavu::audio
