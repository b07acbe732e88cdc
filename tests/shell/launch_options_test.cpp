/*
 * Checks that the client's arguments and environment variables turn into the expected run
 * configuration, launch mode or error text. A table drives most of it: each row gives variables
 * and arguments, and its callback edits a default configuration into the expected one, which is
 * then compared with the parsed result. Variables reach the parser through a lookup built from the
 * row, not from the real environment. The plain tests after the table cover the options that end
 * parsing early, the reading of the environment before the arguments, and the rule that error
 * texts hold no access token.
 */
#include "client/shell/launch_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/account/web_addresses.h"
#include "tests/common/test_env.h"

namespace tavu::shell {

using account::kBuiltinBootstrapUrl;
using account::kBuiltinReleaseManifestUrl;
using account::kBuiltinStatusUrl;
using account::kBuiltinWebsiteBaseUrl;
using account::kWebDomain;
using account::normalize_website_base_url;
namespace {

using testing_env::lookup_of;
using testing_env::Vars;
using assets::BundleSourceKind;
using Src = MetadataSource::Kind;

// Puts a program path first, because the parser takes the first element as the program's name and
// doesn't read it as an argument; without it a test's first option would be skipped.
std::vector<std::string> argv_of(std::initializer_list<std::string> args) {
  std::vector<std::string> all{"/opt/tavu/bin/tavu_client"};
  all.insert(all.end(), args);
  return all;
}

// The text must be a valid address with a port, since the result is dereferenced without a check.
SocketAddress addr(std::string_view text) { return *parse_socket_address(text); }

// One row: environment and arguments, then either the changes to a default
// RunConfig that the result must show, or the error text.
struct Case {
  // Becomes the test's name, so it must be unique within the table and hold just letters, digits
  // and underscores, as GoogleTest demands.
  std::string name;
  Vars env;
  std::vector<std::string> args;
  // Null means that the defaults must come out unchanged. The function may also hold checks of its
  // own, as the row for the documented defaults does.
  std::function<void(RunConfig&)> expect;  // applied to the defaults
  std::string error;                       // when not empty, the expected error text
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages,
// instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LaunchConfig : public testing::TestWithParam<Case> {};

TEST_P(LaunchConfig, GivesTheExpectedConfigOrError) {
  const Case& c = GetParam();
  std::vector<std::string> args{"tavu_client"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto result = parse_launch_options(args, lookup_of(c.env));
  // An error row ends in this branch, so its callback is not called and the table leaves it null.
  if (!c.error.empty()) {
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.error);
    return;
  }
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->kind, LaunchMode::Kind::Run);
  // Starting from the defaults lets each row state just its differences, and a setting that
  // changes without being named in the row fails the test.
  RunConfig expected;
  if (c.expect) c.expect(expected);
  const RunConfig& got = result->config;
  // Field by field first, for a readable failure; then the whole record.
  EXPECT_EQ(got.bundle_source.kind, expected.bundle_source.kind);
  EXPECT_EQ(got.bundle_source.root, expected.bundle_source.root);
  EXPECT_EQ(got.replay_manifest, expected.replay_manifest);
  EXPECT_EQ(format_socket_address(got.server_addr), format_socket_address(expected.server_addr));
  EXPECT_EQ(got.server_name, expected.server_name);
  EXPECT_EQ(got.server_trust_mode, expected.server_trust_mode);
  EXPECT_EQ(got.server_cert, expected.server_cert);
  EXPECT_EQ(got.callsign, expected.callsign);
  EXPECT_EQ(got.session, expected.session);
  // Presence is compared apart from the value, because an empty token still counts as a token.
  EXPECT_EQ(got.access_token.has_value(), expected.access_token.has_value());
  // EXPECT_TRUE rather than EXPECT_EQ, which prints its operands on failure; this way the message
  // doesn't depend on how a token would be printed.
  EXPECT_TRUE(got.access_token == expected.access_token) << "access token differs";
  EXPECT_EQ(got.website_base_url, expected.website_base_url);
  EXPECT_EQ(got.account_api_base_url, expected.account_api_base_url);
  EXPECT_EQ(got.client_bootstrap.value, expected.client_bootstrap.value);
  EXPECT_EQ(got.client_bootstrap.kind, expected.client_bootstrap.kind);
  EXPECT_EQ(got.release_metadata.value, expected.release_metadata.value);
  EXPECT_EQ(got.release_metadata.kind, expected.release_metadata.kind);
  EXPECT_EQ(got.render_target, expected.render_target);
  EXPECT_EQ(got.window_mode, expected.window_mode);
  EXPECT_EQ(got.vsync, expected.vsync);
  // This also covers what has no line above, such as `auto_spawn`, `render_backend`, `status_url`
  // and the `_explicit` flags. A field left out of the record's `==` would go unnoticed unless it
  // has a line of its own.
  EXPECT_TRUE(got == expected) << "some flag differs";
}

const std::string kBuiltinSite(kBuiltinWebsiteBaseUrl);
const std::string kTargets = "640x480, 1024x768, 1280x960, 1920x1440";

// clang-format off
std::vector<Case> cases() {
  // Some rows end at a default value on purpose, such as `--no-vsync` followed by `--vsync 1`:
  // there the null callback shows that the later option undid the earlier one.
  return {
      // Defaults.
      {"no_arguments_no_variables", {}, {}, nullptr, ""},
      {"defaults_are_the_documented_ones",
       {},
       {},
       [](RunConfig& c) {
         // The callback gets an untouched default configuration, so these checks hold the defaults
         // themselves against fixed values. The comparison in the test body then shows that
         // parsing nothing yields the same. Without this row a changed default would alter both
         // sides of that comparison and pass.
         EXPECT_EQ(c.bundle_source.kind, BundleSourceKind::EmbeddedRelease);
         EXPECT_EQ(c.bundle_source.root, "<embedded-release-bundle>");
         EXPECT_EQ(format_socket_address(c.server_addr), "127.0.0.1:5000");
         EXPECT_EQ(c.client_bootstrap.kind, Src::Url);
         EXPECT_TRUE(c.vsync);
         EXPECT_FALSE(c.auto_spawn);
         EXPECT_EQ(c.server_trust_mode, ServerTrustMode::LocalCertificate);
         EXPECT_EQ(c.render_target, RenderTargetPreset::R640x480);
         EXPECT_EQ(c.window_mode, WindowMode::Windowed);
         EXPECT_EQ(c.status_url, kBuiltinStatusUrl);
         EXPECT_FALSE(c.access_token);
       },
       ""},

      // Every value option.
      {"bundle_root_option", {}, {"--bundle-root", " ./my bundle "},
       [](RunConfig& c) { c.bundle_source = {BundleSourceKind::CommandLine, " ./my bundle "}; }, ""},
      {"replay", {}, {"--replay", "r/manifest.json", "--server-addr", "10.0.0.1:1"},
       [](RunConfig& c) {
         c.replay_manifest = "r/manifest.json";
         c.server_addr = addr("10.0.0.1:1");
         // An address given as an option is marked as explicit, which keeps a deliberately chosen
         // default address apart from one that nobody set.
         c.server_addr_explicit = true;
       },
       ""},
      {"server_addr_ipv6", {}, {"--server-addr", "[::1]:65535"},
       [](RunConfig& c) {
         // Brackets are required around an IPv6 address: the form without them is an error row
         // below. 65535 is the highest port, and 65536 is refused there too.
         c.server_addr = addr("[::1]:65535");
         c.server_addr_explicit = true;
       },
       ""},
      {"server_name", {}, {"--server-name", "game.example"},
       [](RunConfig& c) {
         c.server_name = "game.example";
         c.server_name_explicit = true;
       },
       ""},
      {"cert_then_public_pki", {}, {"--server-cert", "c.der", "--server-trust-mode", "public-pki"},
       [](RunConfig& c) {
         // Both options act on the same trust mode and the later one wins: here the certificate
         // path stays, while the mode ends as public PKI.
         c.server_cert = "c.der";
         c.server_trust_mode = ServerTrustMode::PublicPki;
         c.server_trust_explicit = true;
       },
       ""},
      {"public_pki_then_cert", {}, {"--server-trust-mode", "public-pki", "--server-cert", "c.der"},
       [](RunConfig& c) {
         // In the other order the certificate option sets the mode back to the local certificate.
         // That is the default, so the mode needs no line here, though trust still counts as
         // explicit.
         c.server_cert = "c.der";
         c.server_trust_explicit = true;
       },
       ""},
      {"callsign_session_values_starting_with_dash", {}, {"--callsign", "-x", "--session", "--help"},
       [](RunConfig& c) {
         // An option that takes a value takes the next element whatever it looks like, so `--help`
         // here is a session name and doesn't ask for help.
         c.callsign = "-x";
         c.session = "--help";
       },
       ""},
      {"access_token_option", {}, {"--auth-access-token", "tok-1"},
       [](RunConfig& c) { c.access_token = support::SecretText("tok-1"); }, ""},
      {"fixture_after_token", {}, {"--auth-access-token", "tok-1", "--dev-auth-fixture"},
       [](RunConfig& c) { c.access_token = support::SecretText("amber-hill-fixture-sun"); }, ""},
      {"token_after_fixture", {}, {"--dev-auth-fixture", "--auth-access-token", "tok-2"},
       [](RunConfig& c) { c.access_token = support::SecretText("tok-2"); }, ""},
      {"render_options", {}, {"--render-backend", "software", "--render-timing", "log", "--render-target", " HI-1920\t",
                              "--window-mode", "fullscreen"},
       [](RunConfig& c) {
         c.render_backend = RenderBackend::Software;
         c.render_timing = RenderTiming::Log;
         // The target is trimmed and read without regard to case, and `hi-1920` is another name
         // for 1920x1440. Inner spaces are still an error, as the `640 x 480` row shows.
         c.render_target = RenderTargetPreset::R1920x1440;
         c.render_target_explicit = true;
         c.window_mode = WindowMode::Fullscreen;
         c.window_mode_explicit = true;
       },
       ""},
      {"vsync_off_words", {}, {"--vsync", "NO"}, [](RunConfig& c) { c.vsync = false; }, ""},
      {"no_vsync_then_vsync_on", {}, {"--no-vsync", "--vsync", "1"}, nullptr, ""},
      {"auto_spawn_pair", {}, {"--no-auto-spawn", "--auto-spawn"}, [](RunConfig& c) { c.auto_spawn = true; }, ""},
      {"spawn_pair_reversed", {}, {"--auto-spawn", "--no-auto-spawn"}, nullptr, ""},
      {"repeated_option_later_wins", {}, {"--callsign", "a", "--callsign", "b", "--bundle-root", "x", "--bundle-root", "y"},
       [](RunConfig& c) {
         c.callsign = "b";
         c.bundle_source = {BundleSourceKind::CommandLine, "y"};
       },
       ""},
      {"bootstrap_options_later_wins", {}, {"--client-bootstrap-file", "b.json", "--client-bootstrap-url", "https://b"},
       [](RunConfig& c) { c.client_bootstrap = {Src::Url, "https://b"}; }, ""},
      {"release_options_later_wins", {}, {"--release-metadata-url", "https://r", "--release-metadata-file", "r.json"},
       [](RunConfig& c) { c.release_metadata = {Src::File, "r.json"}; }, ""},

      // Environment and precedence.
      {"env_everything",
       {{"TAVU_CLIENT_ACCESS_TOKEN", " env-token "},
        {"TAVU_RENDER_BACKEND", "gpu"},
        {"TAVU_RENDER_TIMING", "overlay"},
        {"TAVU_RENDER_VSYNC", "OFF"},
        {"TAVU_RENDER_TARGET", "1024X768"},
        {"TAVU_WINDOW_MODE", "fullscreen"},
        {"TAVU_ASSET_BUNDLE_ROOT", "/srv/bundle"}},
       {},
       [](RunConfig& c) {
         // The token keeps its outer spaces, unlike the render target, which is trimmed.
         c.access_token = support::SecretText(" env-token ");
         c.render_backend = RenderBackend::Gpu;
         c.render_timing = RenderTiming::Overlay;
         c.vsync = false;
         c.render_target = RenderTargetPreset::R1024x768;
         // A value from the environment counts as explicit too, not just one from the command
         // line.
         c.render_target_explicit = true;
         c.window_mode = WindowMode::Fullscreen;
         c.window_mode_explicit = true;
         c.bundle_source = {BundleSourceKind::Environment, "/srv/bundle"};
       },
       ""},
      {"options_beat_environment",
       {{"TAVU_CLIENT_ACCESS_TOKEN", "env-token"},
        {"TAVU_RENDER_BACKEND", "gpu"},
        {"TAVU_RENDER_VSYNC", "off"},
        {"TAVU_RENDER_TARGET", "hi-1280"},
        {"TAVU_WINDOW_MODE", "fullscreen"},
        {"TAVU_ASSET_BUNDLE_ROOT", "/srv/bundle"},
        {"TAVU_CLIENT_BOOTSTRAP_FILE", "env.json"}},
       {"--auth-access-token", "cli-token", "--render-backend", "auto", "--vsync", "on", "--render-target", "640x480",
        "--window-mode", "windowed", "--bundle-root", "cli", "--client-bootstrap-url", "https://cli"},
       [](RunConfig& c) {
         c.access_token = support::SecretText("cli-token");
         // The options give 640x480, windowed, `auto` and vsync on, which are the defaults, so a
         // variable that still had its way would show up as a difference. Just the explicit flags
         // remain to be set.
         c.render_target_explicit = true;
         c.window_mode_explicit = true;
         c.bundle_source = {BundleSourceKind::CommandLine, "cli"};
         // A URL option beats a file variable, although between the two variables the file beats
         // the URL. The file-first rule therefore doesn't reach across from the environment to the
         // command line.
         c.client_bootstrap = {Src::Url, "https://cli"};
       },
       ""},
      {"empty_token_is_present", {{"TAVU_CLIENT_ACCESS_TOKEN", ""}}, {},
       [](RunConfig& c) { c.access_token = support::SecretText(""); }, ""},
      {"env_not_utf8_is_unset",
       {{"TAVU_CLIENT_ACCESS_TOKEN", "t\xFF"}, {"TAVU_RENDER_BACKEND", "f\xE9st"}, {"TAVU_RENDER_TARGET", "\xFF"}},
       {}, nullptr, ""},
      {"bundle_env_not_utf8_still_counts", {{"TAVU_ASSET_BUNDLE_ROOT", "/b\xE9"}}, {},
       [](RunConfig& c) { c.bundle_source = {BundleSourceKind::Environment, "/b\xE9"}; }, ""},
      {"bundle_env_empty", {{"TAVU_ASSET_BUNDLE_ROOT", ""}}, {},
       [](RunConfig& c) { c.bundle_source = {BundleSourceKind::Environment, ""}; }, ""},
      {"bootstrap_blank_file_falls_to_url",
       {{"TAVU_CLIENT_BOOTSTRAP_FILE", "  \t"}, {"TAVU_CLIENT_BOOTSTRAP_URL", " https://env/b "}}, {},
       [](RunConfig& c) { c.client_bootstrap = {Src::Url, " https://env/b "}; }, ""},
      {"bootstrap_file_beats_url",
       {{"TAVU_CLIENT_BOOTSTRAP_FILE", "b.json"}, {"TAVU_CLIENT_BOOTSTRAP_URL", "https://env/b"}}, {},
       [](RunConfig& c) { c.client_bootstrap = {Src::File, "b.json"}; }, ""},
      {"release_env_pair",
       {{"TAVU_RELEASE_METADATA_FILE", ""}, {"TAVU_RELEASE_METADATA_URL", "https://env/r"}}, {},
       [](RunConfig& c) { c.release_metadata = {Src::Url, "https://env/r"}; }, ""},
      {"website_env_only_seeds_the_website", {{"TAVU_WEBSITE_BASE_URL", "https://staging.example///"}}, {},
       [](RunConfig& c) { c.website_base_url = "https://staging.example"; }, ""},
      {"website_option_sets_both", {{"TAVU_WEBSITE_BASE_URL", "https://env.example"}},
       {"--website-base-url", " https://cli.example/ "},
       [](RunConfig& c) {
         // The option sets the website and the account API together, while the variable in the row
         // above sets the website alone. Outer spaces and the trailing slash are gone from both.
         c.website_base_url = "https://cli.example";
         c.account_api_base_url = "https://cli.example";
         c.website_base_url_explicit = true;
       },
       ""},
      {"website_option_only_slashes", {}, {"--website-base-url", "  ///  "},
       [](RunConfig& c) { c.website_base_url_explicit = true; }, ""},
      {"website_space_between_slashes_stops_removal", {}, {"--website-base-url", "https://x/ /"},
       [](RunConfig& c) {
         // Spaces are trimmed once, before the slashes are removed. Taking off the last slash
         // uncovers a space, so removal stops there, and both that space and the slash before it
         // stay.
         c.website_base_url = "https://x/ ";
         c.account_api_base_url = "https://x/ ";
         c.website_base_url_explicit = true;
       },
       ""},

      // Every error kind.
      {"missing_value", {}, {"--session"}, nullptr, "--session requires a following value"},
      {"missing_token_value", {}, {"--auth-access-token"}, nullptr, "--auth-access-token requires a following value"},
      {"socket_host_name", {}, {"--server-addr", "localhost:5000"}, nullptr,
       "invalid socket address localhost:5000: invalid socket address syntax"},
      {"socket_no_port", {}, {"--server-addr", "127.0.0.1"}, nullptr,
       "invalid socket address 127.0.0.1: invalid socket address syntax"},
      {"socket_port_too_big", {}, {"--server-addr", "127.0.0.1:65536"}, nullptr,
       "invalid socket address 127.0.0.1:65536: invalid socket address syntax"},
      {"socket_ipv6_without_brackets", {}, {"--server-addr", "::1:5000"}, nullptr,
       "invalid socket address ::1:5000: invalid socket address syntax"},
      {"backend_is_exact", {}, {"--render-backend", "GPU"}, nullptr,
       "invalid render backend GPU; expected auto, software, or gpu"},
      {"timing", {}, {"--render-timing", " log"}, nullptr, "invalid render timing  log; expected off, overlay, or log"},
      {"vsync_mixed_case", {}, {"--vsync", "Off"}, nullptr, "invalid render vsync Off; expected on or off"},
      {"render_target", {}, {"--render-target", "640 x 480"}, nullptr,
       "invalid render target 640 x 480; expected " + kTargets},
      {"window_mode", {}, {"--window-mode", "Fullscreen"}, nullptr,
       "invalid window mode Fullscreen; expected windowed or fullscreen"},
      {"trust_mode", {}, {"--server-trust-mode", "pki"}, nullptr,
       "invalid server trust mode pki; expected public-pki or local-certificate"},
      {"positional", {}, {"foo"}, nullptr, "unexpected argument: foo"},
      {"empty_argument", {}, {""}, nullptr, "unexpected argument: "},
      {"joined_form", {}, {"--vsync=off"}, nullptr, "unexpected argument: --vsync=off"},
      {"option_case_counts", {}, {"--Help"}, nullptr, "unexpected argument: --Help"},
      {"joined_token_is_not_echoed", {}, {"--auth-access-token=s3cret"}, nullptr,
       "unexpected argument: --auth-access-token=<redacted>"},
      {"value_not_utf8_names_only_the_option", {}, {"--auth-access-token", "s3cret\xFF"}, nullptr,
       "--auth-access-token requires a value that is valid UTF-8"},
      {"first_bad_element_from_the_left", {}, {"--render-backend", "x", "--render-timing", "y"}, nullptr,
       "invalid render backend x; expected auto, software, or gpu"},
      {"bad_option_before_help_wins", {}, {"foo", "--help"}, nullptr, "unexpected argument: foo"},

      // Environment errors, in their reading order, and before the command line.
      {"env_backend", {{"TAVU_RENDER_BACKEND", "fast"}}, {"--render-backend", "auto"}, nullptr,
       "invalid render backend fast; expected auto, software, or gpu"},
      {"env_backend_before_timing", {{"TAVU_RENDER_BACKEND", "fast"}, {"TAVU_RENDER_TIMING", "slow"}}, {}, nullptr,
       "invalid render backend fast; expected auto, software, or gpu"},
      {"env_timing", {{"TAVU_RENDER_TIMING", "slow"}}, {}, nullptr,
       "invalid render timing slow; expected off, overlay, or log"},
      {"env_vsync", {{"TAVU_RENDER_VSYNC", "maybe"}, {"TAVU_RENDER_TARGET", "huge"}}, {}, nullptr,
       "invalid render vsync maybe; expected on or off"},
      {"env_target", {{"TAVU_RENDER_TARGET", ""}}, {}, nullptr, "invalid render target ; expected " + kTargets},
      {"env_window_mode", {{"TAVU_WINDOW_MODE", "WINDOWED"}}, {"--window-mode", "windowed"}, nullptr,
       "invalid window mode WINDOWED; expected windowed or fullscreen"},
      {"env_error_beats_command_line_error", {{"TAVU_RENDER_TIMING", "slow"}}, {"foo"}, nullptr,
       "invalid render timing slow; expected off, overlay, or log"},
  };
}
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, LaunchConfig, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each of these modes is settled as soon as its option is reached: `foo`, `bad` and `junk` would
// be errors if they were read. What comes before must still be valid, as the table's row with
// `foo` before `--help` shows.
TEST(LaunchModes, HelpVersionAndSmokeStopParsing) {
  const auto env = lookup_of({});
  const struct {
    std::vector<std::string> args;
    LaunchMode::Kind kind;
  } cases[] = {
      {argv_of({"-h"}), LaunchMode::Kind::Help},
      {argv_of({"--callsign", "x", "--help", "foo"}), LaunchMode::Kind::Help},
      {argv_of({"-V"}), LaunchMode::Kind::Version},
      {argv_of({"--version", "--render-backend", "bad"}), LaunchMode::Kind::Version},
      {argv_of({"--smoke-load-sdl", "junk"}), LaunchMode::Kind::SmokeLoadSdl},
      {argv_of({}), LaunchMode::Kind::Run},
  };
  for (const auto& c : cases) {
    const auto result = parse_launch_options(c.args, env);
    ASSERT_TRUE(result) << c.args.size();
    EXPECT_EQ(result->kind, c.kind);
  }
}

// The environment is checked before the arguments, so a bad variable is reported even when the
// arguments alone would just ask for help. That also holds when an option would replace the bad
// value, as the `env_backend` row shows.
TEST(LaunchModes, BadEnvironmentValueIsReportedEvenWithHelpOrVersion) {
  const auto env = lookup_of({{"TAVU_RENDER_BACKEND", "fast"}});
  for (const auto& args : {argv_of({"--help"}), argv_of({"--version"}), argv_of({"--smoke-load-sdl"})}) {
    const auto result = parse_launch_options(args, env);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ArgumentError{ArgumentError::Kind::InvalidRenderBackend, "fast"}));
  }
}

TEST(LaunchModes, NoErrorTextEverHoldsAnAccessToken) {
  const std::string token = "tok-Zq9";
  // Here the token is present and valid while another variable is the one that fails.
  const auto bad_env =
      parse_launch_options(argv_of({}), lookup_of({{"TAVU_CLIENT_ACCESS_TOKEN", token}, {"TAVU_RENDER_TIMING", "x"}}));
  ASSERT_FALSE(bad_env);
  EXPECT_EQ(bad_env.error().display().find(token), std::string::npos);
  // Three ways for a token to get near an error: joined to its option, where the text shows
  // `<redacted>` instead; accepted, but followed by a bad argument; and not valid UTF-8, where the
  // text names just the option.
  for (const auto& args : {argv_of({"--auth-access-token=" + token}), argv_of({"--auth-access-token", token, "foo"}),
                           argv_of({"--auth-access-token", token + "\xFF"})}) {
    const auto result = parse_launch_options(args, lookup_of({}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display().find(token), std::string::npos) << result.error().display();
  }
}

}  // namespace
}  // namespace tavu::shell
