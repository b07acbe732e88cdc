// Whole flows over HTTPS against the fake account service: sign-up and
// confirmation, sign-in, refresh with rotation and reuse detection,
// profile, device sessions, account changes and sign-out. No token issued
// by the fake may show up in any error text.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/account/account_api.h"
#include "client/account/account_documents.h"
#include "support/http/http_client.h"
#include "tests/peers/fake_account_service.h"

namespace {

using namespace tavu::account;
using tavu::peers::FakeAccount;
using tavu::peers::FakeAccountService;
using tavu::peers::kTokenMarker;
using tavu::support::SecretText;

// Builds a fake service, a CA file and a client for each test, so changed passwords, taken
// callsigns and revoked tokens can't leak into the next one. Requests made through client_ use
// TLS: the test transport makes the client trust the fake's CA and sends it to the fake's port.
class AccountApiClientFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    tavu::support::http_global_init();
    auto started = FakeAccountService::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    // The process id keeps test processes that run side by side from overwriting each other's CA
    // file.
    ca_file_ =
        std::filesystem::temp_directory_path() / ("tavu_account_flows_ca_" + std::to_string(::getpid()) + ".pem");
    // The temporary stream dies at the end of this statement, which flushes and closes the file
    // before the client needs it.
    std::ofstream(ca_file_) << fake_->web().ca_pem();
    auto transport = std::make_shared<AccountTestTransport>();
    transport->hooks.ca_file = ca_file_.string();
    // Connections to port 443 of the fake's host are redirected to the port it really listens on.
    transport->hooks.connect_to = {{fake_->host() + ":443", fake_->web().https_port()}};
    auto built = new_account_api_client(fake_->https_base_url(), "0.3.2", "10", std::string("TAVU windows"));
    ASSERT_TRUE(built);
    client_ = *built;
    // Must be set before the first request, since it carries both the CA file and the port
    // mapping.
    client_.test_transport = transport;
    fake_->add_account({.email = "pilot@example.test", .password = "correct horse", .callsign = "Ace"});
  }
  void TearDown() override {
    fake_.reset();
    std::filesystem::remove(ca_file_);
  }
  // An error text never carries a token.
  static void expect_clean(const AccountApiError& error) {
    // Looking for the marker stands in for comparing with each token issued. It works only while
    // the fake puts the marker in its tokens.
    EXPECT_EQ(describe_account_api_error(error).find(kTokenMarker), std::string::npos);
    EXPECT_EQ(error.code().find(kTokenMarker), std::string::npos);
  }

  std::unique_ptr<FakeAccountService> fake_;
  std::filesystem::path ca_file_;
  AccountApiClient client_;
};

TEST_F(AccountApiClientFlows, SignInRefreshRotationAndSignOut) {
  auto wrong = login_with_password(client_, "pilot@example.test", "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), "invalid_credentials");

  auto signed_in = login_with_password(client_, "pilot@example.test", "correct horse");
  ASSERT_TRUE(signed_in) << describe_account_api_error(signed_in.error());
  EXPECT_EQ(signed_in->callsign, "Ace");
  // Keeps the first refresh token at hand, because it is compared with its successor and then
  // replayed below.
  const auto tokens = clone_session_tokens(*signed_in);
  // Guards expect_clean: if tokens lost the marker, its searches would pass on any text.
  EXPECT_NE(tokens.access_token.expose().find(kTokenMarker), std::string::npos);

  auto refreshed = refresh_session(client_, tokens.refresh_token);
  ASSERT_TRUE(refreshed);
  const auto rotated = refreshed_session_tokens(*refreshed);
  EXPECT_NE(rotated.refresh_token, tokens.refresh_token);

  // The old refresh token again: reuse, and the whole family is revoked.
  auto reused = refresh_session(client_, tokens.refresh_token);
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().code(), "refresh_reuse_detected");
  expect_clean(reused.error());
  // The rotated token was never used before, so it fails only because the replay above revoked its
  // family. The order matters: tried before the replay, it would still be live.
  auto after = refresh_session(client_, rotated.refresh_token);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code(), "refresh_token_revoked");

  // The first family is revoked by now, so the sign-out part needs a fresh session.
  auto second = login_with_password(client_, "pilot@example.test", "correct horse");
  ASSERT_TRUE(second);
  EXPECT_TRUE(logout_session(client_, second->refresh_token));
  // Sign-out was given only the refresh token, yet the access token of that session must stop
  // working too.
  EXPECT_EQ(fetch_native_profile(client_, second->access_token).error().code(), "access_token_invalid");
}

