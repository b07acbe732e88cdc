/*
 * Decides whether the client is current or must update, once from the release manifest and once
 * from the bootstrap document. Both paths compare the installed version and protocol with the
 * required ones and give either the current state or filled-in update details. The manifest path
 * parses versions and reports unreadable ones as failures, while the bootstrap path hands stripped
 * texts to a comparison and fails only on a protocol below the installed one.
 */
#include "client/bootstrap/update_status.h"

#include <fmt/format.h>

#include "support/text.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

std::string invalid_version(std::string_view text) { return fmt::format("invalid version {}", text); }

// Trimmed, then every leading "v" dropped: the bootstrap document's own
// normalisation, which the installed text goes through as well.
std::string_view strip_all_v(std::string_view text) {
  // Trimming has to come first, because a leading space would stop the loop below: " vv1.2.3"
  // becomes "1.2.3".
  text = support::trim_unicode_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace

UpdateDetails clone_update_details(const UpdateDetails& details) { return details; }

std::expected<assets::ReleaseVersion, std::string> parse_client_version(std::string_view text) {
  const auto version = assets::parse_release_version(text);
  if (!version) return std::unexpected(invalid_version(text));
  return *version;
}

std::expected<std::uint32_t, std::string> parse_version_part(std::string_view part, std::string_view whole_text) {
  // The whole-version parser on "part.0.0" reads exactly one piece once the
  // characters a piece cannot hold (dots, white space, "v") are refused here.
  for (const char c : part) {
    if ((c < '0' || c > '9') && c != '+') return std::unexpected(invalid_version(whole_text));
  }
  // For "12" the parser sees "12.0.0" and the major field gives back 12. A "+" passes the filter
  // above at any position, so judging its place is left to this parser.
  const auto version = assets::parse_release_version(fmt::format("{}.0.0", part));
  if (!version) return std::unexpected(invalid_version(whole_text));
  return version->major;
}

// Only a lower-case "v" counts as the prefix: "0.3.2" becomes "v0.3.2", while "V1" becomes "vV1"
// and blank text becomes a lone "v".
std::string display_client_version(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  if (text.starts_with('v')) return std::string(text);
  return fmt::format("v{}", text);
}

// Parsing the display form means that an error quotes the trimmed text with its "v", not the text
// as it was passed in.
std::expected<assets::ReleaseVersion, std::string> parse_installed_version(std::string_view text) {
  return parse_client_version(display_client_version(text));
}

std::expected<std::string, ReleaseDecisionFailure> select_platform_artifact(std::string_view platform) {
  if (platform == "windows" || platform == "macos") return std::string(platform);
  return std::unexpected(
      ReleaseDecisionFailure{ReleaseDecisionFailure::Kind::NoSupportedPlatform,
                             fmt::format("release metadata has no supported platform for {}", platform)});
}

std::expected<UpdateStatus, ReleaseDecisionFailure> decide_release_update(const OfficialReleaseManifest& manifest,
                                                                          std::string_view installed_version,
                                                                          std::uint16_t installed_protocol,
                                                                          std::string_view platform) {
  using Kind = ReleaseDecisionFailure::Kind;
  // The platform and artifact checks run before the versions are read, so a manifest with no
  // artifact for this platform fails even when the installed client would count as current.
  auto key = select_platform_artifact(platform);
  if (!key) return support::forward_error(key);
  const auto artifact = manifest.platforms.find(*key);
  if (artifact == manifest.platforms.end()) {
    return std::unexpected(ReleaseDecisionFailure{Kind::MissingArtifact, fmt::format("missing {} artifact", *key)});
  }
  const auto installed = parse_installed_version(installed_version);
  if (!installed) return std::unexpected(ReleaseDecisionFailure{Kind::InvalidVersion, installed.error()});
  const auto required = parse_client_version(manifest.compatibility.required_client_version);
  if (!required) return std::unexpected(ReleaseDecisionFailure{Kind::InvalidVersion, required.error()});

  // The manifest's own version is not compared: a newer release that is not
  // required leaves the client current.
  if (*installed < *required || installed_protocol < manifest.compatibility.required_protocol_version) {
    // Either shortfall is enough: with equal versions, an installed protocol of 9 against a
    // required 10 still ends here.
    return UpdateDetails{display_client_version(installed_version),
                         manifest.compatibility.required_client_version,
                         manifest.version,
                         artifact->second.url,
                         installed_protocol,
                         manifest.compatibility.required_protocol_version};
  }
  return UpdateStatusCurrent{};
}

std::expected<UpdateStatus, ClientBootstrapError> evaluate_update_status(const ValidatedClientBootstrap& bootstrap,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol) {
  // Past this check the bootstrap protocol is at least the installed one, so the later ">=" test
  // holds only when both are equal. Installed 10 against 9 fails here, 10 against 10 is decided by
  // the version, and 10 against 11 needs an update.
  if (bootstrap.protocol_version < installed_protocol) {
    return std::unexpected(ClientBootstrapError::validation(fmt::format(
        "protocol version mismatch: installed {}, required {}", installed_protocol, bootstrap.protocol_version)));
  }
  const std::string_view installed = strip_all_v(installed_version);
  const std::string_view required = strip_all_v(bootstrap.required_version);
  if (assets::version_at_least(installed, required) && installed_protocol >= bootstrap.protocol_version) {
    return UpdateStatusCurrent{};
  }
  // The stripped text gets exactly one "v" back, so an installed "vv0.3.2" is reported as
  // "v0.3.2".
  return UpdateDetails{fmt::format("v{}", installed),  bootstrap.required_version, bootstrap.latest_version,
                       bootstrap.download_handoff_url, installed_protocol,         bootstrap.protocol_version};
}

}  // namespace tavu::bootstrap
