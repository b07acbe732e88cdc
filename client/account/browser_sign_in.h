#pragma once
// Browser sign-in with PKCE: the attempt and its material, the authorize URL
// on the website, the tavu://auth/callback URL the website sends back, and
// the exchange of its one-time code for session tokens. No error text quotes
// a callback URL, a code or a token.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/account/account_api.h"
#include "support/secret_text.h"

namespace tavu::account {

using WallClock = std::chrono::system_clock;

struct BrowserSignInAttempt {
  std::string state;           // base64url of 32 random bytes
  std::string nonce;           // base64url of 32 random bytes
  SecretText code_verifier;    // base64url of 32 random bytes; only ever sent in the exchange
  std::string code_challenge;  // base64url of SHA-256(code_verifier)
  WallClock::time_point issued_at;
  WallClock::time_point expiry;  // issued_at + 600 s
  bool operator==(const BrowserSignInAttempt&) const = default;
};

inline constexpr std::chrono::seconds kBrowserSignInLifetime{600};
inline constexpr std::string_view kAuthRedirectUri = "tavu://auth/callback";

enum class WebsiteAccountPage : std::uint8_t { Signup, Login, ForgotPassword, Account, Profile };
std::string_view website_account_page_path(WebsiteAccountPage page);

struct AuthCallback {
  SecretText code;
  std::string state;
  bool operator==(const AuthCallback&) const = default;
};

struct CodeExchangeRequest {
  SecretText code;
  std::string state;
  SecretText code_verifier;
  std::string client_version;
  std::string protocol_version;
};

struct NativeAuthError {
  enum class Kind : std::uint8_t {
    InvalidPkceMaterial,
    InvalidHandoffUrl,
    InvalidAuthBaseUrl,
    InvalidCallbackUrl,
    CallbackMissingCode,
    CallbackMissingState,
    BrowserAuthorizationRejected,
    CallbackStateMismatch,
    CallbackExpired,
    CodeExchangeFailed,
    ExchangeResponseParseFailed,
    ExchangeRejected,
  };
  Kind kind;
  std::string text{};  // the variant's inserted text, when it has one
  std::string display() const;
  friend bool operator==(const NativeAuthError&, const NativeAuthError&) = default;
};

// 16 to 256 characters, each an ASCII letter or digit or one of "-._~".
bool is_pkce_material(std::string_view text);

// base64url without padding.
std::string base64url_no_padding(std::span<const std::uint8_t> bytes);

// Fills the span with random bytes or says why it could not.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;
RandomSource system_random_source();

std::expected<BrowserSignInAttempt, NativeAuthError> generate_pkce_material(
    WallClock::time_point now, const RandomSource& random = system_random_source());

std::expected<std::string, NativeAuthError> build_authorize_url(std::string_view website_base_url,
                                                                WebsiteAccountPage page,
                                                                const BrowserSignInAttempt& attempt,
                                                                std::string_view client_version,
                                                                std::string_view protocol_version);

// A fresh attempt and its authorize URL. The versions are the build's, as
// built ("0.3.2", "10").
std::expected<std::pair<BrowserSignInAttempt, std::string>, NativeAuthError> begin_browser_sign_in(
    std::string_view website_base_url, WebsiteAccountPage page, std::string_view client_version,
    std::string_view protocol_version, WallClock::time_point now = WallClock::now(),
    const RandomSource& random = system_random_source());

std::expected<AuthCallback, NativeAuthError> parse_auth_callback_url(std::string_view text);

// Time first (accepted up to and at `expiry`), then the state.
std::expected<AuthCallback, NativeAuthError> check_callback_attempt(const AuthCallback& callback,
                                                                    const BrowserSignInAttempt& attempt,
                                                                    WallClock::time_point now);

CodeExchangeRequest exchange_attempt_fields(const AuthCallback& checked, const BrowserSignInAttempt& attempt,
                                            std::string_view client_version, std::string_view protocol_version);

// The exchange's path under the account service, and its limits: a stalled
// or oversized answer is refused.
inline constexpr std::string_view kExchangePath = "/api/account/native/exchange";
inline constexpr std::chrono::milliseconds kExchangeTimeLimit{8000};
inline constexpr std::size_t kExchangeBodyLimit = 65536;

// The compact camelCase body of the exchange.
std::string code_exchange_body(const CodeExchangeRequest& request);

std::expected<AccountSessionTokens, NativeAuthError> exchange_auth_code(
    std::string_view auth_base_url, const CodeExchangeRequest& request,
    const AccountTestTransport* transport = nullptr);

// Parse, attempt check on the wall clock, exchange; the first failure's text.
std::expected<AccountSessionTokens, std::string> complete_browser_sign_in(
    std::string_view auth_base_url, std::string_view callback_url, const BrowserSignInAttempt& attempt,
    std::string_view client_version, std::string_view protocol_version, WallClock::time_point now = WallClock::now(),
    const AccountTestTransport* transport = nullptr);

// ---- opening a URL in the browser

struct BrowserOpenError {
  std::string url;
  std::string detail;
  // "failed to open {} in system browser: {}".
  std::string display() const;
  friend bool operator==(const BrowserOpenError&, const BrowserOpenError&) = default;
};

// Only absolute https addresses (http to a loopback name), without user
// information, control characters or white space, at most 8 KiB, are ever
// handed to the launcher.
inline constexpr std::size_t kMaxBrowserUrlBytes = 8192;
bool is_browser_openable_url(std::string_view url);

// Hands the URL to the desktop's handler and waits for the launcher.
std::expected<void, BrowserOpenError> open_url_in_browser(std::string_view url);

}  // namespace tavu::account
