/*
 * Decides whether an online run may go on, and fills in its configuration once it may.
 * `pass_online_gates` loops: it fetches the bootstrap document, checks the client against it, then
 * against the release manifest, and starts again from the fetch whenever a window closes without
 * quitting. The loop ends with a document that passed, a quit or an error. Only then does
 * `complete_run_config` write the document's values into the configuration, so a document that was
 * turned away leaves no trace there.
 */
#include "client/shell/startup_gates.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>

#include "client/account/browser_sign_in.h"
#include "client/account/web_addresses.h"
#include "client/bootstrap/bootstrap_fetch.h"
#include "client/bootstrap/certificate_pin.h"
#include "client/bootstrap/gate_screen.h"
#include "client/bootstrap/release_check.h"
#include "client/bootstrap/update_status.h"
#include "client/platform/host_lookup.h"
#include "client/protocol/protocol_envelope.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::shell {
namespace {

RunError bootstrap_error(const bootstrap::ClientBootstrapError& error) {
  return RunError{RunError::Kind::Bootstrap, error.display()};
}

// Returns the caller's opener if one is set; otherwise wraps the system one, turning its error
// into the text that the `BrowserOpener` signature asks for.
bootstrap::BrowserOpener browser_opener(const GateHooks& hooks) {
  if (hooks.open_in_browser) return hooks.open_in_browser;
  return [](std::string_view url) -> std::expected<void, std::string> {
    if (auto opened = account::open_url_in_browser(url); !opened) return std::unexpected(opened.error().display());
    return {};
  };
}

enum class UpdateGate : std::uint8_t { Recheck, Quit };

// The update window over `screen`; both ways back into the run start the
// bootstrap loop over.
std::expected<UpdateGate, RunError> run_update_gate(const RunConfig& config, bootstrap::UpdateScreen screen,
                                                    const GateHooks& hooks) {
  const bootstrap::ClientIdentity identity{std::string(kClientVersion), protocol::kProtocolVersion,
                                           std::string(bootstrap::kClientPlatform)};
  auto outcome = bootstrap::run_update_required_window(config.release_metadata, std::move(screen), identity,
                                                       browser_opener(hooks), hooks.update_window);
  if (!outcome) return std::unexpected(RunError{RunError::Kind::Sdl, outcome.error()});
  // Every outcome other than Quit counts as a recheck, so a new window outcome would start the
  // loop over unless it is handled here.
  return *outcome == bootstrap::UpdateWindowOutcome::Quit ? UpdateGate::Quit : UpdateGate::Recheck;
}

// Fills what the launch options left to the document; a failure ends the run.
std::expected<void, RunError> complete_run_config(RunConfig& config, const bootstrap::ValidatedClientBootstrap& doc,
                                                  const GateHooks& hooks) {
  // Each explicit flag guards its own group of fields, so an address given at launch can go with a
  // name and certificate from the document. The steps write straight into `config`: if the
  // certificate fails, the address, name and trust mode may already have changed, and the error
  // then ends the run.
  const auto& endpoint = doc.endpoint;
  if (!config.server_addr_explicit) {
    auto resolved = bootstrap::resolve_server_address(
        endpoint, hooks.resolver ? hooks.resolver : bootstrap::AddressResolver(platform::resolve_host));
    if (!resolved) return std::unexpected(bootstrap_error(resolved.error()));
    config.server_addr = *resolved;
  }
  if (!config.server_name_explicit) config.server_name = endpoint.server_name;
  // Trust mode and certificate are taken together or not at all, so a mode chosen at launch is
  // never paired with the document's certificate.
  if (!config.server_trust_explicit) {
    config.server_trust_mode = endpoint.trust_mode;
    auto cert = bootstrap::endpoint_server_certificate(endpoint, hooks.http);
    if (!cert) return std::unexpected(bootstrap_error(cert.error()));
    config.server_cert_der = std::move(*cert);
  }
  // The account API address has no flag of its own: it follows the website's, and an explicit
  // website address leaves both as they were.
  if (!config.website_base_url_explicit) {
    config.website_base_url = account::normalize_website_base_url(doc.auth_base_url);
    config.account_api_base_url = doc.account_api_base_url;
  }
  config.status_url = doc.status_url;
  return {};
}

}  // namespace

std::expected<GateOutcome, RunError> pass_online_gates(RunConfig& config, const GateHooks& hooks) {
  const std::string version(kClientVersion);
  const auto protocol = protocol::kProtocolVersion;
  // Empty until a document has passed both checks; this is what keeps the loop going.
  std::optional<bootstrap::ValidatedClientBootstrap> passed;
  while (!passed) {
    auto document = bootstrap::fetch_client_bootstrap(config.client_bootstrap, hooks.http);
    if (!document) {
      const auto text = document.error().display();
      support::write_event_line(fmt::format("{}: {}", kProgramName, support::escape_log_value(text)));
      // A failed fetch does not end the run: the player sees the error text and chooses. Any
      // choice but Quit fetches again, with no limit on the number of tries.
      auto choice = bootstrap::run_server_unavailable_window(text, hooks.server_window);
      if (!choice) return std::unexpected(RunError{RunError::Kind::Sdl, choice.error()});
      if (*choice == bootstrap::ServerWindowOutcome::Quit) return GateOutcome::Quit;
      continue;
    }
    auto status = bootstrap::evaluate_update_status(*document, version, protocol);
    if (!status) return std::unexpected(bootstrap_error(status.error()));
    // The details are wrapped as a successful release status so that the same screen builder
    // serves both checks. If it builds no screen, control falls through to the release fetch
    // below.
    if (const auto* details = std::get_if<bootstrap::UpdateDetails>(&*status)) {
      // The document alone says the client is too old: no release fetch.
      const std::expected<bootstrap::UpdateStatus, bootstrap::ReleaseMetadataError> required{*details};
      if (auto screen = bootstrap::build_update_status_lines(required, document->download_handoff_url, version)) {
        auto gate = run_update_gate(config, std::move(*screen), hooks);
        if (!gate) return support::forward_error(gate);
        if (*gate == UpdateGate::Quit) return GateOutcome::Quit;
        continue;
      }
    }
    auto release = bootstrap::fetch_release_manifest(config.release_metadata, version, protocol,
                                                     bootstrap::kClientPlatform, hooks.http);
    // A failed release fetch is only logged here. The error stays in `release` and goes to the
    // screen builder, which decides whether the player gets a window.
    if (!release) support::write_event_line(bootstrap::release_check_failure_line(release.error()));
    support::write_status_line(
        fmt::format("release_metadata_source={}",
                    support::escape_log_value(bootstrap::describe_metadata_source(config.release_metadata))));
    if (auto screen = bootstrap::build_update_status_lines(release, document->download_handoff_url, version)) {
      auto gate = run_update_gate(config, std::move(*screen), hooks);
      if (!gate) return support::forward_error(gate);
      if (*gate == UpdateGate::Quit) return GateOutcome::Quit;
      continue;
    }
    // The move comes last because both screen builders above still read the hand-off address from
    // `document`.
    passed = std::move(*document);
  }

  support::write_status_line("release_metadata_status=current");
  support::write_status_line(
      fmt::format("client_bootstrap_source={}",
                  support::escape_log_value(bootstrap::describe_metadata_source(config.client_bootstrap))));
  // Runs after the loop, so addresses are resolved and the certificate is obtained once, for the
  // accepted document, and not on each retry.
  TAVU_TRY(complete_run_config(config, *passed, hooks));
  support::write_status_line(bootstrap::client_bootstrap_status_line(*passed));
  return GateOutcome::Passed;
}

}  // namespace tavu::shell
