// Browser sign-in: the PKCE material, the authorize URL, the callback URL
// parser and the code exchange against the fake account service.
#include "client/account/browser_sign_in.h"

#include <array>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "client/account/web_addresses.h"
#include "tests/account/fake_service_fixture.h"

namespace tavu::account {
namespace {

using namespace std::chrono_literals;
using Kind = NativeAuthError::Kind;

// The verifier's octets of the RFC 7636 appendix B example.
constexpr std::array<std::uint8_t, 32> kRfcOctets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                     125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                     191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
// This is the unpadded base64url form of the octets above. 32 bytes are 256 bits; at 6 bits a
// character that makes 42 full characters and 4 bits left over, so 43 characters.
constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The challenge is the base64url form of the SHA-256 digest of the verifier's text, not of the raw
// octets. A digest is also 32 bytes, so this is 43 characters long too.
constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// A draw starts from the first octet again, so state, nonce and verifier come out equal under this
// source. A request for more than 32 bytes would read past the array.
RandomSource rfc_random() {
  return [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    std::memcpy(out.data(), kRfcOctets.data(), out.size());
    return {};
  };
}

// A fixed moment keeps the expiry checks exact and independent of when the tests run.
const WallClock::time_point kNow = WallClock::time_point(std::chrono::seconds(1'800'000'000));

TEST(BrowserSignIn, PkceMaterialFollowsTheRfcExample) {
  auto attempt = generate_pkce_material(kNow, rfc_random());
  ASSERT_TRUE(attempt);
  EXPECT_EQ(attempt->code_verifier.expose(), kRfcVerifier);
  EXPECT_EQ(attempt->code_challenge, kRfcChallenge);
  // An attempt lasts ten minutes, counted from the time passed in and not from the system clock.
  EXPECT_EQ(attempt->expiry - attempt->issued_at, 600s);

  // Fresh system randomness: four 43-character URL-safe texts, all different.
  auto fresh = generate_pkce_material(kNow);
  ASSERT_TRUE(fresh);
  // The list holds pointers so that the texts are not copied. The alphabet below has no plus,
  // slash or equals sign, so the values can go into a query without escaping.
  for (const std::string* text : std::initializer_list<const std::string*>{
           &fresh->state, &fresh->nonce, &fresh->code_verifier.expose(), &fresh->code_challenge}) {
    EXPECT_EQ(text->size(), 43u);
    EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_NE(fresh->state, fresh->nonce);
  EXPECT_NE(fresh->state, fresh->code_verifier.expose());

  // This source reports a failure and leaves the buffer untouched, so going on regardless would
  // build an attempt from bytes that are not random.
  RandomSource failing = [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no entropy"));
  };
  auto failed = begin_browser_sign_in("https://tavu.example", WebsiteAccountPage::Login, "0.3.2", "10", kNow, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::InvalidPkceMaterial);
  // The source's own words, no entropy, do not appear in the text shown to the user.
  EXPECT_EQ(failed.error().display(), "invalid native auth PKCE material");
}

TEST(BrowserSignIn, AuthorizeUrlIsGolden) {
  // The base goes in with blanks around it and extra slashes behind it. Normalizing it first is
  // what leaves exactly one slash before the account path.
  auto begun = begin_browser_sign_in(normalize_website_base_url(" https://tavu.example/// "), WebsiteAccountPage::Login,
                                     "0.3.2", "10", kNow, rfc_random());
  ASSERT_TRUE(begun);
  // State and nonce are the same text here because the fixed source repeats itself. The redirect
  // address is percent-encoded, since its colon and slashes sit inside a query value. Parameter
  // order is part of the expected text, so reordering them in the builder fails here.
  EXPECT_EQ(begun->second,
            "https://tavu.example/account/login/?nativeAuth=pkce&redirectUri=tavu%3A%2F%2Fauth%2Fcallback"
            "&state=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&nonce=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
            "&codeChallenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&codeChallengeMethod=S256"
            "&clientVersion=0.3.2&protocolVersion=10");
  // The same attempt is reused for the other page, so the material does not depend on which page
  // is opened.
  auto signup = build_authorize_url("https://tavu.example", WebsiteAccountPage::Signup, begun->first, "0.3.2", "10");
  ASSERT_TRUE(signup);
  EXPECT_TRUE(signup->starts_with("https://tavu.example/account/signup/?nativeAuth=pkce&"));

  auto bad = build_authorize_url("not a url", WebsiteAccountPage::Login, begun->first, "0.3.2", "10");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::InvalidHandoffUrl);
}

TEST(BrowserSignIn, WebsiteBaseRule) {
  const std::string builtin(kBuiltinWebsiteBaseUrl);
  // Outer blanks go first, then trailing slashes, in one round. So a base ending in slash, blank,
  // slash loses just the last slash and keeps the blank. A base with nothing left, such as three
  // slashes, falls back to the built-in address. U+2003 is a blank outside ASCII and is trimmed as
  // well.
  struct Case {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"", builtin},
      {" \t\u2003", builtin},
      {"///", builtin},
      {"https://site.test///", "https://site.test"},
      {"  https://site.test/\n", "https://site.test"},
      {"https://site.test/ /", "https://site.test/ "},
      {"https://site.test/path", "https://site.test/path"},
  };
  // The borrowing and the owning variants have to agree on each input.
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_website_base_url(c.in), c.out) << c.in;
    EXPECT_EQ(normalize_website_base_url_owned(std::string(c.in)), c.out) << c.in;
  }
}

TEST(AuthCallback, ParserTable) {
  // Twenty characters is an accepted code length; the table also tries 15 and 257, which are
  // refused.
  const std::string code(20, 'c');
  const std::string state(43, 's');
  const std::string ok = "tavu://auth/callback?code=" + code + "&state=" + state;
  // The rows fix an order of checks. An error parameter wins even over a valid code and state, and
  // is reported even when both are absent. With neither code nor state, the missing code is named
  // first. Of two code parameters the first counts, and unknown parameters are ignored. The scheme
  // may be in upper case, but a slash after the path makes it a different target.
  struct Case {
    std::string url;
    std::optional<NativeAuthError> error;  // none: accepted
  } cases[] = {
      {ok, std::nullopt},
      {"TAVU://auth/callback?code=" + code + "&state=" + state, std::nullopt},
      {ok + "&code=" + std::string(20, 'x') + "&other=1", std::nullopt},
      // The refusal's words are not kept: any page can write them.
      {ok + "&error=authorization_failed", NativeAuthError{Kind::BrowserAuthorizationRejected}},
      {"tavu://auth/callback?error=Session+expired.+Visit+evil.example",
       NativeAuthError{Kind::BrowserAuthorizationRejected}},
      {"tavu://auth/callback/?code=" + code + "&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback must target tavu://auth/callback"}},
      {"tavu://other/callback?code=" + code + "&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback must target tavu://auth/callback"}},
      {"https://auth/callback?code=" + code + "&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback must target tavu://auth/callback"}},
      {"tavu:auth/callback", NativeAuthError{Kind::InvalidCallbackUrl, "callback must target tavu://auth/callback"}},
      {"tavu://auth/callback?state=" + state, NativeAuthError{Kind::CallbackMissingCode}},
      {"tavu://auth/callback", NativeAuthError{Kind::CallbackMissingCode}},
      {"tavu://auth/callback?code=" + code, NativeAuthError{Kind::CallbackMissingState}},
      {"tavu://auth/callback?code=" + std::string(15, 'c') + "&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback code/state contains invalid PKCE material"}},
      {"tavu://auth/callback?code=" + std::string(257, 'c') + "&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback code/state contains invalid PKCE material"}},
      {"tavu://auth/callback?code=" + code + "+x&state=" + state,
       NativeAuthError{Kind::InvalidCallbackUrl, "callback code/state contains invalid PKCE material"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_auth_callback_url(c.url);
    if (!c.error) {
      ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().display();
      EXPECT_EQ(parsed->code.expose(), code) << c.url;
      EXPECT_EQ(parsed->state, state) << c.url;
    } else {
      ASSERT_FALSE(parsed) << c.url;
      // This compares the whole error, so the detail text has to match as well as the kind.
      EXPECT_EQ(parsed.error(), *c.error) << c.url;
    }
  }
  auto not_url = parse_auth_callback_url("no scheme here");
  ASSERT_FALSE(not_url);
  EXPECT_EQ(not_url.error().kind, Kind::InvalidCallbackUrl);
  // The text never quotes the URL, which carries the code.
  EXPECT_EQ(not_url.error().display().find("scheme here"), std::string::npos);
}

