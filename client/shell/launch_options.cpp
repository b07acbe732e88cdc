/*
 * Builds the launch configuration in layers: RunConfig's constructor supplies built-in values,
 * read_environment overwrites them from the environment, and CommandLine overwrites those in
 * argument order. Values that need both sources before they can be settled wait in Pending, and
 * parse_launch_options resolves them last. The same reader functions serve variables and options,
 * so both accept the same words and report the same ArgumentError. The first error ends parsing
 * and is returned in place of a configuration.
 */
#include "client/shell/launch_options.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "client/shell/dev_auth_fixture_token.h"
#include "client/account/web_addresses.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::shell {

using account::kBuiltinBootstrapUrl;
using account::kBuiltinReleaseManifestUrl;
using account::kBuiltinStatusUrl;
using account::kBuiltinWebsiteBaseUrl;
using account::kWebDomain;
using account::normalize_website_base_url;

namespace {

// The matching index is cast straight to the enum, so the names must stand in enumerator order
// starting at 0. For example "gpu" is found at index 2, which is RenderBackend::Gpu. Matching is
// case-sensitive and does not trim.
template <typename Enum, std::size_t N>
std::optional<Enum> parse_exact(std::string_view text, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// These tables serve both parsing and printing. A new enumerator needs its word at the same
// position here, and the expected words in ArgumentError::display() are written out separately and
// must be extended too.
constexpr std::array<std::string_view, 3> kRenderBackendNames{"auto", "software", "gpu"};
constexpr std::array<std::string_view, 3> kRenderTimingNames{"off", "overlay", "log"};
constexpr std::array<std::string_view, 2> kWindowModeNames{"windowed", "fullscreen"};
constexpr std::array<std::string_view, 2> kTrustModeNames{"public-pki", "local-certificate"};

// Shared by the option match and the redaction in CommandLine::apply(), so that the two cannot
// drift apart.
constexpr std::string_view kAccessTokenOption = "--auth-access-token";

}  // namespace

// The enumerator's value indexes the table with no bounds check, so the argument must be one of
// the declared enumerators. The two functions below depend on the same rule.
std::string_view render_backend_name(RenderBackend backend) {
  return kRenderBackendNames[static_cast<std::size_t>(backend)];
}
std::string_view render_timing_name(RenderTiming timing) {
  return kRenderTimingNames[static_cast<std::size_t>(timing)];
}
std::string_view window_mode_name(WindowMode mode) { return kWindowModeNames[static_cast<std::size_t>(mode)]; }

support::SecretText dev_auth_fixture_token() {
  // sizeof counts the array's terminating zero, hence the minus one. This works only while the
  // constant is declared as an array; with a pointer, sizeof would give the pointer's size.
  return support::SecretText(std::string(kDevAuthFixtureToken, sizeof kDevAuthFixtureToken - 1));
}

// The parse result is dereferenced unchecked, so the literal must stay a valid numeric address
// with a port.
SocketAddress RunConfig::default_server_addr() { return *parse_socket_address("127.0.0.1:5000"); }

// Fills in the fields whose defaults come from the built-in address constants; the others have
// their defaults in the class. A configuration for help or version therefore holds these same
// values.
RunConfig::RunConfig()
    : website_base_url(kBuiltinWebsiteBaseUrl),
      account_api_base_url(kBuiltinWebsiteBaseUrl),
      status_url(kBuiltinStatusUrl),
      client_bootstrap{MetadataSource::Kind::Url, std::string(kBuiltinBootstrapUrl)},
      release_metadata{MetadataSource::Kind::Url, std::string(kBuiltinReleaseManifestUrl)} {}

// The meaning of the subject depends on the kind: the option name for a missing or non-UTF-8
// value, the rejected text for an invalid word, and the argument itself when it is unexpected.
std::string ArgumentError::display() const {
  const auto& s = subject;
  // There is no default label, so a compiler can warn when a new Kind has no message. The empty
  // string after the switch is reached only by a value outside the enum.
  switch (kind) {
    case ArgumentError::Kind::MissingValue: return fmt::format("{} requires a following value", s);
    case ArgumentError::Kind::InvalidSocketAddress:
      return fmt::format("invalid socket address {}: {}", s, "invalid socket address syntax");
    case ArgumentError::Kind::InvalidRenderBackend:
      return fmt::format("invalid render backend {}; expected auto, software, or gpu", s);
    case ArgumentError::Kind::InvalidRenderTiming:
      return fmt::format("invalid render timing {}; expected off, overlay, or log", s);
    case ArgumentError::Kind::InvalidVsync: return fmt::format("invalid render vsync {}; expected on or off", s);
    case ArgumentError::Kind::InvalidRenderTarget:
      return fmt::format("invalid render target {}; expected {}", s, render_target_presets());
    case ArgumentError::Kind::InvalidWindowMode:
      return fmt::format("invalid window mode {}; expected windowed or fullscreen", s);
    case ArgumentError::Kind::InvalidTrustMode:
      return fmt::format("invalid server trust mode {}; expected public-pki or local-certificate", s);
    case ArgumentError::Kind::UnexpectedArgument: return fmt::format("unexpected argument: {}", s);
    case ArgumentError::Kind::InvalidUnicodeValue: return fmt::format("{} requires a value that is valid UTF-8", s);
  }
  return {};
}

namespace {

using Kind = ArgumentError::Kind;

// Copies the subject, so callers may pass a view of text that is gone by the time the error is
// shown.
std::unexpected<ArgumentError> fail(Kind kind, std::string_view subject) {
  return std::unexpected(ArgumentError{kind, std::string(subject)});
}

// The values every reader of a word shares: an exact enum word or the error.
template <typename Enum, std::size_t N>
std::expected<Enum, ArgumentError> read_word(std::string_view text, const std::array<std::string_view, N>& names,
                                             Kind error) {
  if (auto value = parse_exact<Enum>(text, names)) return *value;
  return fail(error, text);
}

std::expected<bool, ArgumentError> read_vsync(std::string_view text) {
  // The condition tests whether the text was understood, not what it says: "off" yields a present
  // value of false and is returned as a success.
  if (auto value = support::parse_env_tristate(text)) return *value;
  return fail(Kind::InvalidVsync, text);
}

std::expected<RenderTargetPreset, ArgumentError> read_render_target(std::string_view text) {
  if (auto preset = parse_render_target(text)) return *preset;
  return fail(Kind::InvalidRenderTarget, text);
}

// A source variable pair: the file variable wins when it is not blank, then
// the URL variable; the value is kept untrimmed.
void read_metadata_env(const support::EnvLookup& lookup, std::string_view file_var, std::string_view url_var,
                       MetadataSource& source) {
  // A file variable that is set but blank does not hide the URL variable. With both blank or
  // unset, the source keeps what it had, which is the built-in URL when called from
  // read_environment.
  if (auto file = support::env_text(lookup, file_var); file && !support::is_blank(*file)) {
    source = {MetadataSource::Kind::File, std::move(*file)};
  } else if (auto url = support::env_text(lookup, url_var); url && !support::is_blank(*url)) {
    source = {MetadataSource::Kind::Url, std::move(*url)};
  }
}

std::expected<RenderBackend, ArgumentError> read_backend(std::string_view text) {
  return read_word<RenderBackend>(text, kRenderBackendNames, Kind::InvalidRenderBackend);
}
std::expected<RenderTiming, ArgumentError> read_timing(std::string_view text) {
  return read_word<RenderTiming>(text, kRenderTimingNames, Kind::InvalidRenderTiming);
}
std::expected<WindowMode, ArgumentError> read_window_mode(std::string_view text) {
  return read_word<WindowMode>(text, kWindowModeNames, Kind::InvalidWindowMode);
}
std::expected<ServerTrustMode, ArgumentError> read_trust_mode(std::string_view text) {
  return read_word<ServerTrustMode>(text, kTrustModeNames, Kind::InvalidTrustMode);
}
std::expected<SocketAddress, ArgumentError> read_socket_address(std::string_view text) {
  if (auto address = parse_socket_address(text)) return *address;
  return fail(Kind::InvalidSocketAddress, text);
}

// Applies one environment word when the variable is set. True when it was.
template <typename T, typename Read>
std::expected<bool, ArgumentError> apply_env(const support::EnvLookup& lookup, std::string_view name, Read read,
                                             T& field) {
  // An unset variable is not an error: the field keeps its earlier value and the caller gets
  // false. A set variable that cannot be parsed fails, and the field is left untouched.
  const auto value = support::env_text(lookup, name);
  if (!value) return false;
  auto parsed = read(*value);
  if (!parsed) return support::forward_error(parsed);
  field = *parsed;
  return true;
}

// Settings held back until both sources have been read. The website address is kept once per
// source because the account API address follows the option but not the variable.
struct Pending {
  std::optional<std::string> website;  // from the environment
  std::optional<std::string> website_option;
  std::optional<std::string> bundle_root;
};

std::expected<void, ArgumentError> read_environment(const support::EnvLookup& lookup, RunConfig& config,
                                                    Pending& pending) {
  if (auto token = support::env_text(lookup, "TAVU_CLIENT_ACCESS_TOKEN")) {
    config.access_token = support::SecretText(std::move(*token));
  }
  pending.website = support::env_text(lookup, "TAVU_WEBSITE_BASE_URL");
  read_metadata_env(lookup, "TAVU_CLIENT_BOOTSTRAP_FILE", "TAVU_CLIENT_BOOTSTRAP_URL", config.client_bootstrap);
  read_metadata_env(lookup, "TAVU_RELEASE_METADATA_FILE", "TAVU_RELEASE_METADATA_URL", config.release_metadata);

  // The flag returned by apply_env is dropped for these three, since RunConfig has no explicit
  // marker for them. The render target and window mode below need it, so they check their errors
  // by hand.
  TAVU_TRY(apply_env(lookup, "TAVU_RENDER_BACKEND", read_backend, config.render_backend));
  TAVU_TRY(apply_env(lookup, "TAVU_RENDER_TIMING", read_timing, config.render_timing));
  TAVU_TRY(apply_env(lookup, "TAVU_RENDER_VSYNC", read_vsync, config.vsync));
  auto target = apply_env(lookup, "TAVU_RENDER_TARGET", read_render_target, config.render_target);
  if (!target) return support::forward_error(target);
  // Records that the variable was set, not that it changed anything: naming the default preset
  // still counts as explicit.
  config.render_target_explicit = *target;
  auto mode = apply_env(lookup, "TAVU_WINDOW_MODE", read_window_mode, config.window_mode);
  if (!mode) return support::forward_error(mode);
  config.window_mode_explicit = *mode;
  return {};
}

// Walks the command line. Returns the mode when an option ends parsing early.
class CommandLine {
 public:
  // Keeps references to all three arguments, so they must outlive this object. What it reads is
  // written directly into config and pending.
  CommandLine(const std::vector<std::string>& args, RunConfig& config, Pending& pending)
      : args_(args), config_(config), pending_(pending) {}