TEST_F(AccountApiClientFlows, SignUpConfirmProfileAndSessions) {
  fake_->take_callsign("Maverick");
  auto taken = check_callsign_availability(client_, "Maverick");
  ASSERT_TRUE(taken);
  // A taken callsign is a successful answer with available set to false and some suggestions. It
  // becomes an error only when sign-up asks for it.
  EXPECT_FALSE(taken->available);
  EXPECT_FALSE(taken->suggestions.empty());
  auto refused = signup_account(client_, "new@example.test", "long password", "Maverick", "owl", true, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "callsign_unavailable");

  // Uses the same e-mail as the refused attempt, which shows that the refusal left no account
  // behind.
  auto created = signup_account(client_, "new@example.test", "long password", "Goose", "owl", true, false);
  ASSERT_TRUE(created) << describe_account_api_error(created.error());
  // Sign-up already hands out a working access token; the gate is what tells the caller that the
  // e-mail is still unconfirmed.
  EXPECT_EQ(created->actions.account_gate, AccountGate::EmailUnconfirmed);
  const SecretText access = created->access_token;

  auto code = fake_->confirmation_code("new@example.test");
  ASSERT_TRUE(code);
  auto confirmed = confirm_email(client_, *code, &access);
  ASSERT_TRUE(confirmed);
  // The trust part can be absent from a confirmation answer, so it is checked before it is read.
  ASSERT_TRUE(confirmed->trust);
  EXPECT_TRUE(confirmed->trust->email_verified);

  auto profile = fetch_native_profile(client_, access);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->callsign, "Goose");
  // The token from sign-up is still the one in use: confirmation moves the gate to Ready without a
  // new sign-in.
  EXPECT_EQ(profile->actions.account_gate, AccountGate::Ready);

  // Only the leaderboard setting is present. Sign-up set it to false, so reading true below proves
  // that the patch took effect.
  auto updated = update_profile_settings(client_, access, ProfileSettingsPatch{std::nullopt, std::nullopt, true});
  ASSERT_TRUE(updated);
  EXPECT_TRUE(updated->trust.public_leaderboard_opt_in);

  // Signs in only to create a second device session; its tokens are dropped.
  ASSERT_TRUE(login_with_password(client_, "new@example.test", "long password"));
  auto sessions = fetch_device_sessions(client_, access);
  ASSERT_TRUE(sessions);
  // One session from sign-up and one from the sign-in above. A fatal check, because both entries
  // are indexed below.
  ASSERT_EQ(sessions->size(), 2u);
  EXPECT_TRUE((*sessions)[0].current);
  EXPECT_EQ((*sessions)[0].label, "TAVU windows");
  EXPECT_EQ((*sessions)[0].client_version, "v0.3.2");
  // Entry 1 is the other session. Revoking entry 0 would end the one that access belongs to, and
  // the next fetch would fail.
  ASSERT_TRUE(revoke_device_sessions(client_, access, "long password", (*sessions)[1].handle));
  EXPECT_EQ(fetch_device_sessions(client_, access)->size(), 1u);
}

