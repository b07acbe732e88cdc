/*
 * Turns account operations into HTTP calls along one path: an endpoint function builds an ordered
 * JSON object, finish_body encodes it, send performs the request and sorts out failures, and
 * receive_document parses a 2xx answer. Parsing proves only the shape, so the endpoint functions
 * then check version, state and field limits; post_account_email_request leaves that to its
 * caller. Failures travel back as the error side of AccountResult. Nothing is remembered between
 * calls: the client is passed as const, tokens come in as arguments, and new tokens go back in the
 * returned document for the caller to keep.
 */
#include "client/account/account_api.h"

#include <charconv>
#include <limits>
#include <utility>

#include "client/account/account_documents.h"
#include "support/json/write.h"
#include "support/log.h"
#include "support/text.h"
#include "support/url.h"
#include "support/try.h"

namespace tavu::account {

namespace {

using support::HttpMethod;
using support::HttpRequest;
using support::HttpResponse;

// Counts bytes of the encoded JSON, not of the single fields; a body of exactly 16384 bytes still
// passes finish_body.
constexpr std::size_t kMaxRequestBody = 16384;
// Applied twice: send gives it to the HTTP client as the body limit, and read_response_body tests
// it again, which also covers answers handed straight to the public receive helpers.
constexpr std::size_t kMaxAnswerBody = 65536;
constexpr std::size_t kMaxBearer = 4096;
// This limit and kMaxRejectedMessage count Unicode characters, not bytes. In UTF-8 a character
// takes up to four bytes, so an 80-character label can fill 320 bytes.
constexpr std::size_t kMaxDeviceLabel = 80;
constexpr std::size_t kMaxRejectedMessage = 160;
constexpr std::size_t kMaxSessions = 50;
// Shortest access or refresh token, in bytes, that is accepted from the service. It is not applied
// to tokens being sent.
constexpr std::size_t kMinToken = 32;
constexpr auto kTimeLimit = std::chrono::seconds(8);
// Used only by check_callsign_availability; the other endpoints keep the default kTimeLimit from
// Endpoint.
constexpr auto kCallsignTimeLimit = std::chrono::seconds(3);
constexpr std::string_view kDefaultRejectedMessage = "The account request was not accepted.";

// The first `count` Unicode scalar values; ill-formed bytes count one each.
std::string first_characters(std::string_view text, std::size_t count) {
  // Byte offset of the next character, while n counts characters. With "éab" and count 2, the
  // offset goes 0, 2, 3 and the result is the three bytes of "éa", so a multi-byte character is
  // never cut in half. A text shorter than count comes back whole.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    auto decoded = support::decode_utf8(text.substr(at));
    at += decoded ? decoded->length : 1;
  }
  return std::string(text.substr(0, at));
}

// Accepts a decimal number from 1 to 2^64-1, with at most one leading plus sign. "+7" and "007"
// pass; "", "+", "0", "-1" and "++7" fail.
bool is_unsigned_id(std::string_view text) {
  // std::from_chars does not take a plus sign, so it has to be removed before the digits are
  // checked and parsed.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code catches overflow: 18446744073709551616 is all digits but does not fit in 64
  // bits, so it is refused. The last test excludes zero.
  return ec == std::errc{} && end == text.data() + text.size() && value > 0;
}

// Compares against explicit ASCII ranges, so the result does not depend on the locale and any byte
// of a multi-byte UTF-8 character fails.
bool is_callsign_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Both bounds are inclusive. Measuring bytes is the same as measuring characters here, because
// only ASCII characters get through the loop.
bool is_callsign_text(std::string_view text, std::size_t min, std::size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (char c : text) {
    if (!is_callsign_char(c)) return false;
  }
  return true;
}

// Limits a code taken from an error answer to 1 to 64 lower-case letters, digits and underscores.
// It matters because AccountApiError::code() later returns that text unchanged.
bool is_error_code(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Shared by the three endpoints whose answers hold a profile. The profile has its own
// schema_version, separate from that of a document wrapped around it.
bool profile_check(const NativeProfile& p) {
  return p.schema_version == 1 && !p.email.empty() && !p.callsign.empty() && !p.avatar_preset_id.empty();
}

// The reason is returned unchanged by display(), so pass fixed texts only and never put user input
// or a token into it.
AccountApiError invalid_request(std::string_view reason) { return InvalidRequest{std::string(reason)}; }

// The body of one request: the writer's object, compact, within the limit.
AccountResult<std::string> finish_body(const json::ordered_json& doc) {
  std::string body;
  // Encoding may throw, while the functions here report failure through AccountResult. Catching
  // everything turns such an exception into an InvalidRequest, and its fixed text keeps field
  // values out of the error.
  try {
    body = json::to_wire(doc);
  } catch (...) { return std::unexpected(invalid_request("request could not be encoded")); }
  if (body.size() > kMaxRequestBody) return std::unexpected(invalid_request("request is too large"));
  return body;
}

// One request as data for send. It is filled by position, so changing the order of the fields
// would break the call sites. The path and the bearer are borrowed and must outlive the call; only
// the body is owned.
struct Endpoint {
  HttpMethod method = HttpMethod::Post;
  std::string_view path;
  // Null means that no Authorization header is sent. That differs from a blank token, which send
  // refuses.
  const SecretText* bearer = nullptr;
  std::optional<std::string> body;  // none for GET
  // Callers that leave out the fifth value get the eight-second default.
  std::chrono::milliseconds time_limit = kTimeLimit;
};

// Sends one request and classifies the outcome: a success answer comes
// back, anything else is already the error.
AccountResult<HttpResponse> send(const AccountApiClient& client, const Endpoint& endpoint) {
  // The base is stored as text and parsed again for each request, so a client filled in by hand
  // with a bad address fails here instead of reaching the network.
  auto base = support::parse_url(client.base_url);
  if (!base) return std::unexpected(InvalidBaseUrl{});
  auto url = support::join_url(*base, endpoint.path);
  if (!url) return std::unexpected(InvalidBaseUrl{});

  HttpRequest request;
  request.method = endpoint.method;
  request.url = url->serialize();
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Content-Type", "application/json");
  if (endpoint.bearer != nullptr) {
    const std::string& token = endpoint.bearer->expose();
    // Checked before any connection is made: a blank token, or one longer than 4096 bytes, ends
    // the call as InvalidRequest. The limit covers the token alone, without the "Bearer " prefix.
    if (support::is_blank(token) || token.size() > kMaxBearer) {
      return std::unexpected(invalid_request("invalid access token"));
    }
    request.headers.emplace_back("Authorization", "Bearer " + token);
  }
  if (endpoint.body) request.body = *endpoint.body;
  request.timeout = endpoint.time_limit;
  request.body_limit = kMaxAnswerBody;
  request.document = false;
  request.accept_gzip = true;

  const support::HttpTestHooks* hooks = nullptr;
  // Comes after the endpoint's own limit has been set, so a time limit given by a test replaces
  // it, including the shorter one for callsigns.
  if (client.test_transport) {
    hooks = &client.test_transport->hooks;
    if (client.test_transport->time_limit) request.timeout = *client.test_transport->time_limit;
  }
  auto answer = support::http_request(request, hooks);
  if (!answer) {
    // An error answer too long to read still has its status.
    if (answer.error().kind == support::HttpErrorKind::BodyTooLarge && answer.error().status >= 400) {
      return std::unexpected(status_fallback_error(static_cast<std::uint16_t>(answer.error().status)));
    }
    // A success status with an oversized body means the service did respond, so the answer is
    // reported as invalid and not as an outage, and no unanswered-request line is written.
    if (answer.error().kind == support::HttpErrorKind::BodyTooLarge && answer.error().status >= 200 &&
        answer.error().status < 300) {
      return std::unexpected(InvalidResponse{});
    }
    report_unanswered_request(endpoint.path, answer.error());
    return std::unexpected(TemporarilyUnavailable{});
  }
  const int status = answer->status;
  if (status >= 400) {
    // Clamps before narrowing to 16 bits. Without it a status of 65536 would wrap to 0 and lose
    // its meaning as an error.
    const auto code = static_cast<std::uint16_t>(status > 65535 ? 65535 : status);
    return std::unexpected(read_api_error_response(code, *answer));
  }
  // No redirect is followed: its target is never contacted.
  if (status >= 300 || status < 200) return std::unexpected(TemporarilyUnavailable{});
  return std::move(*answer);
}

// Cuts off parameters before comparing, so "application/json; charset=utf-8" is accepted through
// its part before the semicolon. An answer without a content type is refused.
bool is_json_content_type(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string_view type = *value;
  if (auto semi = type.find(';'); semi != std::string_view::npos) type = type.substr(0, semi);
  return type == "application/json";
}

// Tests the content type first, then the size, then parses; each failure ends as InvalidResponse.
// A document returned from here has the right shape only: its version, state and value ranges are
// still unchecked.
template <class T>
AccountResult<T> receive_document(const HttpResponse& answer) {
  if (!is_json_content_type(answer.content_type)) return std::unexpected(InvalidResponse{});
  auto body = read_response_body(answer);
  if (!body) return support::forward_error(body);
  auto doc = read_account_document<T>(*body);
  if (!doc) return std::unexpected(InvalidResponse{});
  return std::move(*doc);
}

// Joins send and receive_document for one answer type. Errors from send, including rejections by
// the service, pass through unchanged, so a caller sees the original cause.
template <class T>
AccountResult<T> call(const AccountApiClient& client, const Endpoint& endpoint) {
  auto answer = send(client, endpoint);
  if (!answer) return support::forward_error(answer);
  return receive_document<T>(*answer);
}

// For endpoints answering with a plain ActionResponse. The state is left unchecked because the
// expected word differs by endpoint; callers usually wrap this in expect_state.
AccountResult<ActionResponse> post_action(const AccountApiClient& client, std::string_view path,
                                          const SecretText* bearer, const json::ordered_json& doc) {
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  return call<ActionResponse>(client, Endpoint{HttpMethod::Post, path, bearer, std::move(*body)});
}

// Takes the whole result, not just the document, so it can be wrapped directly around post_action.
// An earlier error is forwarded first; only a real answer is tested for version 1 and the expected
// state.
AccountResult<void> expect_state(const AccountResult<ActionResponse>& answer, std::string_view state) {
  if (!answer) return support::forward_error(answer);
  if (answer->schema_version != 1 || answer->state != state) return std::unexpected(InvalidResponse{});
  return {};
}

}  // namespace

void report_unanswered_request(std::string_view path, const support::HttpError& error) {
  support::write_event_line(support::format_log_line(
      "", {{"native_account_api", "unavailable"}, {"path", path}, {"detail", error.display()}}));
}

// ---- errors

std::string AccountApiError::code() const {
  // std::visit needs an overload for every alternative, so adding an error type without extending
  // this visitor fails to compile. Only Rejected yields a text that can come from the service; the
  // others give fixed codes.
  struct Visitor {
    std::string operator()(const InvalidBaseUrl&) const { return "invalid_account_api_base_url"; }
    std::string operator()(const InvalidClientVersion&) const { return "invalid_client_version"; }
    std::string operator()(const ProtocolVersionUnsupported&) const { return "protocol_version_unsupported"; }
    std::string operator()(const InvalidRequest&) const { return "invalid_request"; }
    std::string operator()(const InvalidResponse&) const { return "invalid_account_api_response"; }
    std::string operator()(const CredentialStorageUnavailable&) const { return "credential_storage_unavailable"; }
    std::string operator()(const TemporarilyUnavailable&) const { return "temporarily_unavailable"; }
    std::string operator()(const ClientUpdateRequired&) const { return "client_update_required"; }
    std::string operator()(const Rejected& r) const { return r.code; }
  };
  return std::visit(Visitor{}, static_cast<const variant&>(*this));
}

// Two alternatives carry their own text: InvalidRequest shows its reason, and Rejected shows the
// message already shortened by read_api_error_response or the default one.
std::string AccountApiError::display() const {
  struct Visitor {
    std::string operator()(const InvalidBaseUrl&) const { return "account service address is invalid"; }
    std::string operator()(const InvalidClientVersion&) const { return "installed client version is invalid"; }
    std::string operator()(const ProtocolVersionUnsupported&) const { return "client protocol is unsupported"; }
    std::string operator()(const InvalidRequest& r) const { return r.reason; }
    std::string operator()(const InvalidResponse&) const { return "account service returned an invalid response"; }
    std::string operator()(const CredentialStorageUnavailable&) const {
      return "secure credential storage is unavailable";
    }
    std::string operator()(const TemporarilyUnavailable&) const { return "account service is temporarily unavailable"; }
    std::string operator()(const ClientUpdateRequired&) const { return "client update required"; }
    std::string operator()(const Rejected& r) const { return r.message; }
  };
  return std::visit(Visitor{}, static_cast<const AccountApiError::variant&>(*this));
}

bool operator==(const AccountApiError& a, const AccountApiError& b) {
  // Comparing the index first makes the later std::get calls on b valid; with different
  // alternatives they would throw. Alternatives without fields are equal as soon as their indexes
  // match.
  if (a.index() != b.index()) return false;
  if (auto* r = std::get_if<InvalidRequest>(&a)) return r->reason == std::get<InvalidRequest>(b).reason;
  if (auto* r = std::get_if<Rejected>(&a)) {
    const auto& o = std::get<Rejected>(b);
    return r->code == o.code && r->message == o.message && r->status == o.status;
  }
  return true;
}

// ---- building the client

std::optional<std::string> normalize_client_version(std::string_view text) {
  // Brings a version to "v" plus exactly three groups of digits. " 1.2.3 " and "vv1.2.3" both
  // become "v1.2.3". Digits are kept as written, so "01.2.3" becomes "v01.2.3".
  std::string_view rest = support::trim_unicode_white_space(text);
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::size_t groups = 0;
  std::size_t start = 0;
  // Each pass checks the text up to the next dot, and the last group has no dot after it. "1.2"
  // stops with two groups and fails the count; "1..3" and "1.2." fail earlier, on an empty group.
  while (true) {
    const std::size_t dot = rest.find('.', start);
    const std::string_view group =
        rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (group.empty()) return std::nullopt;
    for (char c : group) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    ++groups;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (groups != 3) return std::nullopt;
  return "v" + std::string(rest);
}

// Trims before cutting, so leading white space does not use up the 80 characters. A label with
// nothing left becomes nullopt, which makes login and signup omit the field instead of sending an
// empty string.
std::optional<std::string> normalize_device_label(std::optional<std::string> label) {
  if (!label) return std::nullopt;
  std::string kept = first_characters(support::trim_unicode_white_space(*label), kMaxDeviceLabel);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Normalizes everything once, so the endpoint functions can use the client's fields as they are.
// The first failing check decides the error, in the order address, client version, protocol
// version. The test transport stays null and has to be set afterwards.
AccountResult<AccountApiClient> new_account_api_client(std::string_view base_url, std::string_view client_version,
                                                       std::string protocol_version,
                                                       std::optional<std::string> device_label) {
  auto url = support::parse_url(base_url);
  if (!url) return std::unexpected(InvalidBaseUrl{});
  // Plain http is accepted only for a loopback host; any other host needs https, because passwords
  // and tokens travel in these requests.
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && support::is_loopback_host(*url));
  if (!scheme_ok || !url->host || url->host->empty()) return std::unexpected(InvalidBaseUrl{});
  if (!url->username.empty() || !url->password.empty() || url->query) return std::unexpected(InvalidBaseUrl{});
  url->path = "/";
  url->fragment.reset();

  auto version = normalize_client_version(client_version);
  if (!version) return std::unexpected(InvalidClientVersion{});
  // Compared as text, so "10" is the only accepted spelling; "010" or "10.0" is unsupported.
  if (protocol_version != "10") return std::unexpected(ProtocolVersionUnsupported{});

  AccountApiClient client;
  client.base_url = url->serialize();
  client.client_version = std::move(*version);
  client.protocol_version = std::move(protocol_version);
  client.device_label = normalize_device_label(std::move(device_label));
  return client;
}

// ---- session tokens and outcomes

AccountSessionTokens clone_session_tokens(const NativeAuthenticatedAccount& account) {
  return {account.access_token, account.refresh_token, account.client_session_id};
}

AccountSessionTokens refreshed_session_tokens(const NativeRefreshedAccount& account) {
  return {account.access_token, account.refresh_token, account.client_session_id};
}

// Only the access token comes from the caller; the other two fields are fixed texts. The refresh
// text has 19 characters, fewer than the 32 that check_authenticated_response requires, so these
// tokens would not pass that check.
AccountSessionTokens local_session_tokens(SecretText access_token) {
  return {std::move(access_token), SecretText("local-refresh-token"), "local-client-session"};
}

FailedActionOutcome failed_action_outcome(const AccountApiError& error, bool after_signup) {
  // Both errors leave open whether the service carried out the request. After a signup the account
  // may therefore already exist, and the outcome is reported as unknown rather than as a service
  // that could not be reached.
  if (std::holds_alternative<InvalidResponse>(error) || std::holds_alternative<TemporarilyUnavailable>(error)) {
    return after_signup ? FailedActionOutcome::OutcomeUnknown : FailedActionOutcome::ServiceUnreachable;
  }
  return FailedActionOutcome::Other;
}

// ---- frame helpers

AccountResult<std::string> read_response_body(const HttpResponse& answer) {
  if (answer.body.size() > kMaxAnswerBody) return std::unexpected(InvalidResponse{});
  return answer.body;
}

// Used when an error answer has no usable document. 426 and 503 have meanings of their own; any
// other status becomes a Rejected with a generic code and message that still keeps the status, for
// example 404.
AccountApiError status_fallback_error(std::uint16_t status) {
  if (status == 426) return ClientUpdateRequired{};
  if (status == 503) return TemporarilyUnavailable{};
  return Rejected{"request_rejected", std::string(kDefaultRejectedMessage), status};
}

// A valid error document takes precedence over the special statuses: a 503 with a well-formed
// rejection becomes Rejected with status 503, and only without one does it become
// TemporarilyUnavailable. This always yields some error, since a bad body falls back to the
// status.
AccountApiError read_api_error_response(std::uint16_t status, const HttpResponse& answer) {
  auto body = read_response_body(answer);
  if (!body) return status_fallback_error(status);
  auto doc = read_account_document<ApiErrorDocument>(*body);
  if (!doc) return status_fallback_error(status);
  if (doc->schema_version != 1 || doc->state != "rejected" || !is_error_code(doc->code)) {
    return status_fallback_error(status);
  }
  // The message is cut before it is tested for blankness, so 160 spaces followed by words also end
  // up as the default message.
  std::string message = first_characters(doc->message, kMaxRejectedMessage);
  if (support::is_blank(message)) message = std::string(kDefaultRejectedMessage);
  return Rejected{std::move(doc->code), std::move(message), status};
}

AccountResult<ActionResponse> receive_action_response(const HttpResponse& answer) {
  return receive_document<ActionResponse>(answer);
}

AccountResult<NativeAuthenticatedAccount> receive_authenticated_response(const HttpResponse& answer) {
  return receive_document<NativeAuthenticatedAccount>(answer);
}

// Second step after receive_authenticated_response: requires version 1, the state "authenticated",
// two nonzero numeric ids and tokens of at least 32 bytes. The account is taken by value and
// handed back unchanged when it passes.
AccountResult<NativeAuthenticatedAccount> check_authenticated_response(NativeAuthenticatedAccount account) {
  if (account.schema_version != 1 || account.state != "authenticated" || !is_unsigned_id(account.account_id) ||
      !is_unsigned_id(account.client_session_id) || account.access_token.expose().size() < kMinToken ||
      account.refresh_token.expose().size() < kMinToken) {
    return std::unexpected(InvalidResponse{});
  }
  return account;
}

// Shared by confirm_email and confirm_email_change, which send the same one-field body to
// different paths.
AccountResult<std::string> confirmation_code_body(std::string_view code) {
  json::ordered_json doc = json::ordered_json::object();
  doc["confirmation_code"] = std::string(code);
  return finish_body(doc);
}

// ---- session endpoints

namespace {

// Common tail of login and signup. It sends no bearer token, because the session only comes into
// being with this answer, and returns an account only after both the parse and the field checks
// have passed.
AccountResult<NativeAuthenticatedAccount> authenticate(const AccountApiClient& client, std::string_view path,
                                                       const json::ordered_json& doc) {
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = send(client, Endpoint{HttpMethod::Post, path, nullptr, std::move(*body)});
  if (!answer) return support::forward_error(answer);
  auto account = receive_authenticated_response(*answer);
  if (!account) return support::forward_error(account);
  return check_authenticated_response(std::move(*account));
}

}  // namespace

AccountResult<NativeAuthenticatedAccount> login_with_password(const AccountApiClient& client, std::string_view email,
                                                              std::string_view password) {
  json::ordered_json doc = json::ordered_json::object();
  doc["email"] = std::string(email);
  doc["password"] = std::string(password);
  doc["client_version"] = client.client_version;
  doc["protocol_version"] = client.protocol_version;
  // Without a label the key is left out entirely, not sent as null.
  if (client.device_label) doc["device_label"] = *client.device_label;
  return authenticate(client, "/api/account/native/login", doc);
}

// The email, password, callsign and avatar id are sent as given; nothing is checked locally except
// the size of the whole body, so a refusal of one of them arrives as an error answer.
AccountResult<NativeAuthenticatedAccount> signup_account(const AccountApiClient& client, std::string_view email,
                                                         std::string_view password, std::string_view requested_callsign,
                                                         std::string_view avatar_preset_id, bool public_presence_opt_in,
                                                         bool public_leaderboard_opt_in) {
  json::ordered_json doc = json::ordered_json::object();
  doc["email"] = std::string(email);
  doc["password"] = std::string(password);
  doc["requested_callsign"] = std::string(requested_callsign);
  doc["avatar_preset_id"] = std::string(avatar_preset_id);
  doc["public_presence_opt_in"] = public_presence_opt_in;
  doc["public_leaderboard_opt_in"] = public_leaderboard_opt_in;
  doc["client_version"] = client.client_version;
  doc["protocol_version"] = client.protocol_version;
  if (client.device_label) doc["device_label"] = *client.device_label;
  return authenticate(client, "/api/account/native/signup", doc);
}

// The refresh token travels in the body and no bearer is sent, so this works without a usable
// access token. The answer holds both an access and a refresh token, and refreshed_session_tokens
// gathers them for the caller.
AccountResult<NativeRefreshedAccount> refresh_session(const AccountApiClient& client, const SecretText& refresh_token) {
  json::ordered_json doc = json::ordered_json::object();
  doc["refresh_token"] = refresh_token.expose();
  doc["client_version"] = client.client_version;
  doc["protocol_version"] = client.protocol_version;
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = call<NativeRefreshedAccount>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/refresh", nullptr, std::move(*body)});
  if (!answer) return answer;
  // Both tokens must reach the minimum length, since the caller would otherwise replace working
  // tokens with unusable ones.
  if (answer->schema_version != 1 || answer->state != "refreshed" || answer->access_token.expose().size() < kMinToken ||
      answer->refresh_token.expose().size() < kMinToken) {
    return std::unexpected(InvalidResponse{});
  }
  return answer;
}

// Identifies the session by its refresh token alone. A 2xx answer is not enough: revoked must be
// true, otherwise the result is InvalidResponse. The caller's own copy of the tokens is untouched.
AccountResult<void> logout_session(const AccountApiClient& client, const SecretText& refresh_token) {
  json::ordered_json doc = json::ordered_json::object();
  doc["refresh_token"] = refresh_token.expose();
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer =
      call<LogoutResponse>(client, Endpoint{HttpMethod::Post, "/api/account/native/logout", nullptr, std::move(*body)});
  if (!answer) return support::forward_error(answer);
  if (answer->schema_version != 1 || !answer->revoked) return std::unexpected(InvalidResponse{});
  return {};
}

AccountResult<NativeProfile> fetch_native_profile(const AccountApiClient& client, const SecretText& access_token) {
  auto answer = call<NativeProfile>(
      client, Endpoint{HttpMethod::Get, "/api/account/native/profile", &access_token, std::nullopt});
  if (!answer) return answer;
  // This document is the bare profile without a state word, so profile_check is the whole test.
  if (!profile_check(*answer)) return std::unexpected(InvalidResponse{});
  return answer;
}

// Checks the 8-4-4-4-12 layout of a UUID: 36 characters with dashes at offsets 8, 13, 18 and 23
// and hex digits of either case elsewhere. It is applied both to handles received and to the
// target sent for revocation.
bool is_session_handle(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

AccountResult<std::vector<NativeDeviceSession>> fetch_device_sessions(const AccountApiClient& client,
                                                                      const SecretText& access_token) {
  auto answer = call<SessionsResponse>(
      client, Endpoint{HttpMethod::Get, "/api/account/native/sessions", &access_token, std::nullopt});
  if (!answer) return support::forward_error(answer);
  // Fifty sessions pass and 51 make the whole answer invalid; the list is not shortened.
  if (answer->schema_version != 1 || answer->sessions.size() > kMaxSessions) return std::unexpected(InvalidResponse{});
  for (const auto& session : answer->sessions) {
    // One malformed handle discards the complete list, so every handle returned here is also
    // accepted as a target by revoke_device_sessions.
    if (!is_session_handle(session.handle)) return std::unexpected(InvalidResponse{});
  }
  return std::move(answer->sessions);
}

// The token is optional: with null the code is sent without an Authorization header, while a
// non-null blank token is refused by send.
AccountResult<ConfirmationResponse> confirm_email(const AccountApiClient& client, std::string_view confirmation_code,
                                                  const SecretText* access_token) {
  auto body = confirmation_code_body(confirmation_code);
  if (!body) return support::forward_error(body);
  auto answer = call<ConfirmationResponse>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/confirm", access_token, std::move(*body)});
  if (!answer) return answer;
  if (answer->schema_version != 1 || answer->state != "confirmation_complete") {
    return std::unexpected(InvalidResponse{});
  }
  return answer;
}

// ---- account management endpoints

AccountResult<DeletionProofResponse> create_deletion_proof(const AccountApiClient& client,
                                                           const SecretText& access_token,
                                                           std::string_view current_password) {
  json::ordered_json doc = json::ordered_json::object();
  doc["current_password"] = std::string(current_password);
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = call<DeletionProofResponse>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/deletion-proof", &access_token, std::move(*body)});
  if (!answer) return answer;
  // The proof must be 22 to 128 bytes long, both ends included.
  if (answer->schema_version != 1 || answer->state != "deletion_proof_created" || answer->proof.size() < 22 ||
      answer->proof.size() > 128) {
    return std::unexpected(InvalidResponse{});
  }
  return answer;
}

// The reset code is the only credential sent, so no token is needed. Success is the same state
// word that change_password expects.
AccountResult<void> reset_password_with_code(const AccountApiClient& client, std::string_view reset_code,
                                             std::string_view new_password) {
  json::ordered_json doc = json::ordered_json::object();
  doc["reset_code"] = std::string(reset_code);
  doc["next_password"] = std::string(new_password);
  return expect_state(post_action(client, "/api/account/native/reset-password", nullptr, doc), "password_changed");
}

AccountResult<NativeProfile> update_profile_settings(const AccountApiClient& client, const SecretText& access_token,
                                                     const ProfileSettingsPatch& patch) {
  // Tests whether a field is set, not its value: an opt-in set to false is a real change and is
  // sent. Only a patch with no field set is refused, before any request is made.
  if (!patch.avatar_preset_id && !patch.public_presence_opt_in && !patch.public_leaderboard_opt_in) {
    return std::unexpected(invalid_request("profile patch is empty"));
  }
  json::ordered_json doc = json::ordered_json::object();
  if (patch.avatar_preset_id) doc["avatar_preset_id"] = *patch.avatar_preset_id;
  if (patch.public_presence_opt_in) doc["public_presence_opt_in"] = *patch.public_presence_opt_in;
  if (patch.public_leaderboard_opt_in) doc["public_leaderboard_opt_in"] = *patch.public_leaderboard_opt_in;
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = call<ProfileUpdatedResponse>(
      client, Endpoint{HttpMethod::Patch, "/api/account/native/profile", &access_token, std::move(*body)});
  if (!answer) return support::forward_error(answer);
  // Checks the wrapper and the profile inside it separately, then returns just the profile.
  if (answer->schema_version != 1 || answer->state != "profile_updated" || !profile_check(answer->profile)) {
    return std::unexpected(InvalidResponse{});
  }
  return std::move(answer->profile);
}

// The answer brings an access token along with the updated profile, so the whole document is
// returned and the caller can take up that token.
AccountResult<CallsignChangedResponse> change_callsign(const AccountApiClient& client, const SecretText& access_token,
                                                       std::string_view current_password,
                                                       std::string_view new_callsign) {
  json::ordered_json doc = json::ordered_json::object();
  doc["current_password"] = std::string(current_password);
  doc["next_callsign"] = std::string(new_callsign);
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = call<CallsignChangedResponse>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/change-callsign", &access_token, std::move(*body)});
  if (!answer) return answer;
  if (answer->schema_version != 1 || answer->state != "callsign_changed" ||
      answer->access_token.expose().size() < kMinToken || !profile_check(answer->profile)) {
    return std::unexpected(InvalidResponse{});
  }
  return answer;
}

AccountResult<void> change_password(const AccountApiClient& client, const SecretText& access_token,
                                    std::string_view current_password, std::string_view new_password) {
  json::ordered_json doc = json::ordered_json::object();
  doc["current_password"] = std::string(current_password);
  doc["next_password"] = std::string(new_password);
  return expect_state(post_action(client, "/api/account/native/change-password", &access_token, doc),
                      "password_changed");
}

AccountResult<void> revoke_device_sessions(const AccountApiClient& client, const SecretText& access_token,
                                           std::string_view current_password, std::string_view target) {
  // The target is either the word "all" or one session handle. Anything else is refused before the
  // password is put into a request.
  if (target != "all" && !is_session_handle(target)) return std::unexpected(invalid_request("invalid session target"));
  json::ordered_json doc = json::ordered_json::object();
  doc["current_password"] = std::string(current_password);
  doc["target"] = std::string(target);
  return expect_state(post_action(client, "/api/account/native/sessions/revoke", &access_token, doc),
                      "sessions_revoked");
}

// Returns the answer with its version and state unchecked, because the path is chosen by the
// caller; resend_confirmation_email shows the needed expect_state step.
AccountResult<ActionResponse> post_account_email_request(const AccountApiClient& client, std::string_view path,
                                                         std::string_view email) {
  json::ordered_json doc = json::ordered_json::object();
  doc["email"] = std::string(email);
  return post_action(client, path, nullptr, doc);
}

AccountResult<void> resend_confirmation_email(const AccountApiClient& client, std::string_view email) {
  return expect_state(post_account_email_request(client, "/api/account/native/resend-confirmation", email),
                      "confirmation_resend_submitted");
}

// Two different states count as success here, so expect_state, which accepts a single word, does
// not fit. An unknown state or another version is an error, never false.
AccountResult<bool> confirm_email_change(const AccountApiClient& client, std::string_view confirmation_code) {
  auto body = confirmation_code_body(confirmation_code);
  if (!body) return support::forward_error(body);
  auto answer = call<ActionResponse>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/change-email/confirm", nullptr, std::move(*body)});
  if (!answer) return support::forward_error(answer);
  if (answer->schema_version == 1 && answer->state == "email_changed") return true;
  if (answer->schema_version == 1 && answer->state == "approval_recorded") return false;
  return std::unexpected(InvalidResponse{});
}

AccountResult<EmailChangePendingResponse> request_email_change(const AccountApiClient& client,
                                                               const SecretText& access_token,
                                                               std::string_view current_password,
                                                               std::string_view new_email) {
  json::ordered_json doc = json::ordered_json::object();
  doc["current_password"] = std::string(current_password);
  doc["next_email"] = std::string(new_email);
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer = call<EmailChangePendingResponse>(
      client, Endpoint{HttpMethod::Post, "/api/account/native/change-email/request", &access_token, std::move(*body)});
  if (!answer) return answer;
  // The flag must be true as well as the state matching; an answer saying that no new confirmation
  // is required is treated as invalid.
  if (answer->schema_version != 1 || answer->state != "email_change_pending" || !answer->requires_new_confirmation) {
    return std::unexpected(InvalidResponse{});
  }
  return answer;
}

// Works without a token. The fifth Endpoint value sets the three-second limit in place of the
// default.
AccountResult<CallsignAvailability> check_callsign_availability(const AccountApiClient& client,
                                                                std::string_view callsign) {
  json::ordered_json doc = json::ordered_json::object();
  doc["callsign"] = std::string(callsign);
  doc["client_version"] = client.client_version;
  doc["protocol_version"] = client.protocol_version;
  auto body = finish_body(doc);
  if (!body) return support::forward_error(body);
  auto answer =
      call<CallsignAvailability>(client, Endpoint{HttpMethod::Post, "/api/account/native/callsign-availability",
                                                  nullptr, std::move(*body), kCallsignTimeLimit});
  if (!answer) return answer;
  if (answer->schema_version != 1 || answer->state != "callsign_availability" ||
      !is_callsign_text(answer->callsign, 1, 16) || answer->suggestions.size() > 3) {
    return std::unexpected(InvalidResponse{});
  }
  for (const auto& suggestion : answer->suggestions) {
    if (!is_callsign_text(suggestion, 3, 16)) return std::unexpected(InvalidResponse{});
  }
  return answer;
}

}  // namespace tavu::account
