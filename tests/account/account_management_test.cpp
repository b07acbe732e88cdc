// One row per endpoint against the scripted peer (method, path, headers,
// exact body), then each endpoint's acceptance check and the client-side
// refusals that send nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/account/account_api.h"
#include "support/http/http_client.h"
#include "tests/account/account_fixtures.h"
#include "tests/account/account_peer.h"

namespace {

using namespace tavu::account;
using namespace tavu::account::fixtures;
using tavu::account::testing::ScriptedPeer;
using tavu::support::SecretText;

// Shares one scripted peer among the suite's tests. A test sets the next answer with set_json,
// makes a client call, then looks at the result or at the request the peer recorded. The answer
// and the request count carry over between tests, so each test sets its own answer first and
// compares counts only with one it has just read.
class AccountManagement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavu::support::http_global_init();
    // Owned by the suite, not by a test: created once before the first test and deleted once after
    // the last.
    peer_ = new ScriptedPeer();
  }
  static void TearDownTestSuite() { delete peer_; }
  // Static because GoogleTest builds a new fixture object for each test, while the peer has to
  // outlive them.
  static inline ScriptedPeer* peer_ = nullptr;
};

const SecretText kToken(kAccessToken);
// A well-formed handle has 36 characters: hex groups of 8, 4, 4, 4 and 12 with dashes at indexes
// 8, 13, 18 and 23. The upper-case group is deliberate, since both cases are accepted.
const std::string kHandle = "0123abcd-4567-89ef-ABCD-0123456789ef";

// Builds the smallest answer of the endpoints that report only a state. A version other than 1 is
// used to check which calls insist on the schema version.
std::string action(const std::string& state, int version = 1) {
  return R"({"schema_version":)" + std::to_string(version) + R"(,"state":")" + state + R"("})";
}

// Every endpoint's call, reduced to "did it succeed".
using Call = std::function<bool(const AccountApiClient&)>;