// A callback that is both late and foreign counts as expired, so the time has to be checked before
// the state.
TEST(AuthCallback, AttemptCheckTimeBeforeState) {
  auto attempt = generate_pkce_material(kNow);
  ASSERT_TRUE(attempt);
  const AuthCallback matching{SecretText(std::string(20, 'c')), attempt->state};
  const AuthCallback foreign{SecretText(std::string(20, 'c')), std::string(43, 'f')};
  // The expiry moment itself still passes; one nanosecond later is too late.
  EXPECT_TRUE(check_callback_attempt(matching, *attempt, attempt->expiry));
  EXPECT_EQ(check_callback_attempt(matching, *attempt, attempt->expiry + 1ns).error().kind, Kind::CallbackExpired);
  EXPECT_EQ(check_callback_attempt(foreign, *attempt, attempt->expiry + 1ns).error().kind, Kind::CallbackExpired);
  EXPECT_EQ(check_callback_attempt(foreign, *attempt, kNow).error().kind, Kind::CallbackStateMismatch);
  // The verifier is taken from the stored attempt, since the callback carries just the code and
  // the state.
  const auto request = exchange_attempt_fields(matching, *attempt, "0.3.2", "10");
  EXPECT_EQ(request.code_verifier, attempt->code_verifier);
}

