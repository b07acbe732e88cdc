// Fuzzes the sign-in callback URL parser, the text every second copy of the
// client is started with: no crash; an accepted callback has PKCE material
// for code and state and reads back the same from its canonical form; the
// hand-off takes every accepted callback; a refusal's text quotes nothing of
// the URL. Any disagreement traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "client/account/browser_sign_in.h"
#include "client/account/callback_handoff.h"
#include "support/url.h"

namespace {

using namespace tavu::account;

[[noreturn]] void fail(const char* what, std::string_view a) {
  std::fprintf(stderr, "%s\n  %.*s\n", what, static_cast<int>(a.size()), a.data());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_auth_callback_url(input);
  if (!parsed) {
    const std::string text = parsed.error().display();
    if (text.empty()) fail("empty error text", input);
    // The parser's texts are all fixed: nothing of the URL is kept.
    if (parsed.error().kind == NativeAuthError::Kind::BrowserAuthorizationRejected && !parsed.error().text.empty()) {
      fail("the refusal keeps words of the URL", input);
    }
    if (parsed.error().kind == NativeAuthError::Kind::InvalidCallbackUrl) {
      const std::string& inserted = parsed.error().text;
      bool known = inserted == "callback must target tavu://auth/callback" ||
                   inserted == "callback code/state contains invalid PKCE material";
      for (int kind = 0; kind <= static_cast<int>(tavu::support::UrlErrorKind::UnsupportedScheme); ++kind) {
        known =
            known || inserted == (tavu::support::UrlError{static_cast<tavu::support::UrlErrorKind>(kind)}).display();
      }
      if (!known) fail("error text is not one of the fixed texts", input);
    }
    return 0;
  }
  if (!is_pkce_material(parsed->code.expose()) || !is_pkce_material(parsed->state)) {
    fail("accepted callback without PKCE material", input);
  }
  if (!is_auth_callback_argument(input)) fail("accepted callback is not a hand-off argument", input);
  // The hand-off takes it: without a per-user folder only the path is missing.
  if (size <= kMaxAuthCallbackBytes) {
    auto stored = store_auth_callback_url(input, [](std::string_view) { return std::optional<std::string>{}; });
    if (stored || stored.error() != "native auth callback file path is unavailable") {
      fail("hand-off refuses an accepted callback", input);
    }
  }
  const std::string canonical = "tavu://auth/callback?code=" + parsed->code.expose() + "&state=" + parsed->state;
  auto again = parse_auth_callback_url(canonical);
  if (!again || *again != *parsed) fail("canonical form reads back differently", canonical);
  return 0;
}