// Runs one table row per endpoint. The answer in a row is one the call accepts, so a failure
// points to the request or to the acceptance check of that row. Bodies are compared as text, which
// makes key order and the absence of extra keys part of the check.
TEST_F(AccountManagement, EveryEndpointSendsItsRequest) {
  struct Row {
    const char* name;
    Call call;
    const char* method;
    const char* path;
    // True when the call must send the access token; otherwise the header must be absent
    // altogether.
    bool bearer;
    std::string body;  // exact; empty for GET
    std::string answer;
  };
  // Shared by the bodies that name the client: login, sign-up, refresh and callsign availability.
  // The other rows send no version.
  const std::string cv = R"("client_version":"v0.3.2","protocol_version":"10")";
  const std::vector<Row> rows = {
      {"login", [](auto& c) { return login_with_password(c, "pilot@example.test", "pw\"1").has_value(); }, "POST",
       "/api/account/native/login", false,
       R"({"email":"pilot@example.test","password":"pw\"1",)" + cv + R"(,"device_label":"TAVU windows"})",
       authenticated_json()},
      {"signup",
       [](auto& c) { return signup_account(c, "a@b.test", "password1", "Ace", "falcon", true, false).has_value(); },
       "POST", "/api/account/native/signup", false,
       R"({"email":"a@b.test","password":"password1","requested_callsign":"Ace","avatar_preset_id":"falcon",)"
       R"("public_presence_opt_in":true,"public_leaderboard_opt_in":false,)" +
           cv + R"(,"device_label":"TAVU windows"})",
       authenticated_json()},
      {"refresh", [](auto& c) { return refresh_session(c, SecretText("old-refresh")).has_value(); }, "POST",
       "/api/account/native/refresh", false, R"({"refresh_token":"old-refresh",)" + cv + "}", refreshed_json()},
      {"logout", [](auto& c) { return logout_session(c, SecretText("old-refresh")).has_value(); }, "POST",
       "/api/account/native/logout", false, R"({"refresh_token":"old-refresh"})",
       R"({"schema_version":1,"revoked":true})"},
      {"profile", [](auto& c) { return fetch_native_profile(c, kToken).has_value(); }, "GET",
       "/api/account/native/profile", true, "", profile_json()},
      {"sessions", [](auto& c) { return fetch_device_sessions(c, kToken).has_value(); }, "GET",
       "/api/account/native/sessions", true, "", R"({"schema_version":1,"sessions":[]})"},
      {"confirm without token", [](auto& c) { return confirm_email(c, "123456", nullptr).has_value(); }, "POST",
       "/api/account/native/confirm", false, R"({"confirmation_code":"123456"})", action("confirmation_complete")},
      {"confirm with token", [](auto& c) { return confirm_email(c, "123456", &kToken).has_value(); }, "POST",
       "/api/account/native/confirm", true, R"({"confirmation_code":"123456"})", action("confirmation_complete")},
      {"deletion proof", [](auto& c) { return create_deletion_proof(c, kToken, "pw").has_value(); }, "POST",
       "/api/account/native/deletion-proof", true, R"({"current_password":"pw"})",
       R"({"schema_version":1,"state":"deletion_proof_created","proof":")" + std::string(22, 'p') +
           R"(","expires_at":"t"})"},
      {"reset password", [](auto& c) { return reset_password_with_code(c, "code", "new").has_value(); }, "POST",
       "/api/account/native/reset-password", false, R"({"reset_code":"code","next_password":"new"})",
       action("password_changed")},
      {"profile patch",
       [](auto& c) {
         // With all three settings present, this row also fixes the order in which they are
         // written.
         return update_profile_settings(c, kToken, ProfileSettingsPatch{"owl", true, false}).has_value();
       },
       "PATCH", "/api/account/native/profile", true,
       R"({"avatar_preset_id":"owl","public_presence_opt_in":true,"public_leaderboard_opt_in":false})",
       R"({"schema_version":1,"state":"profile_updated","profile":)" + profile_json() + "}"},
      {"change callsign", [](auto& c) { return change_callsign(c, kToken, "pw", "Hawk").has_value(); }, "POST",
       "/api/account/native/change-callsign", true, R"({"current_password":"pw","next_callsign":"Hawk"})",
       callsign_changed_json(profile_json())},
      {"change password", [](auto& c) { return change_password(c, kToken, "pw", "next").has_value(); }, "POST",
       "/api/account/native/change-password", true, R"({"current_password":"pw","next_password":"next"})",
       action("password_changed")},
      {"revoke", [](auto& c) { return revoke_device_sessions(c, kToken, "pw", kHandle).has_value(); }, "POST",
       "/api/account/native/sessions/revoke", true, R"({"current_password":"pw","target":")" + kHandle + R"("})",
       action("sessions_revoked")},
      {"resend confirmation", [](auto& c) { return resend_confirmation_email(c, "").has_value(); }, "POST",
       "/api/account/native/resend-confirmation", false, R"({"email":""})", action("confirmation_resend_submitted")},
      {"email request",
       [](auto& c) {
         // The caller supplies the path here, and the row's answer has a made-up state because
         // this call accepts whatever state it gets.
         return post_account_email_request(c, "/api/account/native/request-password-reset", "a@b.test").has_value();
       },
       "POST", "/api/account/native/request-password-reset", false, R"({"email":"a@b.test"})", action("anything")},
      {"confirm email change", [](auto& c) { return confirm_email_change(c, "c0de").has_value(); }, "POST",
       "/api/account/native/change-email/confirm", false, R"({"confirmation_code":"c0de"})", action("email_changed")},
      {"request email change", [](auto& c) { return request_email_change(c, kToken, "pw", "n@b.test").has_value(); },
       "POST", "/api/account/native/change-email/request", true, R"({"current_password":"pw","next_email":"n@b.test"})",
       R"({"schema_version":1,"state":"email_change_pending","requires_current_approval":true,)"
       R"("requires_new_confirmation":true,"expires_at":"t"})"},
      {"callsign availability", [](auto& c) { return check_callsign_availability(c, "Ace").has_value(); }, "POST",
       "/api/account/native/callsign-availability", false, R"({"callsign":"Ace",)" + cv + "}",
       R"({"schema_version":1,"state":"callsign_availability","callsign":"Ace","available":true,"suggestions":[]})"},
  };
  const auto client = peer_->client();
  for (const auto& row : rows) {
    peer_->set_json(200, row.answer);
    // The peer is shared and its count keeps growing, so only the difference counts.
    const auto before = peer_->request_count();
    EXPECT_TRUE(row.call(client)) << row.name;
    // Exactly one request, so no hidden retry or extra call. It is fatal because otherwise
    // last_request could belong to an earlier row.
    ASSERT_EQ(peer_->request_count(), before + 1) << row.name;
    const auto request = peer_->last_request();
    EXPECT_EQ(request.method, row.method) << row.name;
    EXPECT_EQ(request.target, row.path) << row.name;
    EXPECT_EQ(request.body, row.body) << row.name;
    EXPECT_EQ(request.header("Accept"), "application/json") << row.name;
    // Expected on the GET rows too, although they have no body.
    EXPECT_EQ(request.header("Content-Type"), "application/json") << row.name;
    if (row.bearer) {
      EXPECT_EQ(request.header("Authorization"), "Bearer " + kAccessToken) << row.name;
    } else {
      EXPECT_FALSE(request.header("Authorization")) << row.name;
    }
  }
}