// Runs the exchange end to end: authorized() obtains a code from the fake service, complete()
// trades it for tokens, and script() replaces the service's own answer where a test needs a
// particular one.
class BrowserSignInExchange : public testing::FakeServiceTest {
 protected:
  // An attempt the fake has authorized, and its callback URL.
  std::pair<BrowserSignInAttempt, std::string> authorized() {
    // The real clock is used because complete() checks the expiry against the current time; kNow
    // would not fit here.
    auto attempt = generate_pkce_material(WallClock::now());
    // ASSERT_TRUE cannot be used in a function that returns a value, so this check records a
    // failure without leaving the function.
    EXPECT_TRUE(attempt);
    // The fake gets the challenge but not the verifier, so the later exchange has to supply the
    // verifier that hashes to it.
    const auto code = fake_->authorize(attempt->code_challenge, attempt->state, "pilot@example.test");
    return {*attempt, "tavu://auth/callback?code=" + code + "&state=" + attempt->state};
  }
  // The callback URL and the attempt are separate parameters so that a test can pair a URL with an
  // altered attempt.
  std::expected<AccountSessionTokens, std::string> complete(const std::string& url, const BrowserSignInAttempt& a) {
    return complete_browser_sign_in(fake_->https_base_url(), url, a, "0.3.2", "10", WallClock::now(), transport_.get());
  }
  void script(peers::TestWebAnswer answer) {
    fake_->script("POST", "/api/account/native/exchange", {std::move(answer)});
  }
  static peers::TestWebAnswer json(int status, std::string body) {
    peers::TestWebAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = {{"Content-Type", "application/json"}};
    return a;
  }
};

