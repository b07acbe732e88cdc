/*
 * Signs a player in through the system browser with PKCE. begin_browser_sign_in draws an attempt
 * and builds the website URL; the website later answers with a callback URL, which
 * complete_browser_sign_in parses, checks against that attempt and exchanges for tokens over HTTP.
 * The attempt is the state that links the two halves: the caller keeps it in between, since the
 * code verifier is not in the URL. Inner steps report a NativeAuthError, which the last call
 * flattens to text. The opening of browser URLs, with its own address check, stands apart at the
 * end.
 */
#include "client/account/browser_sign_in.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/account/account_documents.h"
#include "client/platform/random.h"
#include "client/platform/url_launcher.h"
#include "support/crypto.h"
#include "support/http/http_client.h"
#include "support/text.h"
#include "support/url.h"
#include "support/try.h"

namespace tavu::account {

namespace {

using Kind = NativeAuthError::Kind;

// The text may be left out for the kinds whose display() has a fixed sentence.
NativeAuthError error_of(Kind kind, std::string text = {}) { return NativeAuthError{kind, std::move(text)}; }

}  // namespace

// Each path starts with a slash and is appended to the base URL as plain text, so the base should
// come without a trailing one. A value outside the enumeration falls through to the login page.
std::string_view website_account_page_path(WebsiteAccountPage page) {
  switch (page) {
    case WebsiteAccountPage::Signup: return "/account/signup/";
    case WebsiteAccountPage::Login: return "/account/login/";
    case WebsiteAccountPage::ForgotPassword: return "/account/forgot-password/";
    case WebsiteAccountPage::Account: return "/account/";
    case WebsiteAccountPage::Profile: return "/account/profile/";
  }
  return "/account/login/";
}

// Kinds that carry detail append text to their sentence; for the others text is ignored, so detail
// given to CallbackExpired, for example, would not be shown.
std::string NativeAuthError::display() const {
  switch (kind) {
    case Kind::InvalidPkceMaterial: return "invalid native auth PKCE material";
    case Kind::InvalidHandoffUrl: return fmt::format("invalid native auth handoff URL: {}", text);
    case Kind::InvalidAuthBaseUrl: return fmt::format("invalid native auth base URL: {}", text);
    case Kind::InvalidCallbackUrl: return fmt::format("invalid native auth callback URL: {}", text);
    case Kind::CallbackMissingCode: return "native auth callback is missing code";
    case Kind::CallbackMissingState: return "native auth callback is missing state";
    case Kind::BrowserAuthorizationRejected: return "native auth browser authorization rejected";
    case Kind::CallbackStateMismatch: return "native auth callback state mismatch";
    case Kind::CallbackExpired: return "native auth callback expired";
    case Kind::CodeExchangeFailed: return fmt::format("native auth code exchange failed: {}", text);
    case Kind::ExchangeResponseParseFailed: return fmt::format("native auth exchange response parse failed: {}", text);
    case Kind::ExchangeRejected: return fmt::format("native auth exchange rejected: {}", text);
  }
  return "native auth failed";
}

// Accepts 16 to 256 characters out of letters, digits and "-._~", which pass through a URL query
// without escaping. The ranges are spelled out so that the locale has no say. An empty text fails
// on length.
bool is_pkce_material(std::string_view text) {
  if (text.size() < 16 || text.size() > 256) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

// Encodes six bits per character and leaves out the "=" padding. For the single byte 0xFF the loop
// emits 63, "_", and keeps two bits; these are shifted up by four to give 48, "w", so the result
// is "_w".
std::string base64url_no_padding(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters, and no bytes give
  // 0.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t byte : bytes) {
    // Old bits are pushed out at the top, which is well defined for an unsigned type. At most 4
    // bits are left over before a byte is added, so the 12 that matter always fit, and the mask
    // with 63 drops those already written.
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  // Pads the leftover bits with zeros on the right to fill a last character. 32 bytes are 256
  // bits: 42 full characters and 4 bits over, shifted here by 2.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

RandomSource system_random_source() {
  return [](std::span<std::uint8_t> out) { return platform::fill_random(out); };
}

// Draws three independent values of 32 bytes each, for state, nonce and verifier, and gives back
// an attempt only if every draw succeeds. The time and the random source are passed in, so a
// caller can fix both.
std::expected<BrowserSignInAttempt, NativeAuthError> generate_pkce_material(WallClock::time_point now,
                                                                            const RandomSource& random) {
  std::array<std::string, 3> drawn;
  for (auto& text : drawn) {
    std::array<std::uint8_t, 32> bytes{};
    // A failing random source must not leave predictable material behind.
    if (!random || !random(bytes)) return std::unexpected(error_of(Kind::InvalidPkceMaterial));
    text = base64url_no_padding(bytes);
  }
  // A successful draw encodes to 43 allowed characters and passes; the check holds the values sent
  // out to the same rule that parse_auth_callback_url applies to the state coming back.
  for (const auto& text : drawn) {
    if (!is_pkce_material(text)) return std::unexpected(error_of(Kind::InvalidPkceMaterial));
  }
  BrowserSignInAttempt attempt;
  attempt.state = std::move(drawn[0]);
  attempt.nonce = std::move(drawn[1]);
  // Has to come before the next line, which moves the verifier text away. The hash is taken over
  // the encoded text and not the 32 raw bytes, because that text is what the service receives and
  // hashes for its comparison.
  attempt.code_challenge = base64url_no_padding(support::sha256(drawn[2]));
  attempt.code_verifier = SecretText(std::move(drawn[2]));
  attempt.issued_at = now;
  attempt.expiry = now + kBrowserSignInLifetime;
  return attempt;
}

// Joins the base and the page path, parses the result to reject a malformed base, and then sets
// the query.
std::expected<std::string, NativeAuthError> build_authorize_url(std::string_view website_base_url,
                                                                WebsiteAccountPage page,
                                                                const BrowserSignInAttempt& attempt,
                                                                std::string_view client_version,
                                                                std::string_view protocol_version) {
  const std::string text = std::string(website_base_url) + std::string(website_account_page_path(page));
  auto url = support::parse_url(text);
  if (!url) return std::unexpected(error_of(Kind::InvalidHandoffUrl, url.error().display()));
  // The query holds the challenge but not the verifier, so what passes through the browser is not
  // enough to redeem the code. "S256" names the SHA-256 step in generate_pkce_material and has to
  // change along with it.
  url->query = support::serialize_form_urlencoded({{"nativeAuth", "pkce"},
                                                   {"redirectUri", std::string(kAuthRedirectUri)},
                                                   {"state", attempt.state},
                                                   {"nonce", attempt.nonce},
                                                   {"codeChallenge", attempt.code_challenge},
                                                   {"codeChallengeMethod", "S256"},
                                                   {"clientVersion", std::string(client_version)},
                                                   {"protocolVersion", std::string(protocol_version)}});
  return url->serialize();
}

// Prepares the sign-in without opening the browser. The caller keeps the returned attempt until
// the callback arrives: a new attempt has another state and verifier and cannot complete this URL.
std::expected<std::pair<BrowserSignInAttempt, std::string>, NativeAuthError> begin_browser_sign_in(
    std::string_view website_base_url, WebsiteAccountPage page, std::string_view client_version,
    std::string_view protocol_version, WallClock::time_point now, const RandomSource& random) {
  auto attempt = generate_pkce_material(now, random);
  if (!attempt) return support::forward_error(attempt);
  auto url = build_authorize_url(website_base_url, page, *attempt, client_version, protocol_version);
  if (!url) return support::forward_error(url);
  return std::pair{std::move(*attempt), std::move(*url)};
}

// Takes the code and state out of a callback URL. It checks the form alone; whether the state
// belongs to a running attempt is decided by check_callback_attempt.
std::expected<AuthCallback, NativeAuthError> parse_auth_callback_url(std::string_view text) {
  auto url = support::parse_url(text);
  if (!url) return std::unexpected(error_of(Kind::InvalidCallbackUrl, url.error().display()));
  // The match is exact: a URL without a host, one with an opaque path or one ending in
  // "/callback/" is refused.
  if (url->scheme != "tavu" || url->host != std::optional<std::string>("auth") || url->opaque_path ||
      url->path != "/callback") {
    return std::unexpected(error_of(Kind::InvalidCallbackUrl, "callback must target tavu://auth/callback"));
  }
  // The code and state pointers below point into this list, so it has to outlive them. A URL with
  // no query gives an empty text and so ends as a missing code.
  const auto pairs = support::parse_form_urlencoded(url->query.value_or(""));
  const std::string* code = nullptr;
  const std::string* state = nullptr;
  // The website's refusal wins over anything else in the same URL. Its
  // words are not kept: any page can start us with a URL that says anything,
  // and no window may speak for it.
  for (const auto& pair : pairs) {
    if (pair.first == "error") return std::unexpected(error_of(Kind::BrowserAuthorizationRejected));
  }
  // The first pair of a name counts and later ones are ignored: in "code=A&code=B" the code is A.
  for (const auto& [key, value] : pairs) {
    if (key == "code" && code == nullptr) code = &value;
    if (key == "state" && state == nullptr) state = &value;
  }
  if (code == nullptr) return std::unexpected(error_of(Kind::CallbackMissingCode));
  if (state == nullptr) return std::unexpected(error_of(Kind::CallbackMissingState));
  // A key that is present with an empty value lands here and not in the missing cases above, as it
  // is shorter than 16 characters.
  if (!is_pkce_material(*code) || !is_pkce_material(*state)) {
    return std::unexpected(error_of(Kind::InvalidCallbackUrl, "callback code/state contains invalid PKCE material"));
  }
  return AuthCallback{SecretText(*code), *state};
}

// Ties the callback to the attempt this client started. Expiry is tested first, so a late callback
// with a foreign state is reported as expired. A callback at the exact expiry time still passes.
std::expected<AuthCallback, NativeAuthError> check_callback_attempt(const AuthCallback& callback,
                                                                    const BrowserSignInAttempt& attempt,
                                                                    WallClock::time_point now) {
  if (now > attempt.expiry) return std::unexpected(error_of(Kind::CallbackExpired));
  if (callback.state != attempt.state) return std::unexpected(error_of(Kind::CallbackStateMismatch));
  return callback;
}

// Expects the result of check_callback_attempt; the type is the same before and after that check,
// so the order is up to the caller. The verifier comes from the attempt, not from the callback.
CodeExchangeRequest exchange_attempt_fields(const AuthCallback& checked, const BrowserSignInAttempt& attempt,
                                            std::string_view client_version, std::string_view protocol_version) {
  return CodeExchangeRequest{checked.code, checked.state, attempt.code_verifier, std::string(client_version),
                             std::string(protocol_version)};
}

// Writes the request as compact JSON with the keys in the order set here. The result holds the
// code and the verifier in plain text, so it must not reach a log.
std::string code_exchange_body(const CodeExchangeRequest& request) {
  nlohmann::ordered_json body;
  body["code"] = request.code.expose();
  body["state"] = request.state;
  body["codeVerifier"] = request.code_verifier.expose();
  body["clientVersion"] = request.client_version;
  body["protocolVersion"] = request.protocol_version;
  // Invalid UTF-8, as a version text might contain, is replaced by U+FFFD; the library's default
  // handler would throw.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Posts the code and verifier once and turns the answer into tokens. A bad base URL, a failed
// request, an unreadable answer and a refusal each have their own error kind.
std::expected<AccountSessionTokens, NativeAuthError> exchange_auth_code(std::string_view auth_base_url,
                                                                        const CodeExchangeRequest& request,
                                                                        const AccountTestTransport* transport) {
  auto base = support::parse_url(auth_base_url);
  if (!base) return std::unexpected(error_of(Kind::InvalidAuthBaseUrl, base.error().display()));
  // Checked before the request is built, because its body carries the code and verifier in the
  // clear; plain http is accepted for a loopback host alone.
  if (!(base->scheme == "https" || (base->scheme == "http" && support::is_loopback_host(*base)))) {
    return std::unexpected(
        error_of(Kind::InvalidAuthBaseUrl, "auth base URL must be https, except localhost for local testing"));
  }
  auto endpoint = support::join_url(*base, kExchangePath);
  if (!endpoint) { return std::unexpected(error_of(Kind::InvalidAuthBaseUrl, endpoint.error().display())); }

  support::HttpRequest http;
  http.method = support::HttpMethod::Post;
  http.url = endpoint->serialize();
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = code_exchange_body(request);
  http.timeout = kExchangeTimeLimit;
  http.body_limit = kExchangeBodyLimit;
  // A status of 400 or more ends as an error without its body being read.
  http.document = true;
  // Stays null in a normal run; a test transport supplies hooks and may also replace the time
  // limit set above.
  const support::HttpTestHooks* hooks = nullptr;
  if (transport != nullptr) {
    hooks = &transport->hooks;
    if (transport->time_limit) http.timeout = *transport->time_limit;
  }
  auto answer = support::http_request(http, hooks);
  if (!answer) {
    // A refused status or an oversized answer came from the service; any
    // other failure means it never answered, and the reason goes to the log.
    using support::HttpErrorKind;
    const auto kind = answer.error().kind;
    if (kind != HttpErrorKind::Status && kind != HttpErrorKind::Redirect && kind != HttpErrorKind::BodyTooLarge) {
      report_unanswered_request(kExchangePath, answer.error());
    }
    return std::unexpected(error_of(Kind::CodeExchangeFailed, answer.error().display()));
  }
  // Statuses from 400 up have already ended as errors through http.document, so this catches an
  // answer below 200 or from 300 to 399.
  if (answer->status < 200 || answer->status >= 300) {
    return std::unexpected(error_of(Kind::CodeExchangeFailed, fmt::format("HTTP status {}", answer->status)));
  }

  auto doc = read_account_document<NativeAuthExchangeResponseDocument>(answer->body);
  if (!doc) return std::unexpected(error_of(Kind::ExchangeResponseParseFailed, doc.error().display()));
  // The state is judged before the tokens: with any other state the answer is a refusal even if it
  // carries tokens, and its code, or the fallback word, becomes the reason.
  if (doc->state != "authenticated") {
    return std::unexpected(error_of(Kind::ExchangeRejected, doc->code.value_or("authorization_exchange_rejected")));
  }
  // These fields are optional in the descriptor, so their presence is enforced here, once the
  // state says they are due.
  auto missing = [](std::string_view key) {
    return std::unexpected(
        error_of(Kind::ExchangeResponseParseFailed, fmt::format("authenticated exchange response missing {}", key)));
  };
  // A blank token counts as missing, so a string of spaces is not handed on as a session.
  if (!doc->access_token || support::is_blank(doc->access_token->expose())) return missing("access_token");
  if (!doc->refresh_token || support::is_blank(doc->refresh_token->expose())) return missing("refresh_token");
  if (!doc->client_session_id || support::is_blank(*doc->client_session_id)) return missing("client_session_id");
  return AccountSessionTokens{std::move(*doc->access_token), std::move(*doc->refresh_token),
                              std::move(*doc->client_session_id)};
}

// Runs the second half of the sign-in in a fixed order: parse, check against the attempt,
// exchange. The attempt is const and is not marked as used, so it is the caller who drops it
// afterwards.
std::expected<AccountSessionTokens, std::string> complete_browser_sign_in(
    std::string_view auth_base_url, std::string_view callback_url, const BrowserSignInAttempt& attempt,
    std::string_view client_version, std::string_view protocol_version, WallClock::time_point now,
    const AccountTestTransport* transport) {
  auto callback = parse_auth_callback_url(callback_url);
  if (!callback) return std::unexpected(callback.error().display());
  auto checked = check_callback_attempt(*callback, attempt, now);
  if (!checked) return std::unexpected(checked.error().display());
  // Reached only after both checks, so a malformed, late or foreign callback causes no network
  // request.
  auto tokens = exchange_auth_code(
      auth_base_url, exchange_attempt_fields(*checked, attempt, client_version, protocol_version), transport);
  if (!tokens) return std::unexpected(tokens.error().display());
  return std::move(*tokens);
}

std::string BrowserOpenError::display() const {
  return fmt::format("failed to open {} in system browser: {}", url, detail);
}

// Decides whether a URL may go to the system browser. The characters are checked in the raw text
// because open_url_in_browser passes on that text and not the parsed form.
bool is_browser_openable_url(std::string_view text) {
  if (text.empty() || text.size() > kMaxBrowserUrlBytes) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Covers the ASCII controls, the space and DEL.
    if (byte < 0x21 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // Malformed UTF-8 is refused, and a good sequence is stepped over as a whole: a three-byte
    // character moves i on by 3.
    const auto decoded = support::decode_utf8(text.substr(i));
    if (!decoded) return false;
    // C1 controls and every other Unicode white space.
    if (decoded->code_point < 0xA0 || support::is_unicode_white_space(decoded->code_point)) return false;
    i += decoded->length;
  }
  auto url = support::parse_url(text);
  if (!url || !url->host || url->host->empty()) return false;
  if (!url->username.empty() || !url->password.empty()) return false;
  // "@" with nothing before it still names user information.
  const auto slashes = text.find("//");
  // Limits the search for "@" to the part between "//" and the next "/", "?" or "#", so an "@" in
  // a path or query is allowed. When none of these follows, the end is npos and substr stops at
  // the end of the text.
  const std::size_t authority_start = slashes == std::string_view::npos ? 0 : slashes + 2;
  const auto authority_end = text.find_first_of("/?#", authority_start);
  if (text.substr(authority_start, authority_end - authority_start).find('@') != std::string_view::npos) return false;
  return url->scheme == "https" || (url->scheme == "http" && support::is_loopback_host(*url));
}

// Checks the URL before the launcher runs, so a refused one starts no process. The error owns a
// copy of the URL and can outlive the view passed in.
std::expected<void, BrowserOpenError> open_url_in_browser(std::string_view url) {
  if (!is_browser_openable_url(url)) {
    return std::unexpected(BrowserOpenError{std::string(url), "refused: not an https address"});
  }
  if (auto launched = platform::run_url_launcher(std::string(url)); !launched) {
    return std::unexpected(BrowserOpenError{std::string(url), std::move(launched.error())});
  }
  return {};
}

}  // namespace tavu::account