TEST_F(AccountManagement, SignInAndRefreshAcceptance) {
  const auto client = peer_->client();
  struct Row {
    std::string answer;
    bool accepted;
  };
  // Varies only the id and keeps the rest of a valid sign-in answer, so a refusal can come only
  // from the id.
  auto with_id = [](const std::string& id) { return authenticated_json("", trust_json(), actions_json(), id); };
  // The id is decimal text that must give a nonzero unsigned 64-bit number. A leading plus and
  // leading zeros pass, so "0042" is fine; 18446744073709551615 is the largest value and one more
  // overflows. Zero, an empty text, a lone plus, a minus, a trailing letter and a leading space
  // are refused. The last three rows check that the state is case-sensitive and that an access
  // token needs at least 32 characters.
  const std::vector<Row> rows = {
      {with_id("+7"), true},
      {with_id("0042"), true},
      {with_id("18446744073709551615"), true},
      {with_id("18446744073709551616"), false},
      {with_id("0"), false},
      {with_id(""), false},
      {with_id("+"), false},
      {with_id("-7"), false},
      {with_id("7a"), false},
      {with_id(" 7"), false},
      {authenticated_json("", trust_json(), actions_json(), "42", "Authenticated"), false},
      {authenticated_json("", trust_json(), actions_json(), "42", "authenticated", std::string(31, 'a')), false},
      {authenticated_json("", trust_json(), actions_json(), "42", "authenticated", std::string(32, 'a')), true},
  };
  for (const auto& row : rows) {
    peer_->set_json(200, row.answer);
    auto result = login_with_password(client, "e", "p");
    EXPECT_EQ(result.has_value(), row.accepted) << row.answer.substr(0, 80);
    // The answer came with status 200, so the error has to blame its content. The extra test of
    // result avoids reading an error that isn't there when the check above has already failed.
    if (!row.accepted && !result) { EXPECT_EQ(result.error().code(), "invalid_account_api_response"); }
  }
  // The same rule for the session id.
  std::string session_zero = authenticated_json();
  // 23 is the length of the replaced text, quotes included. If the fixture stops containing it,
  // find returns npos and replace throws, so the test can't pass on an unchanged answer.
  session_zero.replace(session_zero.find(R"("client_session_id":"9")"), 23, R"("client_session_id":"0")");
  peer_->set_json(200, session_zero);
  EXPECT_FALSE(login_with_password(client, "e", "p"));

  // Refresh has its own state word, and "authenticated" is refused here. Both tokens have the
  // minimum of 32 characters, checked one at a time: 31 fails for either, while a refresh token of
  // 32 passes.
  const std::vector<Row> refresh_rows = {
      {refreshed_json(), true},
      {refreshed_json("", "authenticated"), false},
      {refreshed_json("", "refreshed", std::string(31, 'a')), false},
      {refreshed_json("", "refreshed", kAccessToken, std::string(31, 'r')), false},
      {refreshed_json("", "refreshed", kAccessToken, std::string(32, 'r')), true},
  };
  for (const auto& row : refresh_rows) {
    peer_->set_json(200, row.answer);
    EXPECT_EQ(refresh_session(client, SecretText("r")).has_value(), row.accepted) << row.answer.substr(0, 80);
  }
  peer_->set_json(200, R"({"schema_version":1,"revoked":false})");
  // A 200 answer that says revoked is false counts as a failed sign-out, not as a success to be
  // inspected.
  EXPECT_EQ(logout_session(client, SecretText("r")).error().code(), "invalid_account_api_response");
}

