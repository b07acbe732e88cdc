#pragma once
// The release check: get the official release manifest (release host or a
// local file), read it, hold it to the release rules in a fixed order, then
// decide whether this client must be updated. The first failure ends it;
// nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "client/bootstrap/metadata_source.h"
#include "client/bootstrap/release_manifest.h"
#include "client/bootstrap/update_status.h"

namespace tavu::support {
struct HttpTestHooks;
}

namespace tavu::bootstrap {

inline constexpr std::string_view kReleaseManifestSchema = "official_release_manifest_v1";
// Streaming stops past this many body bytes: one small document per start.
inline constexpr std::size_t kReleaseManifestBodyLimit = 10u << 20;

struct ReleaseMetadataError {
  enum class Kind : std::uint8_t { Fetch, Parse, Validation };
  Kind kind = Kind::Validation;
  std::string source;  // Fetch: the source as shown
  std::string detail;  // Fetch: the inner error; Parse: the reader's message; Validation: the rule's message
  // Validation only: no artefact can serve this platform (missing entry or
  // no supported platform), which the update screen shows as such.
  bool no_installer = false;

  static ReleaseMetadataError fetch(std::string source, std::string detail) {
    return {Kind::Fetch, std::move(source), std::move(detail), false};
  }
  static ReleaseMetadataError parse(std::string detail) { return {Kind::Parse, {}, std::move(detail), false}; }
  static ReleaseMetadataError validation(std::string message, bool no_installer = false) {
    return {Kind::Validation, {}, std::move(message), no_installer};
  }
  // "release metadata fetch failed from {}: {}", "release metadata parse
  // failed: {}" or "release metadata validation failed: {}".
  std::string display() const;
  bool operator==(const ReleaseMetadataError&) const = default;
};

// The event line of a failed release check, with the whole reason, which the
// update window's one detail line may show cut:
// "release_metadata_status=failed detail={}" with the display text.
std::string release_check_failure_line(const ReleaseMetadataError& error);

// "https://" + release host + "/"; "https://" + website host + "/"; the
// GitHub release-tag page prefix of the project's repository.
std::string release_host_prefix();
std::string website_prefix();
std::string release_tag_prefix();

// Begins with the release-host prefix and holds no "@", "token=" or "signature=".
bool is_release_host_url(std::string_view url);
// Exactly 64 characters of 0-9 and a-f.
bool is_lowercase_sha256_hex(std::string_view text);
// The first broken artefact rule's message, for the entry under `key`.
std::expected<void, std::string> validate_platform_artifact(std::string_view key, const PlatformArtifact& artifact);

// The rules from the schema on, then the decision, on a manifest already read.
std::expected<UpdateStatus, ReleaseMetadataError> check_release_manifest(const OfficialReleaseManifest& manifest,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol,
                                                                         std::string_view platform);

// Source rule, fetch (5-second limit, no redirects, 10 MiB cap), read, rules,
// decision. Blocks the calling thread. `hooks` only from tests.
std::expected<UpdateStatus, ReleaseMetadataError> fetch_release_manifest(const MetadataSource& source,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol,
                                                                         std::string_view platform,
                                                                         const support::HttpTestHooks* hooks = nullptr);

}  // namespace tavu::bootstrap