  std::expected<std::optional<LaunchMode::Kind>, ArgumentError> run() {
    // Starts at 1 to skip the program path. The index is a member because value() moves it past an
    // option's value, which keeps that value from being read as an option itself: in "--callsign
    // --help" the callsign becomes "--help" and no help is requested.
    for (index_ = 1; index_ < args_.size(); ++index_) {
      const std::string& arg = args_[index_];
      // An early exit leaves the rest of the line unread, so "--help --bogus" gives help, while
      // "--bogus --help" fails on the first word.
      if (arg == "-h" || arg == "--help") return LaunchMode::Kind::Help;
      if (arg == "-V" || arg == "--version") return LaunchMode::Kind::Version;
      if (arg == "--smoke-load-sdl") return LaunchMode::Kind::SmokeLoadSdl;
      TAVU_TRY(apply(arg));
    }
    return std::nullopt;
  }

 private:
  std::expected<std::string, ArgumentError> value(std::string_view option) {
    // With the arguments "tavu_client --replay" the index is 1 and the size 2, so 2 >= 2 reports
    // the missing value. The index moves only after this check.
    if (index_ + 1 >= args_.size()) return fail(Kind::MissingValue, option);
    ++index_;
    if (!support::is_valid_utf8(args_[index_])) return fail(Kind::InvalidUnicodeValue, option);
    return args_[index_];
  }