TEST_F(BrowserSignInExchange, CodeForTokensWithTheCamelCaseBody) {
  auto [attempt, url] = authorized();
  auto tokens = complete(url, attempt);
  ASSERT_TRUE(tokens) << tokens.error();
  // The marker is part of the tokens the fake issues, so finding it shows that the value came from
  // the service's answer.
  EXPECT_NE(tokens->refresh_token.expose().find(peers::kTokenMarker), std::string::npos);
  EXPECT_FALSE(tokens->client_session_id.empty());

  const auto requests = fake_->web().requests();
  ASSERT_FALSE(requests.empty());
  const auto& sent = requests.back();
  EXPECT_EQ(sent.target, "/api/account/native/exchange");
  // The code starts 5 characters after the position of its name and ends at the first ampersand.
  // With a code of abc, the name is at 21 and the ampersand at 29, so the length is 29 - 21 - 5 =
  // 3.
  const auto code = url.substr(url.find("code=") + 5, url.find('&') - url.find("code=") - 5);
  // The body is compared as text, so key order, the absence of blanks and the protocol version
  // being a string rather than a number are all fixed here.
  EXPECT_EQ(sent.body, "{\"code\":\"" + code + "\",\"state\":\"" + attempt.state + "\",\"codeVerifier\":\"" +
                           attempt.code_verifier.expose() +
                           "\",\"clientVersion\":\"0.3.2\",\"protocolVersion\":\"10\"}");

  // The code is single-use.
  auto replay = complete(url, attempt);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error(), "native auth code exchange failed: HTTP status 400");
}

TEST_F(BrowserSignInExchange, WrongVerifierIsRefused) {
  auto [attempt, url] = authorized();
  auto other = generate_pkce_material(WallClock::now());
  ASSERT_TRUE(other);
  // Just the verifier is swapped; code and state still belong together. The local state check
  // therefore passes and the refusal comes from the service.
  attempt.code_verifier = other->code_verifier;
  auto tokens = complete(url, attempt);
  ASSERT_FALSE(tokens);
  EXPECT_EQ(tokens.error(), "native auth code exchange failed: HTTP status 400");
}

// Each row pairs an answer with the full error text. The 401 row has a complete token body, so the
// status has to be judged before the body. A rejection without a code gets a default reason. A
// token or session id that is blank counts as missing; the escape in the last row is read by the
// JSON parser as U+3000, a blank outside ASCII.
TEST_F(BrowserSignInExchange, AnswersTable) {
  struct Case {
    peers::TestWebAnswer answer;
    std::string error;
  } cases[] = {
      {json(401, R"({"state":"authenticated","access_token":"a","refresh_token":"r","client_session_id":"1"})"),
       "native auth code exchange failed: HTTP status 401"},
      {json(200, R"({"state":"rejected"})"), "native auth exchange rejected: authorization_exchange_rejected"},
      {json(200, R"({"state":"rejected","code":"pkce_verification_failed"})"),
       "native auth exchange rejected: pkce_verification_failed"},
      {json(200, R"({"state":"authenticated","access_token":" ","refresh_token":"r","client_session_id":"1"})"),
       "native auth exchange response parse failed: authenticated exchange response missing access_token"},
      {json(200, R"({"state":"authenticated","access_token":"a","client_session_id":"1"})"),
       "native auth exchange response parse failed: authenticated exchange response missing refresh_token"},
      {json(200, R"({"state":"authenticated","access_token":"a","refresh_token":"r","client_session_id":"\u3000"})"),
       "native auth exchange response parse failed: authenticated exchange response missing client_session_id"},
  };
  for (auto& c : cases) {
    // A fresh attempt per row gives a valid callback with a matching state, so the scripted answer
    // is what decides the outcome.
    auto [attempt, url] = authorized();
    script(c.answer);
    auto tokens = complete(url, attempt);
    ASSERT_FALSE(tokens) << c.error;
    EXPECT_EQ(tokens.error(), c.error);
  }
  // Tokens come back exactly as sent, blanks included; unknown keys are skipped.
  auto [attempt, url] = authorized();
  script(json(200,
              R"({"state":"authenticated","access_token":" a ","refresh_token":"\tr","client_session_id":"7","x":1})"));
  auto tokens = complete(url, attempt);
  ASSERT_TRUE(tokens) << tokens.error();
  // The blank test decides whether a value is present but does not trim it: a lone space is
  // refused in the table, while an a with spaces around it comes back whole.
  EXPECT_EQ(tokens->access_token.expose(), " a ");
  EXPECT_EQ(tokens->refresh_token.expose(), "\tr");

  auto [attempt2, url2] = authorized();
  // This is JSON cut off after its opening brace. Just the prefix of the error is compared,
  // because the rest is the parser's own wording.
  script(json(200, "{"));
  auto unparsable = complete(url2, attempt2);
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().starts_with("native auth exchange response parse failed: ")) << unparsable.error();
}

