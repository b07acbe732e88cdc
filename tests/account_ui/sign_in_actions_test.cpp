// The sign-in form's actions over HTTPS against the fake account service:
// each mode, the refresh token kept (or not), the gate memory file, and the
// lines on standard error. Also the two text rules the form uses.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/account_ui/sign_in_actions.h"
#include "client/account_ui/sign_in_text_rules.h"
#include "client/account/gate_memory.h"
#include "client/platform/refresh_token_store.h"
#include "support/http/http_client.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/fake_account_service.h"

namespace tavu::account_ui {
namespace {

using peers::FakeAccountService;
using M = SignInMode;

// The refresh-token store of one test, on an in-memory keyring that can be
// told to fail.
struct Keyring {
  // Declared before `store`, whose initializer copies this pointer: members are built in
  // declaration order, so swapping the two would hand the store an unset pointer. The struct keeps
  // its own share so that a test can look at the ring behind the store.
  std::shared_ptr<platform::MemoryKeyring> ring = std::make_shared<platform::MemoryKeyring>();
  platform::MemoryRefreshTokenStore store{ring, platform::TokenStorageNamespace::Production};
  // Reads the ring directly instead of calling the store's load, so a test compares what was
  // really kept. An empty optional means that no entry is there.
  std::optional<std::string> held() const { return ring->raw(platform::kTokenStorageAppId); }
  void hold(std::string token) { ring->set_raw(platform::kTokenStorageAppId, std::move(token)); }
  // Sets just the write text in a fresh Failures. The text comes back as the tail of the line on
  // standard error, after the store's own words.
  void fail_write(std::string text) {
    platform::MemoryKeyring::Failures failures;
    failures.write = std::move(text);
    ring->fail(std::move(failures));
  }
  // Sets just the delete text, so writes keep working: a test can let the clearing of an old token
  // fail and still see the new token stored.
  void fail_clear(std::string text) {
    platform::MemoryKeyring::Failures failures;
    failures.del = std::move(text);
    ring->fail(std::move(failures));
  }
};

// Gives each test its own folder, fake HTTPS service and client, so tokens, reset codes and the
// gate memory file never carry over from one test to the next. Actions go through `run`, which
// pairs the result with the text on standard error.
class SignInActions : public testing_files::TempFolder {
 protected:
  // The base runs first because the certificate and gate memory paths are built from `root_`. The
  // service must be up before the client is made, since its certificate, host and port go into the
  // transport.
  void SetUp() override {
    TempFolder::SetUp();
    support::http_global_init();
    auto started = FakeAccountService::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    ca_file_ = root_ / "ca.pem";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // certificate is therefore complete on disk before any request needs it.
    std::ofstream(ca_file_) << fake_->web().ca_pem();
    auto transport = std::make_shared<account::AccountTestTransport>();
    transport->hooks.ca_file = ca_file_.string();
    // Maps port 443 of the fake's host to the port the service really listens on, so the base URL
    // can be used as it stands, without a port.
    transport->hooks.connect_to = {{fake_->host() + ":443", fake_->web().https_port()}};
    auto built = account::new_account_api_client(fake_->https_base_url(), "0.3.2", "10", std::string("TAVU test"));
    ASSERT_TRUE(built);
    client_ = *built;
    // The transport is attached to the fixture's own client, the one `run` passes on. It has to be
    // in place before the first action.
    client_.test_transport = transport;
    fake_->add_account({.email = "pilot@example.test", .password = "correct horse", .callsign = "Ace"});
    // Just a path: neither the file nor its TAVU folder is created here. A test that finds the
    // memory afterwards thus also shows that storing it makes the folder.
    gate_path_ = root_ / "TAVU" / "account-gate.json";
  }
  // The service is stopped before the base's TearDown, so it is no longer running when the
  // folder's turn comes.
  void TearDown() override {
    fake_.reset();
    TempFolder::TearDown();
  }

  // Answers one variable name and nothing else, so the real environment cannot steer the gate
  // memory to a player's own file. The path is captured by value, which lets the lookup outlive
  // this call.
  support::EnvLookup gate_lookup() const {
    const std::string path = gate_path_.string();
    return [path](std::string_view name) -> std::optional<std::string> {
      if (name == "TAVU_GATE_MEMORY_PATH") return path;
      return std::nullopt;
    };
  }
  // Sets the fields directly, without the model's mode switch, so the action gets exactly the text
  // given here, surrounding spaces included.
  static SignInForm form(M mode, std::string email, std::string password, std::string callsign = "",
                         std::string code = "") {
    SignInForm f;
    f.mode = mode;
    f.email = std::move(email);
    f.password = std::move(password);
    f.callsign = std::move(callsign);
    f.code = std::move(code);
    return f;
  }

