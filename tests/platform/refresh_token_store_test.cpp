// The refresh-token store's shared rules, on the in-memory keyring: blank
// and missing entries, bytes that are not UTF-8, untrimmed tokens, the
// redaction of the token in failures, namespaces, and the start-up load.
#include "client/platform/refresh_token_store.h"
#include "client/platform/target.h"
#include "tests/common/drain_file.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace tavu::platform {
namespace {

using support::SecretText;

// Drives a refresh-token store over an in-memory keyring, where a test can plant raw bytes in the
// entry, read back what was stored and make the backend fail on demand. The load table gives each
// case a fresh keyring and loads twice, directly and through the start-up path, whose report goes
// to a file that is drained into a string. The other tests use the fixture's keyring, which stores
// of two namespaces can share.
std::string drain(std::FILE* f) { return tavu::testing::drain_file(f); }

class RefreshTokenStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before the store: members are initialised in declaration order, and the
  // store's initialiser reads this pointer.
  std::shared_ptr<MemoryKeyring> keyring_ = std::make_shared<MemoryKeyring>();
  MemoryRefreshTokenStore store_{keyring_, TokenStorageNamespace::Production};
};
using RefreshTokenStore = RefreshTokenStoreTest;

TEST_F(RefreshTokenStore, LoadTable) {
  // The index counts bytes from the start of the entry. After "ab", e2 82 stops inside a
  // three-byte sequence that began at index 2, so it is incomplete; with an x behind them the same
  // two bytes can no longer be completed and are invalid. The literal with ff is split because abc
  // would otherwise be read as further hex digits.
  const std::string prefix = "Memory store load refresh token failed: stored credential is not UTF-8: ";
  struct Case {
    std::optional<std::string> stored;  // none: no entry
    std::optional<std::string> token;   // none: nothing loaded
    std::string error;                  // set: the load fails
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {" \t\r\n", std::nullopt, ""},
      {"\u2003\u3000", std::nullopt, ""},
      {" token\n", " token\n", ""},
      {"\xff"
       "abc",
       std::nullopt, prefix + "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xe2\x82", std::nullopt, prefix + "incomplete utf-8 byte sequence from index 2"},
      {"ab\xe2\x82x", std::nullopt, prefix + "invalid utf-8 sequence of 2 bytes from index 2"},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<MemoryKeyring>();
    // No entry and an entry with empty text are different states of the keyring, though both load
    // as no token.
    if (c.stored) fresh->set_raw(kTokenStorageAppId, *c.stored);
    MemoryRefreshTokenStore store(fresh, TokenStorageNamespace::Production);
    auto loaded = store.load();
    std::FILE* err = std::tmpfile();
    auto at_start = load_stored_refresh_token(store, err);
    const std::string line = drain(err);
    if (!c.error.empty()) {
      ASSERT_FALSE(loaded) << c.error;
      EXPECT_EQ(loaded.error().message, c.error);
      EXPECT_EQ(line, "native_refresh_token_load=failed detail=refresh token storage failed: " + c.error + "\n");
      EXPECT_FALSE(at_start);
      continue;
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(line, "");
    if (c.token) {
      ASSERT_TRUE(*loaded);
      EXPECT_EQ((*loaded)->expose(), *c.token);
    } else {
      EXPECT_FALSE(*loaded);
    }
  }
}

TEST_F(RefreshTokenStore, StoreAndClearRules) {
  ASSERT_TRUE(store_.store(SecretText(" keep me ")));
  EXPECT_EQ(keyring_->raw(kTokenStorageAppId), " keep me ");
  for (const char* blank : {"", "  ", "\n\t"}) {
    auto refused = store_.store(SecretText(blank));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "refusing to store an empty refresh token");
    EXPECT_EQ(refused.error().display(), "refresh token storage failed: refusing to store an empty refresh token");
  }
  EXPECT_EQ(keyring_->raw(kTokenStorageAppId), " keep me ") << "a refusal leaves the entry alone";

  ASSERT_TRUE(store_.clear());
  EXPECT_FALSE(keyring_->raw(kTokenStorageAppId));
  EXPECT_TRUE(store_.clear()) << "clearing nothing succeeds";

  // A backend echoing the token: every occurrence is redacted.
  keyring_->fail({.read = std::nullopt, .write = "bad tok: tok|toktok", .del = "bus gone"});
  // The backend's text holds tok four times, twice side by side, and gets four markers: neighbours
  // are not merged into one.
  auto failed = store_.store(SecretText("tok"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Memory store store refresh token failed: bad [redacted]: [redacted]|[redacted][redacted]");
  EXPECT_EQ(store_.clear().error().message, "Memory store clear refresh token failed: bus gone");
  // An empty token would match at every position, so it must leave the text as it is.
  EXPECT_EQ(redact_token("abc", ""), "abc");
  EXPECT_EQ(redact_token("aaaa", "aa"), "[redacted][redacted]");
  // Matches are taken from the left without overlap: aa is found at 0, the search goes on at 2,
  // and the last a stays.
  EXPECT_EQ(redact_token("aaa", "aa"), "[redacted]a");
}

TEST_F(RefreshTokenStore, Namespaces) {
  struct Case {
    std::optional<std::string> value;
    std::optional<TokenStorageNamespace> ns;
  } cases[] = {
      {std::nullopt, TokenStorageNamespace::Production},
      {"example.tavu.client.release-smoke", TokenStorageNamespace::ReleaseSmoke},
      {"example.tavu.client", std::nullopt},
      {"", std::nullopt},
      {" example.tavu.client.release-smoke", std::nullopt},
      {"anything", std::nullopt},
  };
  // A missing value selects production, but an empty one selects nothing; the smoke name must
  // match exactly, so a leading blank is enough to refuse it.
  for (const auto& c : cases) EXPECT_EQ(select_token_storage_namespace(c.value), c.ns) << c.value.value_or("<unset>");

  MemoryRefreshTokenStore smoke(keyring_, TokenStorageNamespace::ReleaseSmoke);
  ASSERT_TRUE(store_.store(SecretText("production")));
  ASSERT_TRUE(smoke.store(SecretText("smoke")));
  EXPECT_EQ((*store_.load())->expose(), "production");
  EXPECT_EQ((*smoke.load())->expose(), "smoke");
  // Both stores sit on one keyring, so this shows that the namespaces use separate entries:
  // clearing one leaves the other's token.
  ASSERT_TRUE(smoke.clear());
  EXPECT_EQ((*store_.load())->expose(), "production");

  EXPECT_EQ(token_storage_kind_text(current_token_storage_kind()),
            kTargetOs == "windows" ? "WindowsCredentialManager" : "LinuxSecretService");
}

}  // namespace
}  // namespace tavu::platform
