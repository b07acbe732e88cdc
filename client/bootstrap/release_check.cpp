/*
 * Turns a metadata source into an update decision or a typed error. The body comes from a file or
 * a checked release host URL, is read into a manifest, passes the manifest-wide rules and then the
 * rules for each platform entry, and only then reaches decide_release_update. The first failure
 * returns at once, and its kind tells the stage: fetching, parsing or validation. A refused source
 * URL counts as validation, since nothing was fetched. The URL prefix helpers are shared by the
 * source check, the manifest rules and the artefact rules.
 */
#include "client/bootstrap/release_check.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "support/build_constants.h"
#include "support/fs.h"
#include "support/http/http_client.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

using ReleaseError = ReleaseMetadataError;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_non_white_space(std::string_view text) { return !support::trim_unicode_white_space(text).empty(); }

// The size is compared first, so the loop sees only text of the right length. Capital A to F are
// refused, which leaves one accepted spelling for each digest.
bool is_lowercase_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<std::string, ReleaseError> read_manifest_body(const MetadataSource& source,
                                                            const support::HttpTestHooks* hooks) {
  auto body = read_metadata_body(source, kReleaseManifestBodyLimit, hooks);
  // The source goes into the error in its masked form, because display() prints it and the failure
  // line carries that text to the log.
  if (!body) return std::unexpected(ReleaseError::fetch(describe_metadata_source(source), std::move(body.error())));
  return std::move(*body);
}

// Used for URL sources only; a file path has no host to hold to the release host. Because the
// value has to end in "/manifest.json", an address with a query or fragment after that name is
// refused before any request is made.
std::expected<std::string, ReleaseError> manifest_body_from_url(const MetadataSource& source,
                                                                const support::HttpTestHooks* hooks) {
  const std::string prefix = release_host_prefix();
  // The "/" that ends the prefix may be the one of "/manifest.json".
  if (!source.value.starts_with(prefix) || !source.value.ends_with("/manifest.json")) {
    return std::unexpected(
        ReleaseError::validation(fmt::format("metadata source URL must be a {} manifest URL, got {}",
                                             support::kReleaseHost, describe_metadata_source(source))));
  }
  return read_manifest_body(source, hooks);
}

