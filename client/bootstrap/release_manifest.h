/*
 * Holds the plain records of a release manifest and, for each, a constexpr descriptor that ties
 * JSON keys to struct members. The JSON reader walks the descriptors from the outermost record
 * inwards and fills the nested structs; the release check then reads the members directly. A
 * successful read shows only that the keys and types fit, so code that takes a manifest from the
 * reader has to run the release rules before relying on its values. Adding a field means changing
 * both the struct and its descriptor.
 */
#pragma once
// The official release manifest as written: snake_case keys, unknown keys
// refused in every record, every record also readable as an array of its
// values, `platforms` a map that keeps the last of a repeated key, and
// free-form values kept whole. Judging the values is the work of the release
// check (release_check.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/value.h"

namespace tavu::bootstrap {

namespace json = tavu::json;

// The release check wants a non-blank id and version and two digests of 64 lowercase hex
// characters. It tests the form of the digests only; no file is hashed there.
struct AssetBundle {
  std::string bundle_id;
  std::string bundle_version;
  std::string manifest_sha256;
  std::string bundle_sha256;
  std::optional<std::string> clean_gate_status;  // carried, never examined
  std::optional<std::string> clean_gate_issue;   // carried, never examined
  bool operator==(const AssetBundle&) const = default;
};

// Names the GitHub release behind the manifest. The release check ties it to the rest of the
// document: the tag has to equal the manifest's version, and the repository has to be the one
// built into the client.
struct ReleaseAuthority {
  std::string kind;
  std::string repository;
  std::string tag;
  std::string url;
  std::string visibility;
  bool operator==(const ReleaseAuthority&) const = default;
};

// One downloadable installer. The platform repeats the key it is stored under in the manifest's
// map, and validate_platform_artifact refuses an entry where the two differ. The URL has to end
// with the artefact name.
struct PlatformArtifact {
  std::string platform;
  std::string artifact_name;
  std::string artifact_type;
  std::string url;
  std::string sha256;
  // Zero is both the starting value and a refused size, so an artefact built in code without a
  // size fails validation.
  std::uint64_t size_bytes = 0;
  std::string signing_status;
  bool operator==(const PlatformArtifact&) const = default;
};

struct UpdateGate {
  // Starts as false, which the release check refuses; a manifest built in code has to set it.
  bool required_before_login = false;
  std::string client_below_required_behavior;
  std::string server_below_required_behavior;
  bool operator==(const UpdateGate&) const = default;
};

// Client versions stay text here and are parsed during the release check. For both the client and
// the protocol, the minimum may equal the required version but not exceed it: minimum 3 with
// required 3 passes, minimum 4 with required 3 does not.
struct Compatibility {
  std::string required_client_version;
  std::string minimum_client_version;
  std::uint16_t required_protocol_version = 0;
  std::uint16_t minimum_protocol_version = 0;
  UpdateGate update_gate;
  bool operator==(const Compatibility&) const = default;
};

// The release check wants a summary that is not blank, a notes address on the project's website,
// one fixed policy word and at least one entry.
struct ReleaseNotes {
  std::string summary;
  std::string notes_url;
  std::string safe_input_policy;
  std::vector<json::Value> entries;  // free-form, in document order
  bool operator==(const ReleaseNotes&) const = default;
};

// The whole document. Apart from the two free-form values, whose contents are left alone, its
// parts are judged together, since several rules compare one record with another, such as the
// version with the required client version.
struct OfficialReleaseManifest {
  std::string schema_version;
  std::string version;
  std::string channel;
  ReleaseAuthority release_authority;
  std::string commit_sha;
  std::string build_timestamp_utc;
  Compatibility compatibility;
  json::Value server;  // free-form
  AssetBundle asset_bundle;
  std::string checksums_url;
  // The key order also decides which broken artefact is reported: with faults in both, "macos" is
  // named before "windows".
  std::map<std::string, PlatformArtifact> platforms;  // ascending key order, each key once
  ReleaseNotes release_notes;
  json::Value rollback;  // free-form
  bool operator==(const OfficialReleaseManifest&) const = default;
};

// The return type is deduced, so a descriptor has to be defined before anything uses it; that is
// why the bodies sit in the header, with nested records ahead of those that contain them. Being
// constexpr, they are implicitly inline and can be included in several source files.
constexpr auto json_descriptor(json::For<AssetBundle>) {
  using R = AssetBundle;
  // The two clean gate keys may be absent, and their members are optional to match. The other keys
  // have to be present for the read to succeed.
  return json::record<R>("AssetBundle", json::required("bundle_id", &R::bundle_id),
                         json::required("bundle_version", &R::bundle_version),
                         json::required("manifest_sha256", &R::manifest_sha256),
                         json::required("bundle_sha256", &R::bundle_sha256),
                         json::optional("clean_gate_status", &R::clean_gate_status),
                         json::optional("clean_gate_issue", &R::clean_gate_issue))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<ReleaseAuthority>) {
  using R = ReleaseAuthority;
  // The entries follow the order of the struct's members. Keep it so, since the array form of a
  // record has positions in place of keys.
  return json::record<R>("ReleaseAuthority", json::required("kind", &R::kind),
                         json::required("repository", &R::repository), json::required("tag", &R::tag),
                         json::required("url", &R::url), json::required("visibility", &R::visibility))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<PlatformArtifact>) {
  using R = PlatformArtifact;
  // A missing size_bytes ends the read as a parse failure, whereas a written 0 is read and then
  // refused by the artefact rules as a validation failure.
  return json::record<R>("PlatformArtifact", json::required("platform", &R::platform),
                         json::required("artifact_name", &R::artifact_name),
                         json::required("artifact_type", &R::artifact_type), json::required("url", &R::url),
                         json::required("sha256", &R::sha256), json::required("size_bytes", &R::size_bytes),
                         json::required("signing_status", &R::signing_status))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<UpdateGate>) {
  using R = UpdateGate;
  return json::record<R>("UpdateGate", json::required("required_before_login", &R::required_before_login),
                         json::required("client_below_required_behavior", &R::client_below_required_behavior),
                         json::required("server_below_required_behavior", &R::server_below_required_behavior))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<Compatibility>) {
  using R = Compatibility;
  // The update_gate entry is itself a record, read through the UpdateGate descriptor above, so an
  // unknown key inside it also ends the read.
  return json::record<R>("Compatibility", json::required("required_client_version", &R::required_client_version),
                         json::required("minimum_client_version", &R::minimum_client_version),
                         json::required("required_protocol_version", &R::required_protocol_version),
                         json::required("minimum_protocol_version", &R::minimum_protocol_version),
                         json::required("update_gate", &R::update_gate))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<ReleaseNotes>) {
  using R = ReleaseNotes;
  // Required means here that the entries key has to be present; that the list is not empty is a
  // rule of the release check.
  return json::record<R>(
             "ReleaseNotes", json::required("summary", &R::summary), json::required("notes_url", &R::notes_url),
             json::required("safe_input_policy", &R::safe_input_policy), json::required("entries", &R::entries))
      .refuse_unknown_keys();
}

constexpr auto json_descriptor(json::For<OfficialReleaseManifest>) {
  using R = OfficialReleaseManifest;
  // Because unknown keys are refused, a key added to the published manifest makes clients without
  // it in their descriptor fail at the read, before any update decision. Extend the descriptor in
  // released clients before the manifest starts to carry the key.
  return json::record<R>("OfficialReleaseManifest", json::required("schema_version", &R::schema_version),
                         json::required("version", &R::version), json::required("channel", &R::channel),
                         json::required("release_authority", &R::release_authority),
                         json::required("commit_sha", &R::commit_sha),
                         json::required("build_timestamp_utc", &R::build_timestamp_utc),
                         json::required("compatibility", &R::compatibility), json::required("server", &R::server),
                         json::required("asset_bundle", &R::asset_bundle),
                         json::required("checksums_url", &R::checksums_url), json::required("platforms", &R::platforms),
                         json::required("release_notes", &R::release_notes), json::required("rollback", &R::rollback))
      .refuse_unknown_keys();
}

// Each line has a TAVU_DEFINE_READERS partner in release_manifest.cpp with the same type and name;
// a record added here needs its line there too.
TAVU_DECLARE_READERS(AssetBundle, asset_bundle)
TAVU_DECLARE_READERS(ReleaseAuthority, release_authority)
TAVU_DECLARE_READERS(PlatformArtifact, platform_artifact)
TAVU_DECLARE_READERS(UpdateGate, update_gate)
TAVU_DECLARE_READERS(Compatibility, compatibility)
TAVU_DECLARE_READERS(ReleaseNotes, release_notes)
TAVU_DECLARE_READERS(OfficialReleaseManifest, official_release_manifest)

// One document: one JSON value, then only white space; 127 levels of nesting
// at most, free-form values included. The error is the reader's, with its place.
json::Result<OfficialReleaseManifest> read_official_release_manifest(std::string_view body);

}  // namespace tavu::bootstrap