TEST_F(AccountApiClientFlows, AccountChanges) {
  auto signed_in = login_with_password(client_, "pilot@example.test", "correct horse");
  ASSERT_TRUE(signed_in);
  const SecretText access = signed_in->access_token;

  auto wrong = change_password(client_, access, "nope", "new password");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), "password_incorrect");
  // The access token outlives the password change, but later calls must give the new password.
  ASSERT_TRUE(change_password(client_, access, "correct horse", "new password"));

  auto changed = change_callsign(client_, access, "new password", "Iceman");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->profile.callsign, "Iceman");
  // A callsign change returns a new access token, which must work at once. The older one is still
  // accepted by the calls below.
  EXPECT_TRUE(fetch_native_profile(client_, changed->access_token));

  auto proof = create_deletion_proof(client_, access, "new password");
  ASSERT_TRUE(proof);

  auto pending = request_email_change(client_, access, "new password", "moved@example.test");
  ASSERT_TRUE(pending);
  // The code is filed under the new address, not the one the account still has.
  auto code = fake_->confirmation_code("moved@example.test");
  ASSERT_TRUE(code);
  auto done = confirm_email_change(client_, *code);
  ASSERT_TRUE(done);
  // True means that the address has changed, false that only an approval was recorded.
  EXPECT_TRUE(*done);
  EXPECT_TRUE(fake_->account("moved@example.test"));

  auto requested =
      post_account_email_request(client_, "/api/account/native/request-password-reset", "moved@example.test");
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->state, "reset_requested");
  auto reset = fake_->reset_code("moved@example.test");
  ASSERT_TRUE(reset);
  // Needs neither an access token nor the current password; the code alone identifies the account.
  ASSERT_TRUE(reset_password_with_code(client_, *reset, "third password"));
  EXPECT_TRUE(login_with_password(client_, "moved@example.test", "third password"));
  EXPECT_TRUE(resend_confirmation_email(client_, "moved@example.test"));
}

TEST_F(AccountApiClientFlows, ScriptedAnswersAndPlainLoopback) {
  tavu::peers::TestWebAnswer busy;
  busy.status = 503;
  fake_->script("POST", "/api/account/native/login", {busy});
  // The credentials are right, so the failure can come only from the scripted 503.
  auto result = login_with_password(client_, "pilot@example.test", "correct horse");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "temporarily_unavailable");
  fake_->clear_script("POST", "/api/account/native/login");
  EXPECT_TRUE(login_with_password(client_, "pilot@example.test", "correct horse"));

  // Plain http to loopback passes the base-URL rule and reaches the fake.
  auto plain = new_account_api_client(fake_->http_base_url(), "0.3.2", "10", std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(login_with_password(*plain, "pilot@example.test", "correct horse"));
}

TEST_F(AccountApiClientFlows, FakePkceExchangeIsSingleUseAndChecked) {
  // The worked S256 example of the PKCE standard.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // Under S256 the challenge is the unpadded base64url form of the verifier's SHA-256 hash, so the
  // two strings must change together.
  const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  // Posts directly over plain http, so these requests need neither the CA file nor the port
  // mapping.
  auto post = [&](const std::string& path, const std::string& body) {
    tavu::support::HttpRequest request;
    request.method = tavu::support::HttpMethod::Post;
    request.url = fake_->http_base_url() + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    return tavu::support::http_request(request);
  };
  auto registered = post("/__control/authorize",
                         R"({"code_challenge":")" + challenge + R"(","state":"st","email":"pilot@example.test"})");
  ASSERT_TRUE(registered);
  auto code = nlohmann::json::parse(registered->body).at("code").get<std::string>();
  // Built once and sent twice, so the second attempt differs from the first only in that the code
  // has been used.
  const std::string exchange = R"({"code":")" + code + R"(","state":"st","codeVerifier":")" + verifier +
                               R"(","clientVersion":"0.3.2","protocolVersion":"10"})";
  auto first = post("/api/account/native/exchange", exchange);
  ASSERT_TRUE(first);
  auto doc = read_account_document<NativeAuthExchangeResponseDocument>(first->body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->state, "authenticated");
  ASSERT_TRUE(doc->access_token);
  // The token was issued over http and is used here over https, as both addresses reach the same
  // fake.
  EXPECT_TRUE(fetch_native_profile(client_, *doc->access_token));
  auto again = post("/api/account/native/exchange", exchange);
  // An HTTP error status still counts as a completed request, so the result holds a value and the
  // refusal shows in the status.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);

  // Takes a fresh code, so that the wrong verifier is the only reason left for the 400.
  auto wrong_code = fake_->authorize(challenge, "st", "pilot@example.test");
  auto wrong = post("/api/account/native/exchange",
                    R"({"code":")" + wrong_code +
                        R"(","state":"st","codeVerifier":"other","clientVersion":"0.3.2","protocolVersion":"10"})");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
}

}  // namespace