  // Handles one option. The helpers below call value(), which consumes the next argument, so each
  // option must call at most one of them, once. They assign the field only after the value has
  // been read, and a repeated option replaces the earlier value.
  std::expected<void, ArgumentError> apply(std::string_view arg) {
    auto& c = config_;
    const auto take = [&](std::string& field) -> std::expected<void, ArgumentError> {
      auto v = value(arg);
      if (!v) return support::forward_error(v);
      field = std::move(*v);
      return {};
    };
    const auto take_optional = [&](std::optional<std::string>& field) -> std::expected<void, ArgumentError> {
      auto v = value(arg);
      if (!v) return support::forward_error(v);
      field = std::move(*v);
      return {};
    };
    // Sets the kind together with the text, so a file option given after a URL option replaces the
    // source completely, and the other way round.
    const auto take_source = [&](MetadataSource::Kind kind,
                                 MetadataSource& field) -> std::expected<void, ArgumentError> {
      auto v = value(arg);
      if (!v) return support::forward_error(v);
      field = {kind, std::move(*v)};
      return {};
    };
    // Takes one of the read_ functions and stores its result only on success.
    const auto take_parsed = [&](auto parse, auto& field) -> std::expected<void, ArgumentError> {
      auto v = value(arg);
      if (!v) return support::forward_error(v);
      auto parsed = parse(*v);
      if (!parsed) return support::forward_error(parsed);
      field = *parsed;
      return {};
    };

    // Kept in pending because the choice also depends on an environment variable, which
    // parse_launch_options reads later.
    if (arg == "--bundle-root") return take_optional(pending_.bundle_root);
    if (arg == "--replay") return take_optional(c.replay_manifest);
    if (arg == "--server-addr") {
      // Setting the marker before the value is read does no harm: if the value fails,
      // parse_launch_options returns the error and the configuration is dropped.
      c.server_addr_explicit = true;
      return take_parsed(read_socket_address, c.server_addr);
    }
    if (arg == "--server-name") {
      c.server_name_explicit = true;
      return take(c.server_name);
    }
    if (arg == "--server-trust-mode") {
      c.server_trust_explicit = true;
      return take_parsed(read_trust_mode, c.server_trust_mode);
    }
    if (arg == "--server-cert") {
      // Naming a certificate also selects local-certificate trust. The later option wins:
      // "--server-cert a.der --server-trust-mode public-pki" ends with public-pki, and the reverse
      // order ends with the local certificate.
      c.server_trust_mode = ServerTrustMode::LocalCertificate;
      c.server_trust_explicit = true;
      return take(c.server_cert);
    }
    if (arg == "--callsign") return take(c.callsign);
    if (arg == "--session") return take(c.session);
    if (arg == kAccessTokenOption) {
      // Does not use take() because the text has to be wrapped in SecretText before it is stored.
      auto v = value(arg);
      if (!v) return support::forward_error(v);
      c.access_token = support::SecretText(std::move(*v));
      return {};
    }
    if (arg == "--dev-auth-fixture") {
      c.access_token = dev_auth_fixture_token();
      return {};
    }
    if (arg == "--website-base-url") {
      c.website_base_url_explicit = true;
      return take_optional(pending_.website_option);
    }
    if (arg == "--client-bootstrap-url") return take_source(MetadataSource::Kind::Url, c.client_bootstrap);
    if (arg == "--client-bootstrap-file") return take_source(MetadataSource::Kind::File, c.client_bootstrap);
    if (arg == "--release-metadata-url") return take_source(MetadataSource::Kind::Url, c.release_metadata);
    if (arg == "--release-metadata-file") return take_source(MetadataSource::Kind::File, c.release_metadata);
    if (arg == "--render-backend") return take_parsed(read_backend, c.render_backend);
    if (arg == "--render-timing") return take_parsed(read_timing, c.render_timing);
    if (arg == "--vsync") return take_parsed(read_vsync, c.vsync);
    // Writes the same field as --vsync, so whichever comes last decides.
    if (arg == "--no-vsync") {
      c.vsync = false;
      return {};
    }
    if (arg == "--render-target") {
      c.render_target_explicit = true;
      return take_parsed(read_render_target, c.render_target);
    }
    if (arg == "--window-mode") {
      c.window_mode_explicit = true;
      return take_parsed(read_window_mode, c.window_mode);
    }
    if (arg == "--auto-spawn") {
      c.auto_spawn = true;
      return {};
    }
    if (arg == "--no-auto-spawn") {
      c.auto_spawn = false;
      return {};
    }
    // A token joined to its option with "=" is not an option; the token
    // itself must still stay out of the error text.
    if (arg.starts_with(kAccessTokenOption) && arg.size() > kAccessTokenOption.size() &&
        arg[kAccessTokenOption.size()] == '=') {
      return fail(Kind::UnexpectedArgument, fmt::format("{}=<redacted>", kAccessTokenOption));
    }
    return fail(Kind::UnexpectedArgument, arg);
  }

