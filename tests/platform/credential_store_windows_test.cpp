// The refresh token in the real Credential Manager (Wine's under the test
// runner): the entry as stored, read back by its target name, the load rules
// on raw blobs, clear, and reads after a clear. Each test uses an
// application id of its own, so a developer's own sign-in is never touched.
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <gtest/gtest.h>

#include "client/platform/credential_store.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {
namespace {

// Gives each test a credential entry of its own and removes it afterwards.
class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name keeps tests apart, and the process id keeps parallel runs of the same test
    // apart.
    app_id_ = std::string("example.tavu.client.test.") + info->name() + "." + std::to_string(GetCurrentProcessId());
  }
  // Runs after a failed assertion too. The result is ignored because cleaning up is not what the
  // test checks.
  void TearDown() override { (void)delete_credential(target()); }
  std::string target() const { return credential_target_name(app_id_, kRefreshTokenService, kRefreshTokenAccount); }

  std::string app_id_;
};

TEST_F(CredentialStore, StoresOneGenericCredentialReadBackByTargetName) {
  const WindowsCredentialStore store(app_id_);
  EXPECT_EQ(store.target_name(), app_id_ + "/native-refresh-token/active-session");
  const std::string token = " r\u00e9fresh-token\t";  // blanks and non-ASCII kept as they are
  ASSERT_TRUE(store.store(support::SecretText(token)));

  const auto blob = read_credential_blob(store.target_name());
  // The outer check is for a read without error, the next one for an entry that exists.
  ASSERT_TRUE(blob) << blob.error();
  ASSERT_TRUE(*blob);
  EXPECT_EQ(**blob, token);  // the UTF-8 bytes, no terminator

  // Reads through the Windows API itself, so type, persistence and user name are checked without
  // the store's own reading code. The string must be a named variable because the call uses a
  // pointer into it.
  const std::u16string target = to_utf16_nul(store.target_name());
  PCREDENTIALW record = nullptr;
  ASSERT_TRUE(CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &record));
  EXPECT_EQ(record->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(record->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(record->CredentialBlobSize, token.size());
  ASSERT_NE(record->UserName, nullptr);
  EXPECT_EQ(from_utf16(reinterpret_cast<const char16_t*>(record->UserName)), "active-session");
  // CredReadW allocates the record, and CredFree releases it together with the strings it points
  // to.
  CredFree(record);

  const auto loaded = store.load();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->expose(), token);

  // A second store replaces the entry.
  ASSERT_TRUE(store.store(support::SecretText("second")));
  EXPECT_EQ(store.load().value()->expose(), "second");
}

TEST_F(CredentialStore, ClearThenReadsFindNothing) {
  const WindowsCredentialStore store(app_id_);
  ASSERT_TRUE(store.store(support::SecretText("token")));
  ASSERT_TRUE(store.clear());

  // The system's own read fails with not-found; ours reads that as nothing.
  const std::u16string target = to_utf16_nul(store.target_name());
  PCREDENTIALW record = nullptr;
  EXPECT_FALSE(CredReadW(reinterpret_cast<LPCWSTR>(target.c_str()), CRED_TYPE_GENERIC, 0, &record));
  // Must directly follow the failed read, because another API call could overwrite the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  const auto blob = read_credential_blob(store.target_name());
  ASSERT_TRUE(blob);
  // An absent entry is a successful read with an empty optional, not an error.
  EXPECT_FALSE(*blob);
  const auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);

  // Clearing what is not there succeeds.
  EXPECT_TRUE(store.clear());
  EXPECT_TRUE(delete_credential(store.target_name()));
}

// Writes the blobs directly, because store() refuses blank tokens and could not create some of
// these entries.
TEST_F(CredentialStore, LoadRulesOnStoredBlobs) {
  const WindowsCredentialStore store(app_id_);
  const std::string prefix = "Windows Credential Manager load refresh token failed: stored credential is not UTF-8: ";
  // An error text means that load() must fail; no token and no error means that the entry reads as
  // absent. In "tok\xe2\x82" the three letters take indices 0 to 2, so the cut-off sequence is
  // reported at 3. The "\xff" literal is split because the hex escape would otherwise swallow
  // "abc".
  struct Case {
    std::string blob;
    std::optional<std::string> token;
    std::string error;
  } cases[] = {
      {"", std::nullopt, ""},
      {" \r\n\t", std::nullopt, ""},
      {"\xff"
       "abc",
       std::nullopt, prefix + "invalid utf-8 sequence of 1 bytes from index 0"},
      {"tok\xe2\x82", std::nullopt, prefix + "incomplete utf-8 byte sequence from index 3"},
      {" tok ", " tok ", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_credential_blob(store.target_name(), "active-session", c.blob));
    const auto loaded = store.load();
    if (!c.error.empty()) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->has_value(), c.token.has_value());
    // Checks the loaded value as well, since a mismatch reported by the line above does not stop
    // the test.
    if (c.token && *loaded) { EXPECT_EQ((*loaded)->expose(), *c.token); }
  }
}

TEST_F(CredentialStore, BlankTokensAreRefusedAndLeaveTheEntry) {
  const WindowsCredentialStore store(app_id_);
  ASSERT_TRUE(store.store(support::SecretText("kept")));
  // U+3000 is the ideographic space, so blank covers Unicode white space and not just ASCII.
  for (const char* blank : {"", "  ", "\u3000\n"}) {
    const auto stored = store.store(support::SecretText(blank));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, "refusing to store an empty refresh token");
  }
  // The refusal must come before any write, or the earlier token would be lost.
  EXPECT_EQ(store.load().value()->expose(), "kept");
}

TEST_F(CredentialStore, AWriteFailureNamesTheStepNotTheTargetOrToken) {
  // A target name longer than the Credential Manager takes (32767 units)
  // fails the write step.
  const WindowsCredentialStore store(app_id_ + std::string(40000, 'x'));
  // Contains the application id, so the token is as unique as the target name and cannot turn up
  // in the message by chance.
  const std::string token = "token-" + app_id_;
  const auto stored = store.store(support::SecretText(token));
  ASSERT_FALSE(stored);
  const std::string& message = stored.error().message;
  EXPECT_TRUE(
      message.starts_with("Windows Credential Manager store refresh token failed: Windows Credential "
                          "Manager write failed for native-refresh-token with OS error "))
      << message;
  EXPECT_EQ(message.find(app_id_), std::string::npos);
  EXPECT_EQ(message.find(token), std::string::npos);
  // rfind with position 0 matches only at the start, which makes this a prefix check.
  EXPECT_EQ(stored.error().display().rfind("refresh token storage failed: ", 0), 0u);
}

// Compares names and ids only and calls neither store() nor clear(), since these are the real
// application ids and not a test's own.
TEST(CredentialStoreNamespaces, EachNamespaceHasItsOwnTarget) {
  const auto production = new_windows_credential_store(TokenStorageNamespace::Production);
  const auto smoke = new_windows_credential_store(TokenStorageNamespace::ReleaseSmoke);
  EXPECT_EQ(production.app_id(), kTokenStorageAppId);
  EXPECT_EQ(smoke.app_id(), kReleaseSmokeAppId);
  EXPECT_NE(production.target_name(), smoke.target_name());
  EXPECT_EQ(current_token_storage_kind(), TokenStorageKind::WindowsCredentialManager);
  const auto boxed = box_windows_credential_store(smoke);
  EXPECT_NE(boxed, nullptr);
}

}  // namespace
}  // namespace tavu::platform