  // Runs the action and hands back its result and what it wrote to stderr.
  std::pair<SignInActionResult, std::string> run(const SignInForm& f, const platform::RefreshTokenStore* store) {
    ::testing::internal::CaptureStderr();
    // The result goes into a local first, so the capture ends after the action has finished and
    // holds all it wrote. GoogleTest allows one capture of standard error at a time, so calls of
    // `run` must not nest.
    auto result = dispatch_sign_in_action(client_, f, store, gate_lookup());
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
  }

  std::unique_ptr<FakeAccountService> fake_;
  std::filesystem::path ca_file_;
  std::filesystem::path gate_path_;
  account::AccountApiClient client_;
};

TEST_F(SignInActions, SignInKeepsTheTokenAndRemembersTheLogin) {
  Keyring keeper;
  auto [result, errors] = run(form(M::SignIn, "pilot@example.test", "correct horse"), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(result));
  const auto& account = std::get<SignedIn>(result).account;
  EXPECT_EQ(account.email, "pilot@example.test");
  EXPECT_EQ(account.callsign, "Ace");
  EXPECT_TRUE(account.email_verified);
  EXPECT_FALSE(account.storage_notice);
  ASSERT_TRUE(keeper.held());
  EXPECT_EQ(*keeper.held(), account.tokens.refresh_token.expose());
  // The marker being part of a real token is what gives the searches for it elsewhere their
  // meaning: a line without the marker does not hold the token.
  EXPECT_NE(keeper.held()->find(peers::kTokenMarker), std::string::npos);
  EXPECT_EQ(errors, "");
  const auto memory = account::load_gate_memory(gate_lookup());
  EXPECT_EQ(memory.last_email, "pilot@example.test");
  EXPECT_EQ(memory.last_callsign, "Ace");

  // A wrong password comes back as a SignInFailed value carrying the service's code, with the same
  // store still in use.
  auto [wrong, wrong_errors] = run(form(M::SignIn, "pilot@example.test", "nope"), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(wrong));
  EXPECT_EQ(std::get<SignInFailed>(wrong).error.code(), "invalid_credentials");
}

TEST_F(SignInActions, SignupRemembersTheTrimmedEmailAndAnAnswerWithoutCallsignKeepsTheOldOne) {
  Keyring keeper;
  // The address is typed with two leading spaces and a trailing tab. It reaches the service and
  // the result unchanged, while the gate memory gets it trimmed.
  auto [created, errors] =
      run(form(M::CreateAccount, "  new@example.test \t", "long password", "Nova_7"), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(created)) << errors;
  const auto& account = std::get<SignedIn>(created).account;
  EXPECT_EQ(account.email, "  new@example.test \t");  // the form's text as typed
  EXPECT_EQ(account.callsign, "Nova_7");
  EXPECT_FALSE(account.email_verified);
  const auto created_account = fake_->account("  new@example.test \t");
  ASSERT_TRUE(created_account);
  EXPECT_EQ(created_account->avatar_preset_id, "preset-green-ace-01");
  EXPECT_FALSE(created_account->public_presence_opt_in || created_account->public_leaderboard_opt_in);
  auto memory = account::load_gate_memory(gate_lookup());
  EXPECT_EQ(memory.last_email, "new@example.test");
  EXPECT_EQ(memory.last_callsign, "Nova_7");

  fake_->add_account({.email = "quiet@example.test", .password = "password1", .callsign = ""});
  auto [quiet, quiet_errors] = run(form(M::SignIn, "quiet@example.test", "password1"), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(quiet)) << quiet_errors;
  EXPECT_FALSE(std::get<SignedIn>(quiet).account.callsign);
  memory = account::load_gate_memory(gate_lookup());
  EXPECT_EQ(memory.last_email, "quiet@example.test");
  EXPECT_EQ(memory.last_callsign, "Nova_7");
}

// Both cases sign in and carry the same notice for the player. They differ on standard error: a
// null store is silent, a store that fails to write is reported.
TEST_F(SignInActions, WithoutAStoreOrWithAFailingOneTheSessionLastsThisRun) {
  auto [no_store, quiet] = run(form(M::SignIn, "pilot@example.test", "correct horse"), nullptr);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(no_store));
  EXPECT_EQ(std::get<SignedIn>(no_store).account.storage_notice, "credential storage unavailable");
  EXPECT_EQ(quiet, "");