  const std::vector<std::string>& args_;
  RunConfig& config_;
  Pending& pending_;
  std::size_t index_ = 1;
};

}  // namespace

// The order matters: the environment is read first so that options can overwrite it, and the
// pending values are settled only once the whole command line is known.
std::expected<LaunchMode, ArgumentError> parse_launch_options(const std::vector<std::string>& args,
                                                              const support::EnvLookup& lookup) {
  LaunchMode mode;
  RunConfig& config = mode.config;
  Pending pending;
  TAVU_TRY(read_environment(lookup, config, pending));

  auto early = CommandLine(args, config, pending).run();
  if (!early) return support::forward_error(early);
  // The outer dereference yields the optional and the inner one the kind. A fresh RunConfig is
  // returned so that nothing already read, such as an access token, travels with a help or version
  // request.
  if (*early) return LaunchMode{**early, RunConfig{}};

  config.bundle_source =
      select_bundle_source(std::move(pending.bundle_root), support::env_os_text(lookup, "TAVU_ASSET_BUNDLE_ROOT"));

  // The option beats the variable. Both branches are lvalues of one type, so this binds to the
  // chosen member of pending without a copy.
  const auto& website = pending.website_option ? pending.website_option : pending.website;
  config.website_base_url = normalize_website_base_url(website ? *website : kBuiltinWebsiteBaseUrl);
  // Only the option moves the account API along with the website. With just TAVU_WEBSITE_BASE_URL
  // set, website_base_url changes and this stays at the built-in address.
  config.account_api_base_url = pending.website_option ? config.website_base_url : std::string(kBuiltinWebsiteBaseUrl);
  // Neither the environment nor an option sets the status address.
  config.status_url = std::string(kBuiltinStatusUrl);
  config.server_cert_der.reset();
  mode.kind = LaunchMode::Kind::Run;
  return mode;
}

}  // namespace tavu::shell