TEST_F(AccountManagement, SessionsAndProfileAcceptance) {
  const auto client = peer_->client();
  // Gives each entry the same handle and no label, so the accepted rows also show that repeated
  // handles and a missing label are allowed.
  auto sessions = [](std::size_t count, const std::string& handle) {
    std::string out = R"({"schema_version":1,"sessions":[)";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ",";
      out += R"({"handle":")" + handle +
             R"(","client_version":"v0.3.2","created_at":"c","last_used_at":"u","current":false})";
    }
    return out + "]}";
  };
  struct Row {
    std::string answer;
    bool accepted;
  };
  std::string underscored = kHandle;
  // Index 13 is the second dash, so the length stays right and only the separator is wrong.
  underscored[13] = '_';
  // Up to 50 sessions are accepted, and 51 make the whole answer invalid instead of being cut
  // short. Handles may use upper-case hex, but an underscore for a dash or a final "g" is refused.
  const std::vector<Row> rows = {
      {sessions(50, kHandle), true},
      {sessions(51, kHandle), false},
      {sessions(1, "0123ABCD-4567-89EF-ABCD-0123456789EF"), true},
      {sessions(1, underscored), false},
      {sessions(1, "0123abcd-4567-89ef-abcd-0123456789eg"), false},
  };
  for (const auto& row : rows) {
    peer_->set_json(200, row.answer);
    auto result = fetch_device_sessions(client, kToken);
    EXPECT_EQ(result.has_value(), row.accepted) << row.answer.substr(0, 80);
  }
  peer_->set_json(200, sessions(2, kHandle));
  EXPECT_EQ(fetch_device_sessions(client, kToken)->size(), 2u);

  std::string empty_avatar = profile_json();
  // 8 is the length of "falcon" with its quotes. The key stays and only its value becomes empty.
  empty_avatar.replace(empty_avatar.find(R"("falcon")"), 8, R"("")");
  std::string schema_two = profile_json();
  // Replaces 18 characters, the key with its quotes, the colon and the digit 1.
  schema_two.replace(schema_two.find(R"("schema_version":1)"), 18, R"("schema_version":2)");
  for (const auto& [answer, accepted] :
       std::vector<std::pair<std::string, bool>>{{profile_json(), true}, {empty_avatar, false}, {schema_two, false}}) {
    peer_->set_json(200, answer);
    EXPECT_EQ(fetch_native_profile(client, kToken).has_value(), accepted);
  }
  // Differs from the accepted state only in its capital C, so it shows that the comparison is
  // case-sensitive.
  peer_->set_json(200, action("Confirmation_complete"));
  EXPECT_FALSE(confirm_email(client, "c", nullptr));
}