  Keyring failing;
  failing.fail_write("keyring locked");
  auto [failed_store, line] = run(form(M::SignIn, "pilot@example.test", "correct horse"), &failing.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(failed_store));
  EXPECT_EQ(std::get<SignedIn>(failed_store).account.storage_notice, "credential storage unavailable");
  // The whole line is compared because it is built in layers: the action's key and outcome, the
  // store's description, then the keyring's text. The token must not slip in through any of them.
  EXPECT_EQ(line,
            "native_refresh_token_store=session_only detail=refresh token storage failed: Memory store store refresh "
            "token failed: keyring locked\n");
  EXPECT_EQ(line.find(peers::kTokenMarker), std::string::npos);
}

TEST_F(SignInActions, AGateMemoryThatCannotBeStoredIsOnlyReported) {
  // A folder where the file should be.
  std::filesystem::create_directories(gate_path_);
  // With a folder at the file's own path the memory cannot be written, while the keyring works.
  // The sign-in must succeed regardless, as the memory is a convenience and not part of the
  // session.
  Keyring keeper;
  auto [result, line] = run(form(M::SignIn, "pilot@example.test", "correct horse"), &keeper.store);
  EXPECT_TRUE(std::holds_alternative<SignedIn>(result));
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  // What follows `detail=` is left open.
  EXPECT_EQ(line.rfind("gate_memory_store=failed detail=", 0), 0u) << line;
}

TEST_F(SignInActions, ResetRequestAndResetWithAPastedLink) {
  Keyring keeper;
  // Stands for a session from before the reset, so that the later comparison proves a replacement
  // and not merely a first write.
  keeper.hold("old-session");
  auto [requested, errors] = run(form(M::ForgotPassword, "pilot@example.test", ""), &keeper.store);
  EXPECT_TRUE(std::holds_alternative<NoSession>(requested));
  // Asking for a code signs nobody in, so no login is remembered and the file does not appear.
  EXPECT_FALSE(std::filesystem::exists(gate_path_));
  const auto code = fake_->reset_code("pilot@example.test");
  ASSERT_TRUE(code);

  // The link carries two candidate parameters and outer spaces. `reset_code` must win over `code`,
  // although `code` comes first in the query; taking "ignored" would make the reset fail.
  const std::string link = "  https://tavu.example/reset?code=ignored&reset_code=" + *code + "  ";
  auto [reset, reset_errors] =
      run(form(M::ResetPassword, "pilot@example.test", "brand new pw", "", link), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(reset)) << reset_errors;
  ASSERT_TRUE(keeper.held());
  EXPECT_EQ(*keeper.held(), std::get<SignedIn>(reset).account.tokens.refresh_token.expose());
  EXPECT_EQ(fake_->account("pilot@example.test")->password, "brand new pw");

  // Text that is no link is used as the code itself, so the refusal comes from the service and
  // keeps its own error code.
  auto [bad, bad_errors] = run(form(M::ResetPassword, "pilot@example.test", "other pw", "", "WRONG"), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(bad));
  EXPECT_EQ(std::get<SignInFailed>(bad).error.code(), "reset_code_invalid");
}

TEST_F(SignInActions, AResetRequestAnsweredWithAnotherSchemaIsAnInvalidResponse) {
  peers::TestWebAnswer answer;
  // The body is valid JSON with the expected state, so the schema number is the one thing that can
  // make it unacceptable.
  answer.body = R"({"schema_version":2,"state":"reset_requested"})";
  answer.headers = {{"Content-Type", "application/json"}};
  fake_->script("POST", "/api/account/native/request-password-reset", {answer});
  auto [result, errors] = run(form(M::ForgotPassword, "pilot@example.test", ""), nullptr);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(result));
  EXPECT_EQ(std::get<SignInFailed>(result).error, account::AccountApiError{account::InvalidResponse{}});
}

