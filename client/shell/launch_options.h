#pragma once
// The launch configuration: the TAVU_ environment first, then the command
// line, turned into what the program does (help, version, SDL load test or a
// run with its RunConfig).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/bootstrap/metadata_source.h"
#include "client/net/server_trust_mode.h"
#include "client/shell/bundle_selection.h"
#include "client/shell/render_target.h"
#include "support/env.h"
#include "support/secret_text.h"
#include "support/socket_address.h"
#include "support/version.h"

namespace tavu::shell {

inline constexpr std::string_view kProgramName = "tavu_client";
using support::kClientVersion;

// The network client owns the trust mode; the launch configuration fills it.
using net::ServerTrustMode;
using net::server_trust_mode_name;
enum class RenderBackend : std::uint8_t { Auto, Software, Gpu };
enum class RenderTiming : std::uint8_t { Off, Overlay, Log };
enum class WindowMode : std::uint8_t { Windowed, Fullscreen };

std::string_view render_backend_name(RenderBackend backend);
std::string_view render_timing_name(RenderTiming timing);
std::string_view window_mode_name(WindowMode mode);

// Where a bootstrap or release document comes from: the bootstrap area owns it.
using bootstrap::MetadataSource;
// Numeric socket addresses live in support, so the bootstrap can resolve to them.
using support::format_socket_address;
using support::parse_socket_address;
using support::SocketAddress;

// The development access token of --dev-auth-fixture (a build setting).
support::SecretText dev_auth_fixture_token();

struct RunConfig {
  BundleSourceChoice bundle_source;
  std::optional<std::string> replay_manifest;
  SocketAddress server_addr = default_server_addr();
  bool server_addr_explicit = false;
  std::string server_name = "localhost";
  bool server_name_explicit = false;
  ServerTrustMode server_trust_mode = ServerTrustMode::LocalCertificate;
  bool server_trust_explicit = false;
  std::string server_cert = "working/dev-localhost-cert.der";
  std::optional<std::vector<std::uint8_t>> server_cert_der;
  std::string callsign = "ace";
  std::string session = "session-alpha";
  std::optional<support::SecretText> access_token;
  std::string website_base_url;
  bool website_base_url_explicit = false;
  std::string account_api_base_url;
  std::string status_url;
  MetadataSource client_bootstrap;
  MetadataSource release_metadata;
  RenderBackend render_backend = RenderBackend::Auto;
  RenderTiming render_timing = RenderTiming::Off;
  bool vsync = true;
  RenderTargetPreset render_target = RenderTargetPreset::R640x480;
  bool render_target_explicit = false;
  WindowMode window_mode = WindowMode::Windowed;
  bool window_mode_explicit = false;
  bool auto_spawn = false;

  RunConfig();
  static SocketAddress default_server_addr();
  friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

struct LaunchMode {
  enum class Kind : std::uint8_t { Run, Help, Version, SmokeLoadSdl };
  Kind kind = Kind::Run;
  RunConfig config;  // the run's configuration; defaults for the other kinds
};

struct ArgumentError {
  enum class Kind : std::uint8_t {
    MissingValue,
    InvalidSocketAddress,
    InvalidRenderBackend,
    InvalidRenderTiming,
    InvalidVsync,
    InvalidRenderTarget,
    InvalidWindowMode,
    InvalidTrustMode,
    UnexpectedArgument,
    // An option's value that is not valid UTF-8; names the option only,
    // because the value may be a secret.
    InvalidUnicodeValue,
  };
  Kind kind;
  std::string subject;  // the option name, the given text or the argument
  friend bool operator==(const ArgumentError&, const ArgumentError&) = default;

  std::string display() const;
};

// `args` holds the program path first. Reads the environment through
// `lookup` and nothing else.
std::expected<LaunchMode, ArgumentError> parse_launch_options(const std::vector<std::string>& args,
                                                              const support::EnvLookup& lookup);

}  // namespace tavu::shell