TEST_F(BrowserSignInExchange, StallAndOversizedBodyAreRefusedWithinTheLimit) {
  auto transport = std::make_shared<AccountTestTransport>(*transport_);
  // The transport is copied before the limit is shortened, so the fixture's own transport keeps
  // its limit for the second half of the test.
  transport->time_limit = 400ms;
  auto [attempt, url] = authorized();
  peers::TestWebAnswer stall = json(200, "{}");
  // The service sends the head and then holds back the body, so the time limit has to cover
  // reading the body and not just waiting for a status.
  stall.stall_after_head = true;
  script(stall);
  const auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  // This call is written out because complete() would use the fixture's transport, with its longer
  // limit.
  auto stalled =
      complete_browser_sign_in(fake_->https_base_url(), url, attempt, "0.3.2", "10", WallClock::now(), transport.get());
  const std::string stalled_err = ::testing::internal::GetCapturedStderr();
  // The bound is well above the 400 ms limit to allow for a slow machine, yet still catches a wait
  // that ignores the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "native auth code exchange failed: request timed out after 400 ms");
  // No answer: the reason is logged too.
  EXPECT_EQ(stalled_err,
            "native_account_api=unavailable path=/api/account/native/exchange detail=request timed out after 400 ms\n");

  auto [attempt2, url2] = authorized();
  peers::TestWebAnswer big = json(200, "");
  // One byte over the limit is enough: 65537 bytes against 65536. The service generates the body,
  // so the test does not have to build it.
  big.generated_bytes = kExchangeBodyLimit + 1;
  script(big);
  ::testing::internal::CaptureStderr();
  auto oversized = complete(url2, attempt2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "an answer, if too large, is no unreachable service";
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(), "native auth code exchange failed: response body exceeds 65536 bytes");
}

TEST(BrowserSignIn, ExchangeBaseRule) {
  // The request itself is well formed, so the outcomes below depend on the base address alone.
  const CodeExchangeRequest request{SecretText(std::string(20, 'c')), std::string(43, 's'),
                                    SecretText(std::string(43, 'v')), "0.3.2", "10"};
  auto refused = exchange_auth_code("http://api.tavu.test", request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "invalid native auth base URL: auth base URL must be https, except localhost for local testing");
  EXPECT_EQ(exchange_auth_code("::", request).error().kind, Kind::InvalidAuthBaseUrl);
  // Loopback over plain http is allowed: nothing listens on port 9, so the
  // failure comes from the connection, not the rule.
  for (auto base : {"http://localhost:9", "http://127.0.0.1:9", "http://[::1]:9"}) {
    auto local = exchange_auth_code(base, request);
    ASSERT_FALSE(local) << base;
    // The kind tells the two failures apart: a base refused by the rule gives InvalidAuthBaseUrl,
    // while this one got as far as the connection.
    EXPECT_EQ(local.error().kind, Kind::CodeExchangeFailed) << base;
  }
}

}  // namespace
}  // namespace tavu::account