TEST_F(SignInActions, ARefusedFollowUpSignInIsNoSession) {
  (void)run(form(M::ForgotPassword, "pilot@example.test", ""), nullptr);
  const auto code = fake_->reset_code("pilot@example.test");
  ASSERT_TRUE(code);
  peers::TestWebAnswer refused;
  refused.status = 503;
  // Scripts the login path alone. The reset itself is still handled by the fake, so the password
  // changes and just the sign-in that follows it is refused. That gives NoSession, not
  // SignInFailed, because the reset did succeed.
  fake_->script("POST", "/api/account/native/login", {refused});
  Keyring keeper;
  keeper.hold("old-session");
  auto [result, errors] = run(form(M::ResetPassword, "pilot@example.test", "brand new pw", "", *code), &keeper.store);
  EXPECT_TRUE(std::holds_alternative<NoSession>(result));
  // The old session's token is forgotten all the same.
  EXPECT_FALSE(keeper.held());
}

TEST_F(SignInActions, AStoreThatCannotClearAfterAResetStillSignsIn) {
  (void)run(form(M::ForgotPassword, "pilot@example.test", ""), nullptr);
  const auto code = fake_->reset_code("pilot@example.test");
  ASSERT_TRUE(code);
  Keyring keeper;
  // The keyring is empty at this point, so the expected line also shows that a reset clears the
  // store without first asking whether a token is there. The failed clear does not stop the new
  // token from being written.
  keeper.fail_clear("keyring gone");
  auto [result, line] = run(form(M::ResetPassword, "pilot@example.test", "brand new pw", "", *code), &keeper.store);
  ASSERT_TRUE(std::holds_alternative<SignedIn>(result)) << line;
  EXPECT_EQ(line,
            "native_refresh_token_clear=failed detail=refresh token storage failed: Memory store clear refresh token "
            "failed: keyring gone\n");
  ASSERT_TRUE(keeper.held());
  EXPECT_EQ(*keeper.held(), std::get<SignedIn>(result).account.tokens.refresh_token.expose());
}

// Names are tried in a fixed order, not in the order of the link: confirmation_code beats
// reset_code, and reset_code beats code. An empty value passes on to the next name, so
// `code=&token=T` gives T. Within one name the first value counts: `code=&code=B` finds nothing,
// and the text is returned whole.
TEST(SignInTextRules, PastedCodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"  ABC123 \n", "ABC123"},
      {"https://tavu.example/c?code=XYZ", "XYZ"},
      {"https://tavu.example/c?code=A&reset_code=B", "B"},
      {"https://tavu.example/c?code=&token=T", "T"},
      {"https://tavu.example/c?code=&code=B", "https://tavu.example/c?code=&code=B"},
      {"https://tavu.example/c?other=1", "https://tavu.example/c?other=1"},
      {"https://tavu.example/c", "https://tavu.example/c"},
      {"https://tavu.example/c?code=a+b%21", "a b!"},
      {"https://tavu.example/c?confirmation_code=%20C%20&reset_code=R", "C"},
      {"https://tavu.example/c?CODE=x", "https://tavu.example/c?CODE=x"},
      {"tavu://auth/callback?token=T2#frag", "T2"},
      {"not a url ?code=1", "not a url ?code=1"},
      {"", ""},
      {"\xe2\x80\x83 code \xe2\x80\x83", "code"},
  };
  // Values are decoded before trimming, so `%20C%20` gives C and `a+b%21` gives "a b!". Names are
  // case-sensitive, the fragment is dropped, and the last case trims a three-byte Unicode space as
  // well.
  for (const auto& [text, code] : cases) EXPECT_EQ(parse_pasted_code(text), code) << text;
}

// The limits are 3 and 16, both allowed: 16 letters pass and 17 do not. The accented cases have
// three characters, so they fail for the letter outside ASCII and not for their length.
TEST(SignInTextRules, Callsigns) {
  const std::pair<std::string, bool> cases[] = {
      {"Ace", true},   {std::string(16, 'a'), true}, {"Ab", false}, {std::string(17, 'a'), false}, {"ace_1-X", true},
      {"a ce", false}, {"Ac\xc3\xa9", false},        {"", false},   {"ab\xc3\xa9", false},         {"a.b", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_callsign(text), valid) << text;
}

}  // namespace
}  // namespace tavu::account_ui
