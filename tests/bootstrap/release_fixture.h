#pragma once
// A valid release manifest for "0.3.2", protocol 10, "windows" (a windows zip
// and a macos dmg), as a record and as one line of text, its addresses built
// from the build constants.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "client/bootstrap/release_check.h"
#include "client/bootstrap/release_manifest.h"
#include "support/build_constants.h"
#include "support/json/value.h"

namespace tavu::bootstrap::testing {

inline constexpr std::string_view kCommit = "0123456789abcdef0123456789abcdef01234567";
inline constexpr std::string_view kSha = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr std::string_view kBundleSha = "0000000000000000000000000000000000000000000000000000000000000001";

inline PlatformArtifact valid_artifact(std::string_view platform) {
  const bool windows = platform == "windows";
  PlatformArtifact a;
  a.platform = std::string(platform);
  a.artifact_name = windows ? "Tavu-0.3.2-windows.zip" : "Tavu-0.3.2.dmg";
  a.artifact_type = windows ? "zip" : "dmg";
  a.url = release_host_prefix() + "0.3.2/" + a.artifact_name;
  a.sha256 = std::string(kSha);
  a.size_bytes = 1048576;
  a.signing_status = windows ? "signed" : "notarized";
  return a;
}

inline OfficialReleaseManifest valid_manifest() {
  OfficialReleaseManifest m;
  m.schema_version = "official_release_manifest_v1";
  m.version = "0.3.2";
  m.channel = "public";
  m.release_authority = {"github_release", std::string(support::kGithubRepository), "0.3.2",
                         release_tag_prefix() + "0.3.2", "private"};
  m.commit_sha = std::string(kCommit);
  m.build_timestamp_utc = "2026-12-01T10:00:00Z";
  m.compatibility = {"0.3.2", "0.3.0", 10, 9, {true, "force_update", "reject_join"}};
  m.server = json::Value::object({{"region", json::Value::string("eu")}});
  m.asset_bundle = {"tavu-builtin", "2026.12", std::string(kSha), std::string(kBundleSha), std::nullopt, std::nullopt};
  m.checksums_url = release_host_prefix() + "0.3.2/SHA256SUMS";
  m.platforms["macos"] = valid_artifact("macos");
  m.platforms["windows"] = valid_artifact("windows");
  m.release_notes = {"Gate fixes",
                     website_prefix() + "releases/0.3.2",
                     "public_final_output_only",
                     {json::Value::string("Faster gate")}};
  m.rollback = json::Value::object({});
  return m;
}

inline std::string artifact_text(const PlatformArtifact& a) {
  return fmt::format(
      R"({{"platform":"{}","artifact_name":"{}","artifact_type":"{}","url":"{}","sha256":"{}","size_bytes":{},)"
      R"("signing_status":"{}"}})",
      a.platform, a.artifact_name, a.artifact_type, a.url, a.sha256, a.size_bytes, a.signing_status);
}

// The text of valid_manifest(), keys in declaration order, on one line.
inline std::string valid_manifest_text() {
  const auto m = valid_manifest();
  const auto& a = m.release_authority;
  return fmt::format(
      R"({{"schema_version":"official_release_manifest_v1","version":"0.3.2","channel":"public",)"
      R"("release_authority":{{"kind":"github_release","repository":"{}","tag":"0.3.2","url":"{}","visibility":"private"}},)"
      R"("commit_sha":"{}","build_timestamp_utc":"2026-12-01T10:00:00Z",)"
      R"("compatibility":{{"required_client_version":"0.3.2","minimum_client_version":"0.3.0",)"
      R"("required_protocol_version":10,"minimum_protocol_version":9,"update_gate":{{"required_before_login":true,)"
      R"("client_below_required_behavior":"force_update","server_below_required_behavior":"reject_join"}}}},)"
      R"("server":{{"region":"eu"}},"asset_bundle":{{"bundle_id":"tavu-builtin","bundle_version":"2026.12",)"
      R"("manifest_sha256":"{}","bundle_sha256":"{}"}},"checksums_url":"{}",)"
      R"("platforms":{{"macos":{},"windows":{}}},)"
      R"("release_notes":{{"summary":"Gate fixes","notes_url":"{}","safe_input_policy":"public_final_output_only",)"
      R"("entries":["Faster gate"]}},"rollback":{{}}}})",
      a.repository, a.url, kCommit, kSha, kBundleSha, m.checksums_url, artifact_text(m.platforms.at("macos")),
      artifact_text(m.platforms.at("windows")), m.release_notes.notes_url);
}

// `text` with its first `from` replaced by `to`.
inline std::string with(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace tavu::bootstrap::testing
