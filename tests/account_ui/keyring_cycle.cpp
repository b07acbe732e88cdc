// One whole cycle on a real gnome-keyring (run by tests/account/with_keyring.sh
// on a private D-Bus session): sign in, the token lands in the keyring, a new
// window resumes from it, sign out, and the entry is gone. No file of the
// keyring's tree holds the token in clear.
#include "client/platform/secret_service_store.h"
#include "tests/account_ui/window_fixture.h"

namespace tavu::account_ui {
namespace {

bool tree_holds(const fs::path& root, std::string_view needle) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}).find(needle) != std::string::npos) return true;
  }
  return false;
}

using AccountWindowKeyringE2e = AccountWindowRun;

TEST_F(AccountWindowKeyringE2e, SignInResumeAndSignOut) {
  const char* keyring_home = std::getenv("TAVU_KEYRING_HOME");
  ASSERT_NE(keyring_home, nullptr) << "run under with_keyring.sh";
  platform::SecretServiceStore keyring(platform::TokenStorageNamespace::Production);
  ASSERT_TRUE(keyring.clear()) << "no Secret Service";
  store_override_ = &keyring;

  then_push([] {
    push_text(kEmail);
    push_key(SDLK_TAB);
    push_text(kPassword);
    push_key(SDLK_RETURN);
  });
  const auto first = run(SignInNeeded{});
  ASSERT_TRUE(std::holds_alternative<AccountWindowPlay>(first)) << errors_;
  auto stored = keyring.load();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, std::get<AccountWindowPlay>(first).account.tokens.refresh_token);

  // The next start resumes from the keyring; once the countdown shows, the
  // player stops it and signs out. (Escape on the waiting screen before it
  // would choose another account instead, leaving the stored session as it
  // is.)
  auto token = platform::load_stored_refresh_token(keyring);
  ASSERT_TRUE(token);
  auto refresh = account::start_startup_refresh_worker(
      fake_->https_base_url(), account::load_gate_memory(config_.lookup), std::move(*token), "0.3.2", "10", transport_);
  then_shows(launching_screen_items("Ace"));
  then_push([] { push_key(SDLK_ESCAPE); });
  then_push([] { push_key(SDLK_F10); });
  then_shows_form(SignInForm{}, std::string(kSignInFirstStatus));
  then_push([] { push_quit(); });
  EXPECT_TRUE(std::holds_alternative<AccountWindowQuit>(run(Refreshing{std::move(refresh)})));
  EXPECT_EQ(errors_, "native_account_signout=local credential cleared\n");
  stored = keyring.load();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);
  EXPECT_FALSE(tree_holds(keyring_home, peers::kTokenMarker));
  EXPECT_FALSE(tree_holds(keyring_home, kPassword));
}

}  // namespace
}  // namespace tavu::account_ui