TEST_F(AccountManagement, ManagementAcceptance) {
  const auto client = peer_->client();
  auto proof = [](std::size_t n) {
    return R"({"schema_version":1,"state":"deletion_proof_created","proof":")" + std::string(n, 'p') +
           R"(","expires_at":"t"})";
  };
  // Both ends of the allowed proof length: 22 and 128 characters pass, 21 and 129 do not.
  for (const auto& [n, accepted] :
       std::vector<std::pair<std::size_t, bool>>{{21, false}, {22, true}, {128, true}, {129, false}}) {
    peer_->set_json(200, proof(n));
    EXPECT_EQ(create_deletion_proof(client, kToken, "pw").has_value(), accepted) << n;
  }

  std::string no_avatar = profile_json();
  no_avatar.replace(no_avatar.find(R"("falcon")"), 8, R"("")");
  // The answer carries a replacement access token, held to the same minimum of 32 characters as at
  // sign-in.
  peer_->set_json(200, callsign_changed_json(profile_json(), std::string(31, 'a')));
  EXPECT_FALSE(change_callsign(client, kToken, "pw", "Hawk"));
  // The profile nested in this answer follows the same rule as a fetched one: an empty avatar
  // makes it invalid.
  peer_->set_json(200, callsign_changed_json(no_avatar));
  EXPECT_FALSE(change_callsign(client, kToken, "pw", "Hawk"));
  peer_->set_json(200, callsign_changed_json(profile_json(), std::string(32, 'a')));
  EXPECT_EQ(change_callsign(client, kToken, "pw", "Hawk")->access_token.expose(), std::string(32, 'a'));
  peer_->set_json(200, callsign_changed_json(profile_json(), kAccessToken, "Callsign_changed"));
  EXPECT_FALSE(change_callsign(client, kToken, "pw", "Hawk"));

  // The flag gives the expected outcome: 1 for a changed address, 0 for a recorded approval that
  // leaves the change unfinished, -1 for a refused answer. Both good states are refused under
  // schema version 2.
  for (const auto& [answer, flag] : std::vector<std::pair<std::string, int>>{{action("email_changed"), 1},
                                                                             {action("approval_recorded"), 0},
                                                                             {action("email_changed", 2), -1},
                                                                             {action("approval_recorded", 2), -1},
                                                                             {action("Email_changed"), -1},
                                                                             {action("other"), -1}}) {
    peer_->set_json(200, answer);
    auto result = confirm_email_change(client, "c");
    if (flag < 0) {
      EXPECT_FALSE(result) << answer;
    } else {
      ASSERT_TRUE(result) << answer;
      // Both accepted states are successes, so callers have to read the value as well as test for
      // an error.
      EXPECT_EQ(*result, flag == 1);
    }
  }

  auto pending = [](bool approval, bool confirmation) {
    return std::string(R"({"schema_version":1,"state":"email_change_pending","requires_current_approval":)") +
           (approval ? "true" : "false") + R"(,"requires_new_confirmation":)" + (confirmation ? "true" : "false") +
           R"(,"expires_at":"t"})";
  };
  // Approval from the current address may be required or not, but an answer that says no new
  // confirmation is needed is refused.
  for (const auto& [answer, accepted] : std::vector<std::pair<std::string, bool>>{
           {pending(false, true), true}, {pending(true, true), true}, {pending(true, false), false}}) {
    peer_->set_json(200, answer);
    EXPECT_EQ(request_email_change(client, kToken, "pw", "n@b").has_value(), accepted) << answer;
  }

  // The callsign in the answer is a parameter of its own, so it can differ from the "Ace" that the
  // client asks for.
  auto availability = [](const std::string& callsign, const std::string& suggestions, bool available = true) {
    return R"({"schema_version":1,"state":"callsign_availability","callsign":")" + callsign + R"(","available":)" +
           (available ? "true" : "false") + R"(,"suggestions":[)" + suggestions + "]}";
  };
  // The answered callsign may have 1 to 16 characters, and it need not match the one asked for, as
  // "A" shows. Suggestions are held to a stricter rule: three are allowed and four are not, and
  // "ab" is too short even though a callsign of one letter passes. Letters, digits, underscore and
  // hyphen are fine, while a space or a non-ASCII letter makes the answer invalid. That literal is
  // split so that "ce" isn't read as part of the hex escape.
  for (const auto& [answer, accepted] :
       std::vector<std::pair<std::string, bool>>{{availability("A", ""), true},
                                                 {availability(std::string(16, 'a'), ""), true},
                                                 {availability(std::string(17, 'a'), ""), false},
                                                 {availability("", ""), false},
                                                 {availability("Ace", R"("Ace_1","Ace-2","Ace3")", false), true},
                                                 {availability("Ace", R"("Ace1","Ace2","Ace3","Ace4")"), false},
                                                 {availability("Ace", R"("ab")"), false},
                                                 {availability("Ace", R"("Ace 1")"), false},
                                                 {availability("Ace",
                                                               "\"\xC3\x84"
                                                               "ce\""),
                                                  false},
                                                 {availability("A ce", ""), false}}) {
    peer_->set_json(200, answer);
    auto result = check_callsign_availability(client, "Ace");
    EXPECT_EQ(result.has_value(), accepted) << answer;
  }
  peer_->set_json(200, availability("Ace", R"("Ace_1")", false));
  auto taken = check_callsign_availability(client, "Ace");
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->available);
  // Suggestions reach the caller unchanged.
  EXPECT_EQ(taken->suggestions, std::vector<std::string>{"Ace_1"});

  struct StateRow {
    const char* state;
    Call call;
  };
  // Calls that succeed on one exact state. The loop tries each with three answers: the right one,
  // the same word with a capital first letter, and the right word under schema version 2.
  const std::vector<StateRow> states = {
      {"password_changed", [](auto& c) { return reset_password_with_code(c, "r", "n").has_value(); }},
      {"password_changed", [](auto& c) { return change_password(c, kToken, "p", "n").has_value(); }},
      {"sessions_revoked", [](auto& c) { return revoke_device_sessions(c, kToken, "p", "all").has_value(); }},
      {"confirmation_resend_submitted", [](auto& c) { return resend_confirmation_email(c, "e").has_value(); }},
  };
  for (const auto& row : states) {
    peer_->set_json(200, action(row.state));
    EXPECT_TRUE(row.call(client)) << row.state;
    std::string upper = row.state;
    // Turns "password_changed" into "Password_changed". The arithmetic relies on the state
    // beginning with a lower-case ASCII letter.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    peer_->set_json(200, action(upper));
    EXPECT_FALSE(row.call(client)) << upper;
    peer_->set_json(200, action(row.state, 2));
    EXPECT_FALSE(row.call(client)) << row.state;
  }
  // Whatever state comes back reaches the caller of the plain e-mail request.
  peer_->set_json(200, action("Something_else", 7));
  // Neither the state nor schema version 7 is checked by this call, so its callers must judge the
  // state themselves.
  auto any = post_account_email_request(client, "/api/account/native/request-password-reset", "e");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->state, "Something_else");
}

