/*
 * Builds a small asset bundle for the audio tests without touching the disk. The add methods and
 * set_profile collect assets, bytes and an optional profile, and source() turns them into a
 * manifest and a file table. Manifest entries and file bytes are stored apart, so a test can list
 * a file that has no bytes or replace the bytes of a listed one. Changes have to be made before
 * source() is called, since the manifest is written there.
 */
#pragma once
// A content bundle held in memory: a manifest of sample assets and their WAV
// files, served through a built-in file table.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"
#include "client/audio/sample_set.h"
#include "tests/audio/wav_fixture.h"

namespace tavu::audio::testing {

struct FakeFile {
  std::string role = "sample";
  std::string path;
  std::string format = "wav";
};

struct FakeAsset {
  std::string asset_id;
  std::string kind = "audio_sample";
  std::vector<FakeFile> files;
};

class FakeBundle {
 public:
  // A sample asset with one "sample" file at assets/<id>.wav holding `wav`.
  void add_sample(const std::string& id, Bytes wav) {
    const std::string path = "assets/" + id + ".wav";
    assets_.push_back({id, "audio_sample", {{"sample", path, "wav"}}});
    files_[path] = std::move(wav);
  }
  // Adds only the manifest entry; the files it names have no bytes until add_file supplies them.
  void add_asset(FakeAsset asset) { assets_.push_back(std::move(asset)); }
  // Replaces the bytes already stored at that path and leaves the manifest alone, so a valid
  // sample can be damaged after it was added.
  void add_file(const std::string& path, Bytes bytes) { files_[path] = std::move(bytes); }
  // An empty list still writes a profile, which is a different case from never calling this.
  void set_profile(std::vector<std::string> ids) { profile_ = std::move(ids); }

  // Every required sample and the eight impact variants, as short mono files.
  void add_full_set(std::initializer_list<std::string_view> except = {}) {
    std::vector<std::string> ids(kRequiredSamples.begin(), kRequiredSamples.end());
    // Starts at b because variant a is expected among the required samples.
    for (char c = 'b'; c <= 'h'; ++c) ids.push_back(std::string(kImpactVariantPrefix) + c);
    for (const auto& id : ids) {
      if (std::find(except.begin(), except.end(), id) != except.end()) continue;
      add_sample(id, mono_wav(22050, {100, 200, 300}));
    }
  }

  assets::AssetBundleSource source() {
    nlohmann::ordered_json assets = nlohmann::ordered_json::array();
    for (const auto& a : assets_) {
      nlohmann::ordered_json files = nlohmann::ordered_json::array();
      for (const auto& f : a.files) files.push_back({{"role", f.role}, {"path", f.path}, {"format", f.format}});
      assets.push_back(
          {{"asset_id", a.asset_id}, {"category", "audio"}, {"kind", a.kind}, {"status", "ready"}, {"files", files}});
    }
    // Written anew on each call and stored under manifest.json, replacing the text of an earlier
    // call. Assets keep the order in which they were added.
    nlohmann::ordered_json manifest = {{"schema_version", "1"},  {"bundle_id", "fake"},
                                       {"bundle_version", "1"},  {"generated_at_utc", "2026-01-01T00:00:00Z"},
                                       {"asset_root", "assets"}, {"assets", assets}};
    // The extra brace pair makes the value of audio an array holding one profile object rather
    // than the object itself.
    if (profile_) manifest["profiles"] = {{"audio", {{{"profile_id", "audio/mix"}, {"asset_ids", *profile_}}}}};
    const std::string text = manifest.dump();
    files_["manifest.json"] = Bytes(text.begin(), text.end());
    table_.clear();
    for (const auto& [path, bytes] : files_) table_.push_back({path, bytes});  // the map keeps byte order
    return assets::embedded_bundle_source(table_);
  }

 private:
  std::vector<FakeAsset> assets_;
  std::optional<std::vector<std::string>> profile_;
  std::map<std::string, Bytes> files_;
  std::vector<assets::EmbeddedBundleFile> table_;
};

}  // namespace tavu::audio::testing