// Rules 4 and 5, in their order; the first broken one's message.
std::optional<std::string> broken_manifest_rule(const OfficialReleaseManifest& m, std::uint16_t installed_protocol) {
  // Only the first broken rule is reported, so moving a check changes which message appears for a
  // manifest that breaks several.
  const Compatibility& c = m.compatibility;
  const ReleaseAuthority& a = m.release_authority;
  if (m.schema_version != kReleaseManifestSchema) {
    return fmt::format("schema_version must be {}, got {}", kReleaseManifestSchema, m.schema_version);
  }
  if (m.channel != "public") return fmt::format("channel must be public, got {}", m.channel);
  // The manifest's version is the release on offer. If it were 1.4.0 while 1.5.0 is required,
  // updating to it would still leave the client below the requirement, so the manifest is treated
  // as stale.
  if (!assets::version_at_least(m.version, c.required_client_version)) {
    return fmt::format("stale release metadata: manifest version {} is below required client version {}", m.version,
                       c.required_client_version);
  }
  if (a.visibility != "private") return "release authority must remain private";
  if (!a.url.starts_with(release_tag_prefix())) return "release authority URL must be the private GitHub release tag";
  // The tag is compared with the version as exact text: for version "1.5.0", a tag "v1.5.0" does
  // not match.
  if (a.kind != "github_release" || a.repository != support::kGithubRepository || a.tag != m.version) {
    return "release authority must match the private TAVU GitHub release";
  }
  // 40 hex digits is the length of a full SHA-1 Git commit id; an abbreviated one is refused.
  if (!is_lowercase_hex(m.commit_sha, 40)) return "commit_sha must be 40 lowercase hex characters";
  // 20 characters is the length of YYYY-MM-DDThh:mm:ssZ. Fractional seconds make the text longer
  // and still fit.
  if (m.build_timestamp_utc.size() < 20 || !m.build_timestamp_utc.ends_with('Z')) {
    return "build_timestamp_utc must be an UTC timestamp";
  }
  // The reader keeps both values free-form, so an array or a string would get this far. Their
  // shape is settled here; their contents are not examined.
  if (m.server.kind() != json::Value::Kind::Object || m.rollback.kind() != json::Value::Kind::Object) {
    return "server and rollback metadata must be objects";
  }
  // Parsed before they are compared, since as plain text "1.10.0" would sort below "1.9.0". A
  // version that does not parse ends the check with the parser's own message.
  const auto minimum = parse_client_version(c.minimum_client_version);
  if (!minimum) return minimum.error();
  const auto required = parse_client_version(c.required_client_version);
  if (!required) return required.error();
  if (*minimum > *required) return "minimum client version cannot exceed required client version";
  if (!is_lowercase_sha256_hex(m.asset_bundle.manifest_sha256) ||
      !is_lowercase_sha256_hex(m.asset_bundle.bundle_sha256)) {
    return "asset bundle checksums must be 64 lowercase hex characters";
  }
  if (!has_non_white_space(m.asset_bundle.bundle_id) || !has_non_white_space(m.asset_bundle.bundle_version)) {
    return "asset bundle id and version must be present";
  }
  if (!is_release_host_url(m.checksums_url)) return fmt::format("checksums_url must stay on {}", support::kReleaseHost);
  // Refuses a manifest older than the running client: installed 7 with required 6 fails. Installed
  // 5 with required 6 passes, because a client that is behind is a matter for the update decision,
  // not a fault of the manifest.
  if (c.required_protocol_version < installed_protocol) {
    return fmt::format("protocol version mismatch: installed {}, required {}", installed_protocol,
                       c.required_protocol_version);
  }
  if (c.minimum_protocol_version > c.required_protocol_version) {
    return "minimum protocol version cannot exceed required protocol version";
  }
  const UpdateGate& gate = c.update_gate;
  // The gate settings are not options for this client. Each has one accepted value, and any other
  // refuses the whole manifest.
  if (!gate.required_before_login) return "update gate must be required before login";
  if (gate.client_below_required_behavior != "force_update") {
    return "client below required behavior must be force_update";
  }
  if (gate.server_below_required_behavior != "reject_join") return "server below required behavior must be reject_join";
  const ReleaseNotes& notes = m.release_notes;
  if (!notes.notes_url.starts_with(website_prefix())) {
    return fmt::format("release notes URL must stay on {}", support::kWebsiteHost);
  }
  // The entries are free-form, so only their presence is checked; a summary of nothing but white
  // space counts as missing.
  if (!has_non_white_space(notes.summary) || notes.safe_input_policy != "public_final_output_only" ||
      notes.entries.empty()) {
    return "release notes must remain public-final and nonempty";
  }
  // An empty result means that every rule held.
  return std::nullopt;
}

}  // namespace

std::string ReleaseMetadataError::display() const {
  switch (kind) {
    case ReleaseError::Kind::Fetch: return fmt::format("release metadata fetch failed from {}: {}", source, detail);
    case ReleaseError::Kind::Parse: return fmt::format("release metadata parse failed: {}", detail);
    case ReleaseError::Kind::Validation: return fmt::format("release metadata validation failed: {}", detail);
  }
  // Each enumerator returns above; this covers a kind holding some other value, where the bare
  // detail is all there is to show.
  return detail;
}

std::string release_check_failure_line(const ReleaseMetadataError& error) {
  return support::format_log_line("", {{"release_metadata_status", "failed"}, {"detail", error.display()}});
}

std::string release_host_prefix() { return fmt::format("https://{}/", support::kReleaseHost); }
std::string website_prefix() { return fmt::format("https://{}/", support::kWebsiteHost); }
std::string release_tag_prefix() {
  return fmt::format("https://{}/{}/releases/tag/", support::kGithubHost, support::kGithubRepository);
}

// The prefix fixes scheme and host; the searches then cover the rest of the address, so a link
// carrying a token or signature parameter is refused even on the right host.
bool is_release_host_url(std::string_view url) {
  return url.starts_with(release_host_prefix()) && !contains(url, "@") && !contains(url, "token=") &&
         !contains(url, "signature=");
}

bool is_lowercase_sha256_hex(std::string_view text) { return is_lowercase_hex(text, 64); }

