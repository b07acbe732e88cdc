// A small, correct content bundle the validation tests write into a temp
// folder and then break one piece at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/crypto.h"
#include "tests/assets/bundle_fixture.h"

namespace tavu::assets::testing {

// One file of an asset, both as the manifest declares it and as it is written to disk. The two can
// be made to disagree.
struct SmallFile {
  std::string role;
  std::string path;
  std::string format;
  std::string content;  // written at `path` unless `written` is false
  // Computed once, when the object is built, from the content member declared above it. Later
  // edits of content leave it stale. Resetting it drops the key from the manifest.
  std::optional<std::string> sha256 = support::sha256_hex(content);
  // When false, the manifest still lists the file but nothing is put on disk.
  bool written = true;
};

// An asset with its files. The status and notes come last with defaults, so the usual case needs
// only the first four values.
struct SmallAsset {
  std::string asset_id;
  std::string category;
  std::string kind;
  std::vector<SmallFile> files;
  std::string status = "ready";
  std::optional<std::string> notes = std::nullopt;
};

// Everything is a plain member, so a test can copy the bundle, change one value and write it out.
// The JSON is built only when asked for.
struct SmallBundle {
  std::vector<std::string> notes = {"generated for tests"};
  std::string bundle_id = "test_bundle";
  std::vector<SmallAsset> assets = {
      {"world/terrain",
       "world",
       "raw_binary",
       {{"height_samples", "assets/world/terrain.bin", "bin", "terrain bytes"}}},
      {"ui/glyphs",
       "ui",
       "bitmap_font",
       {{"glyph_sheet", "assets/ui/glyphs.png", "png", "glyph pixels"},
        {"metrics_json", "assets/ui/glyphs.json", "json", "{}"}}},
      {"audio/engine", "audio", "audio_sample", {{"sample", "assets/audio/engine.wav", "wav", "engine samples"}}},
  };
  // The profile lists are kept apart from assets. Removing or renaming an asset leaves its id here
  // until the test changes it too.
  std::vector<std::string> ui_ids = {"ui/glyphs"};
  std::vector<std::string> world_ids = {"world/terrain"};
  std::vector<std::string> audio_ids = {"audio/engine"};
  // The one aircraft binding a test can redirect without editing the JSON.
  std::string mesh_near = "world/terrain";

  // Builds a new document from the current members on each call, so a caller may edit the result
  // without touching the bundle.
  nlohmann::ordered_json manifest() const {
    nlohmann::ordered_json assets_json = nlohmann::ordered_json::array();
    for (const auto& a : assets) {
      nlohmann::ordered_json files = nlohmann::ordered_json::array();
      for (const auto& f : a.files) {
        nlohmann::ordered_json file = {{"role", f.role}, {"path", f.path}, {"format", f.format}};
        // An absent digest leaves the key out altogether instead of writing null; notes below work
        // the same way.
        if (f.sha256) file["sha256"] = *f.sha256;
        files.push_back(file);
      }
      nlohmann::ordered_json asset = {
          {"asset_id", a.asset_id}, {"category", a.category}, {"kind", a.kind}, {"status", a.status}, {"files", files}};
      if (a.notes) asset["notes"] = *a.notes;
      assets_json.push_back(asset);
    }
    // Every key but mesh_near is bound to ui/glyphs, so a bundle without that asset has six
    // dangling bindings. Wrapping the literal in std::string compares the text, not the pointers.
    auto binding = [&](const char* key) {
      return key == std::string("mesh_near") ? mesh_near : std::string("ui/glyphs");
    };
    nlohmann::ordered_json bindings = nlohmann::ordered_json::object();
    for (const char* key : {"mesh_near", "mesh_mid", "mesh_shadow", "view_overlay_forward", "view_overlay_left",
                            "view_overlay_right", "view_overlay_rear_down"}) {
      bindings[key] = binding(key);
    }
    // In the profiles the extra pair of braces makes each value an array holding one object.
    return {
        {"schema_version", "runtime_asset_bundle_manifest_v1"},
        {"bundle_id", bundle_id},
        {"bundle_version", "v1"},
        {"generated_at_utc", "2026-01-02T03:04:05Z"},
        {"asset_root", "assets"},
        {"notes", notes},
        {"assets", assets_json},
        {"profiles",
         {{"aircraft", {{{"aircraft_id", "aircraft/test"}, {"bindings", bindings}}}},
          {"ui", {{{"profile_id", "ui/main"}, {"asset_ids", ui_ids}}}},
          {"world", {{{"profile_id", "world/canonical"}, {"asset_ids", world_ids}}}},
          {"audio", {{{"profile_id", "audio/main"}, {"asset_ids", audio_ids}}}}}},
    };
  }

  // Writes every file marked `written` and the manifest (or `manifest_text`
  // when given) into the temp folder.
  void write(const TempBundle& into, std::optional<std::string> manifest_text = std::nullopt) const {
    for (const auto& a : assets) {
      for (const auto& f : a.files) {
        if (f.written) into.write(f.path, f.content);
      }
    }
    // The given text is written as it stands, so it can be malformed JSON or an edited manifest.
    into.write("manifest.json", manifest_text ? *manifest_text : manifest().dump(2));
  }
};

}  // namespace tavu::assets::testing
