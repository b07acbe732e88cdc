#pragma once
// Whether the running client may go on to sign-in: how version texts are
// read and compared, the decision on the bootstrap document and the closing
// decision of the release check. The client's identity ("0.3.2", 10,
// "windows") comes in as arguments from the client run.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "assets/release_version.h"
#include "client/bootstrap/bootstrap_error.h"
#include "client/bootstrap/bootstrap_fetch.h"
#include "client/bootstrap/release_manifest.h"

namespace tavu::bootstrap {

// The one platform word of every build: an artefact exists only for the
// released platforms, so any other word would close the gate.
inline constexpr std::string_view kClientPlatform = "windows";

struct UpdateDetails {
  std::string installed_version;  // with its leading "v"
  std::string required_version;   // as the source document gives it
  std::string latest_version;     // as the source document gives it
  std::string download_url;
  std::uint16_t installed_protocol = 0;
  std::uint16_t required_protocol = 0;
  bool operator==(const UpdateDetails&) const = default;
};

struct UpdateStatusCurrent {
  bool operator==(const UpdateStatusCurrent&) const = default;
};

// Current, or an update requirement with its details.
using UpdateStatus = std::variant<UpdateStatusCurrent, UpdateDetails>;

inline bool is_current(const UpdateStatus& status) { return std::holds_alternative<UpdateStatusCurrent>(status); }

UpdateDetails clone_update_details(const UpdateDetails& details);

// "invalid version {text}" with the text exactly as passed in.
std::expected<assets::ReleaseVersion, std::string> parse_client_version(std::string_view text);
// One "."-separated piece: an optional "+", then digits within 32 bits.
std::expected<std::uint32_t, std::string> parse_version_part(std::string_view part, std::string_view whole_text);
// Trimmed, with a leading "v" unless it already starts with one.
std::string display_client_version(std::string_view text);
std::expected<assets::ReleaseVersion, std::string> parse_installed_version(std::string_view text);

// Why the release decision failed: the screen differs when no artefact can
// serve this platform, and that must not hang on the wording.
struct ReleaseDecisionFailure {
  enum class Kind : std::uint8_t { NoSupportedPlatform, MissingArtifact, InvalidVersion };
  Kind kind = Kind::InvalidVersion;
  std::string message;
  bool operator==(const ReleaseDecisionFailure&) const = default;
};

// The key of `platforms` that serves the platform ("windows", "macos").
std::expected<std::string, ReleaseDecisionFailure> select_platform_artifact(std::string_view platform);

// On a manifest that passed every release rule.
std::expected<UpdateStatus, ReleaseDecisionFailure> decide_release_update(const OfficialReleaseManifest& manifest,
                                                                          std::string_view installed_version,
                                                                          std::uint16_t installed_protocol,
                                                                          std::string_view platform);

// The bootstrap document's decision; a protocol below the installed one is a
// `Validation` failure that ends the run.
std::expected<UpdateStatus, ClientBootstrapError> evaluate_update_status(const ValidatedClientBootstrap& bootstrap,
                                                                         std::string_view installed_version,
                                                                         std::uint16_t installed_protocol);

}  // namespace tavu::bootstrap