std::expected<void, std::string> validate_platform_artifact(std::string_view key, const PlatformArtifact& a) {
  const std::string& platform = a.platform;
  // Checked first, so that the later messages, which name only the payload's platform, also point
  // at the right map entry.
  if (key != platform) {
    return std::unexpected(fmt::format("platform artifact key {} does not match payload platform {}", key, platform));
  }
  if (!is_release_host_url(a.url)) {
    return std::unexpected(fmt::format("{} artifact URL must stay on {}", platform, support::kReleaseHost));
  }
  // The host is already settled by the rule above; this finds the GitHub host name elsewhere in
  // the address, such as in a path or query.
  if (contains(a.url, support::kGithubHost)) {
    return std::unexpected(fmt::format("{} artifact URL must not expose GitHub download URLs", platform));
  }
  if (!is_lowercase_sha256_hex(a.sha256))
    return std::unexpected(fmt::format("{} artifact sha256 is invalid", platform));
  // The name has to be non-blank first, because every URL ends with the empty string and the
  // suffix test alone would pass.
  if (!has_non_white_space(a.artifact_name) || !a.url.ends_with(a.artifact_name)) {
    return std::unexpected(fmt::format("{} artifact URL must end with its artifact name", platform));
  }
  // A platform other than these two has no accepted type, so an entry for "linux" fails here and
  // takes the whole manifest with it.
  const bool type_ok = (platform == "windows" && (a.artifact_type == "zip" || a.artifact_type == "msi")) ||
                       (platform == "macos" && a.artifact_type == "dmg");
  if (!type_ok) return std::unexpected(fmt::format("{} artifact type {} is not allowed", platform, a.artifact_type));
  if (a.size_bytes == 0) return std::unexpected(fmt::format("{} artifact size must be nonzero", platform));
  if (a.signing_status != "signed" && a.signing_status != "notarized" && a.signing_status != "unsigned_staging") {
    return std::unexpected(fmt::format("{} artifact signing_status {} is not recognized", platform, a.signing_status));
  }
  return {};
}

std::expected<UpdateStatus, ReleaseMetadataError> check_release_manifest(const OfficialReleaseManifest& manifest,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol,
                                                                         std::string_view platform) {
  if (auto broken = broken_manifest_rule(manifest, installed_protocol)) {
    return std::unexpected(ReleaseError::validation(std::move(*broken)));
  }
  // Every entry, the running platform's or not, in ascending key order.
  for (const auto& [key, artifact] : manifest.platforms) {
    if (auto valid = validate_platform_artifact(key, artifact); !valid) {
      return std::unexpected(ReleaseError::validation(std::move(valid.error())));
    }
  }
  // Reached only with a manifest whose rules all held, so what fails from here on concerns this
  // client's version or platform.
  auto decision = decide_release_update(manifest, installed_version, installed_protocol, platform);
  if (!decision) {
    // Every failure kind except InvalidVersion is reported as a missing installer. A kind added to
    // ReleaseDecisionFailure is counted the same way unless this test changes.
    const bool no_installer = decision.error().kind != ReleaseDecisionFailure::Kind::InvalidVersion;
    return std::unexpected(ReleaseError::validation(std::move(decision.error().message), no_installer));
  }
  return std::move(*decision);
}

std::expected<UpdateStatus, ReleaseMetadataError> fetch_release_manifest(const MetadataSource& source,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol,
                                                                         std::string_view platform,
                                                                         const support::HttpTestHooks* hooks) {
  // The source kind selects the path: a file is read directly, while a URL has to pass the address
  // rule first.
  auto body = source.kind == MetadataSource::Kind::File ? read_manifest_body(source, hooks)
                                                        : manifest_body_from_url(source, hooks);
  if (!body) return support::forward_error(body);
  auto manifest = read_official_release_manifest(*body);
  // The reader's message becomes a Parse error, which keeps a malformed document apart from a
  // well-formed one that breaks a release rule.
  if (!manifest) return std::unexpected(ReleaseError::parse(manifest.error().display()));
  return check_release_manifest(*manifest, installed_version, installed_protocol, platform);
}

}  // namespace tavu::bootstrap
