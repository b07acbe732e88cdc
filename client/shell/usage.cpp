/*
 * Builds the help text in memory, one `line` call after another, and returns it without printing.
 * Nothing here reads the environment or the launch options: variable names and most defaults are
 * plain text, so the output is the same whatever the user has set. The text therefore has to be
 * kept in step by hand with the code that parses the options.
 */
#include "client/shell/usage.h"

#include <fmt/format.h>

#include "client/shell/launch_options.h"
#include "client/account/web_addresses.h"

namespace tavu::shell {

std::string usage_text() {
  // The indent put before the description lines that stand below their option. It is either joined
  // with `+` or passed as the first format argument, so a new width is set here alone.
  const std::string d(17, ' ');
  std::string text;
  // Adds the line break itself, so the callers' strings carry none and an empty string gives a
  // blank line. The view it takes may point into a temporary, as with `d + "..."`, because the
  // text is copied before the call returns.
  const auto line = [&text](std::string_view content) {
    text += content;
    text += '\n';
  };
  line("usage:");
  // The pieces are joined into one long line by the compiler, so each piece but the last must end
  // with a space to keep neighbouring options apart. The one placeholder takes the program name; a
  // literal brace added to the text would have to be doubled.
  line(fmt::format(
      "  {} [--bundle-root <path>] [--replay <manifest.json>] [--server-addr <host:port>] [--server-name <name>] "
      "[--server-trust-mode <public-pki|local-certificate>] [--server-cert <path>] [--callsign <name>] "
      "[--session <id>] [--auth-access-token <token>|--dev-auth-fixture] [--website-base-url <url>] "
      "[--client-bootstrap-url <url>|--client-bootstrap-file <path>] "
      "[--release-metadata-url <url>|--release-metadata-file <path>] [--render-backend <auto|software|gpu>] "
      "[--render-timing <off|overlay|log>] [--vsync <on|off>|--no-vsync] "
      "[--render-target <640x480|1024x768|1280x960|1920x1440>] [--window-mode <windowed|fullscreen>] "
      "[--auto-spawn|--no-auto-spawn] [--help] [--version]",
      kProgramName));
  line("");
  line("thin playable slice defaults:");
  // The defaults in this block are literals, not values taken from the launch options, so a
  // default changed there must be changed here as well.
  line(fmt::format("  --server-addr   QUIC server bind address to connect to (default: {})", "127.0.0.1:5000"));
  line(fmt::format("  --server-name   expected certificate name for the local dev server (default: {})", "localhost"));
  line(fmt::format("  --server-cert   DER certificate path written by `tavu_server` (default: {})",
                   "working/dev-localhost-cert.der"));
  line(fmt::format("  --callsign      local callsign presented to the session (default: {})", "ace"));
  line(fmt::format("  --session       shared session id to join (default: {})", "session-alpha"));
  line("  --no-auto-spawn join without sending the first spawn command automatically");
  line("");
  line("--replay <manifest.json>");
  // Joined with `+` and not formatted, so braces in this text would need no doubling.
  line(d +
       "open a local TVU replay bundle offline; skips auth, bootstrap, live server connection, joins, spawns, "
       "chat sends, and gameplay command sends");
  line("");
  line("--server-trust-mode <public-pki|local-certificate>");
  line(
      fmt::format("{}QUIC certificate trust strategy; bootstrap metadata selects public-pki for {}, while local dev "
                  "keeps local-certificate with --server-cert",
                  d, account::kWebDomain));
  line("");
  line("--auto-spawn    join and immediately request a server-assigned spawn");
  line("--auth-access-token <token>");
  line(d + "local/staging access token to authenticate before join; defaults to TAVU_CLIENT_ACCESS_TOKEN when set");
  line("");
  line("--dev-auth-fixture");
  line(d + "use the built-in local dev auth token accepted by tavu_server --dev-auth-fixture");
  line("");
  line("--website-base-url <url>");
  // The placeholders are filled by position: the indent, the web domain, then the variable name.
  // Reordering the sentence means reordering the arguments too.
  line(
      fmt::format("{}explicit website account handoff base URL override; bootstrap metadata normally selects {}, "
                  "and {} only seeds the pre-bootstrap fallback",
                  d, account::kWebDomain, "TAVU_WEBSITE_BASE_URL"));
  line("");
  line("--client-bootstrap-url <url>");
  line(fmt::format("{}native client bootstrap metadata URL; defaults to {} or {}", d, "TAVU_CLIENT_BOOTSTRAP_URL",
                   account::kBuiltinBootstrapUrl));
  line("--client-bootstrap-file <path>");
  line(fmt::format("{}local bootstrap metadata fixture; defaults to {} when set", d, "TAVU_CLIENT_BOOTSTRAP_FILE"));
  line("");
  line("--release-metadata-url <url>");
  // The built-in address comes from the shared account constants, so this line follows a change to
  // it, while the variable name beside it is a literal and does not.
  line(fmt::format("{}latest release metadata URL; defaults to {} or {}", d, "TAVU_RELEASE_METADATA_URL",
                   account::kBuiltinReleaseManifestUrl));
  line("--release-metadata-file <path>");
  line(fmt::format("{}local release metadata fixture; defaults to {} when set", d, "TAVU_RELEASE_METADATA_FILE"));
  line("");
  line("--render-backend <auto|software|gpu>");
  line(fmt::format("{}renderer backend request; defaults to {} or auto", d, "TAVU_RENDER_BACKEND"));
  line("--render-timing <off|overlay|log>");
  line(fmt::format("{}sampled frame timing output; defaults to {} or off", d, "TAVU_RENDER_TIMING"));
  line("");
  line("--vsync <on|off>");
  line(fmt::format("{}SDL present vsync mode; defaults to {} or on", d, "TAVU_RENDER_VSYNC"));
  line("--no-vsync     disable SDL present vsync and use internal 60 fps frame pacing");
  line("");
  line("--render-target <640x480|1024x768|1280x960|1920x1440>");
  line(
      fmt::format("{}internal render target (pixel density); accepts classic-640/hi-1024/hi-1280/hi-1920 aliases; "
                  "defaults to {} or 640x480",
                  d, "TAVU_RENDER_TARGET"));
  line("");
  line("--window-mode <windowed|fullscreen>");
  line(fmt::format("{}borderless desktop fullscreen mode; defaults to {} or windowed", d, "TAVU_WINDOW_MODE"));
  line("");
  // The order the program follows: the built-in bundle is always present,
  // so nothing after it is ever consulted.
  line("bundle lookup order:");
  line("  1. --bundle-root <path>");
  line(fmt::format("  2. {}=<path>", "TAVU_ASSET_BUNDLE_ROOT"));
  line("  3. built-in release bundle");
  line("");
  line("current version:");
  // The same two constants give the start-up gates their log prefix and the version they check for
  // updates, so the version shown here is the one those checks compare.
  line(fmt::format("  {} {}", kProgramName, kClientVersion));
  return text;
}

}  // namespace tavu::shell