TEST_F(AccountManagement, RefusalsSendNothing) {
  const auto client = peer_->client();
  // An answer that a revoke would accept: if a bad target slipped through, the call would succeed
  // and the check on its refusal would fail.
  peer_->set_json(200, action("sessions_revoked"));
  // Read before the first refused call and compared after the last, so one comparison covers them
  // all.
  const auto before = peer_->request_count();
  auto empty = update_profile_settings(client, kToken, ProfileSettingsPatch{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), AccountApiError(InvalidRequest{"profile patch is empty"}));
  // Checked before the token.
  EXPECT_EQ(update_profile_settings(client, SecretText(""), ProfileSettingsPatch{}).error(),
            AccountApiError(InvalidRequest{"profile patch is empty"}));
  std::string moved_dash = kHandle;
  // Swaps the first dash with the "4" after it. Length and characters stay the same, so only a
  // check of dash positions can refuse it.
  std::swap(moved_dash[8], moved_dash[9]);
  // Besides a handle, only the exact word "all" is a valid target. The rest of the list covers
  // other capitals, a trailing space, an empty text, zeros where the dashes belong, a "g" among
  // the hex digits, and handles of 35 and 37 characters.
  for (const std::string& target :
       {std::string("ALL"), std::string("all "), std::string("All"), std::string(""), moved_dash,
        std::string("0123abcd04567089ef0abcd00123456789ef"), std::string("0123abcg-4567-89ef-abcd-0123456789ef"),
        kHandle.substr(1), kHandle + "0"}) {
    auto refused = revoke_device_sessions(client, kToken, "pw", target);
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error(), AccountApiError(InvalidRequest{"invalid session target"})) << target;
  }
  // A token of blanks only is refused just like a missing one, before a header is built from it.
  EXPECT_EQ(change_password(client, SecretText("  "), "a", "b").error(),
            AccountApiError(InvalidRequest{"invalid access token"}));
  EXPECT_EQ(peer_->request_count(), before);

  // Only the present settings are sent, never as null.
  peer_->set_json(200, R"({"schema_version":1,"state":"profile_updated","profile":)" + profile_json() + "}");
  ASSERT_TRUE(update_profile_settings(client, kToken, ProfileSettingsPatch{std::nullopt, true, std::nullopt}));
  EXPECT_EQ(peer_->last_request().body, R"({"public_presence_opt_in":true})");
  // False is a value to send, while nullopt leaves the key out. Treating the two alike would make
  // it impossible to switch a setting off.
  ASSERT_TRUE(update_profile_settings(client, kToken, ProfileSettingsPatch{std::nullopt, std::nullopt, false}));
  EXPECT_EQ(peer_->last_request().body, R"({"public_leaderboard_opt_in":false})");
  // "all" passes the target check and the request goes out. The peer still answers with the
  // profile update set above, so the error is about the response and not an InvalidRequest.
  EXPECT_TRUE(revoke_device_sessions(client, kToken, "pw", "all").error().code() == "invalid_account_api_response");

  // No device label: the key is left out.
  auto unlabelled = peer_->client(std::nullopt);
  peer_->set_json(200, authenticated_json());
  ASSERT_TRUE(login_with_password(unlabelled, "e", "p"));
  // The exact body shows that the key is missing altogether, neither null nor an empty text, while
  // both version keys are still sent.
  EXPECT_EQ(peer_->last_request().body,
            R"({"email":"e","password":"p","client_version":"v0.3.2","protocol_version":"10"})");
}

}  // namespace
