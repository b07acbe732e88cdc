// The Secret Service store on a real gnome-keyring (run by with_keyring.sh on
// a private bus): byte-exact round trips, separate namespaces, a foreign
// value that is not UTF-8, clearing, and no token left readable in the
// keyring's files. Without a bus, the store fails at once and the run goes
// on for the session only.
#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/account/startup_refresh.h"
#include "client/platform/secret_service_store.h"
#include "tests/common/drain_file.h"

namespace tavu::platform {
namespace {

namespace fs = std::filesystem;
using support::SecretText;

std::string drain(std::FILE* f) { return tavu::testing::drain_file(f); }

// Writes raw bytes as another program would, under the store's schema.
void store_foreign(std::string_view app_id, std::string_view bytes) {
  // A string_view need not end in a null byte, and the schema only borrows the pointer, so this
  // copy has to live until the store call returns.
  const std::string name(app_id);
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  // An attribute without a name ends the list.
  schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  // The table has no functions to free its keys and values: it holds string literals, which it
  // neither changes nor owns. That makes the const_casts below harmless.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // These two pairs must equal those SecretServiceStore looks for, or its load would find nothing
  // instead of the foreign value.
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("native-refresh-token"));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("active-session"));
  // The length is passed explicitly and the type is binary, so bytes that are not valid text reach
  // the keyring unchanged.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* error = nullptr;
  secret_password_storev_binary_sync(&schema, attributes, SECRET_COLLECTION_DEFAULT, "foreign", value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  // A failure here leaves only this helper; the calling test runs on.
  ASSERT_EQ(error, nullptr) << error->message;
}

// Compares raw bytes, so a token in plain text is found inside binary keyring files too.
bool tree_holds(const fs::path& root, std::string_view needle) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(in), {});
    if (content.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(SecretServiceStore, RoundTripNamespacesAndClear) {
  // Names the folder with the keyring's files, which the last check of this kind searches. The
  // script sets it, so the test fails at once when run by itself.
  const char* tree = std::getenv("TAVU_KEYRING_HOME");
  ASSERT_NE(tree, nullptr) << "run through with_keyring.sh";
  SecretServiceStore production(TokenStorageNamespace::Production);
  SecretServiceStore smoke(TokenStorageNamespace::ReleaseSmoke);
  // Both entries are emptied first, as an earlier run or test may have left something in the
  // keyring.
  ASSERT_TRUE(production.clear());
  ASSERT_TRUE(smoke.clear());
  EXPECT_FALSE(*production.load()) << "nothing stored yet";

  // The blanks at both ends and the two-byte letter would show any trimming or re-encoding on the
  // way.
  const std::string token = " FAKETOKENMARK-\xc3\xa9-rotating\t";
  auto stored = production.store(SecretText(token));
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_TRUE(smoke.store(SecretText("FAKETOKENMARK-smoke")));
  auto loaded = production.load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->expose(), token);
  EXPECT_EQ((*smoke.load())->expose(), "FAKETOKENMARK-smoke");

  // Replacing keeps one entry; the keyring's files never hold the token.
  ASSERT_TRUE(production.store(SecretText("FAKETOKENMARK-second")));
  EXPECT_EQ((*production.load())->expose(), "FAKETOKENMARK-second");
  // Every token stored in this test contains the marker, so one search covers the replaced token,
  // the current one and the other namespace's.
  EXPECT_FALSE(tree_holds(tree, "FAKETOKENMARK"));

  ASSERT_TRUE(smoke.clear());
  EXPECT_FALSE(*smoke.load());
  // Clearing one namespace must leave the other's token alone.
  EXPECT_EQ((*production.load())->expose(), "FAKETOKENMARK-second");
  ASSERT_TRUE(production.clear());
  EXPECT_FALSE(*production.load());
  // Clearing an entry that is already gone counts as success.
  EXPECT_TRUE(production.clear());
}

TEST(SecretServiceStore, ForeignValueThatIsNotUtf8) {
  // The byte FF can never begin a UTF-8 sequence, which is why the error names index 0.
  store_foreign(kTokenStorageAppId, "\xff\xfe token");
  SecretServiceStore store(TokenStorageNamespace::Production);
  auto loaded = store.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message,
            "Secret Service load refresh token failed: stored credential is not UTF-8: invalid utf-8 sequence of 1 "
            "bytes from index 0");
  std::FILE* err = std::tmpfile();
  // The start-up path turns the failure into "no token" and one log line, so a damaged entry does
  // not stop the client.
  EXPECT_FALSE(load_stored_refresh_token(store, err));
  EXPECT_EQ(drain(err),
            "native_refresh_token_load=failed detail=refresh token storage failed: " + loaded.error().message + "\n");
  // An entry that cannot be read can still be removed, and the keyring is left empty.
  ASSERT_TRUE(store.clear());
}

// Run with no session bus at all.
TEST(SecretServiceStoreNoBus, FailsFastAndTheSessionGoesOn) {
  SecretServiceStore store(TokenStorageNamespace::Production);
  const auto started = std::chrono::steady_clock::now();
  auto loaded = store.load();
  ASSERT_FALSE(loaded);
  // Only the beginning is compared, since the rest is the system's own wording.
  EXPECT_TRUE(loaded.error().message.starts_with(
      "Secret Service load refresh token failed: Secret Service read failed for native-refresh-token: "))
      << loaded.error().message;
  auto stored = store.store(SecretText("FAKETOKENMARK-nobus"));
  ASSERT_FALSE(stored);
  // Error texts end up in log lines, so they must not repeat the token they failed to store.
  EXPECT_EQ(stored.error().message.find("FAKETOKENMARK"), std::string::npos);
  // Covers the load and the store together: neither may sit out a long bus timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // The refresh itself succeeded and only saving its token fails. The player must still come out
  // signed in, with a notice on the account and the reason in the log.
  account::NativeRefreshedAccount refreshed;
  refreshed.refresh_token = SecretText("FAKETOKENMARK-nobus");
  std::FILE* err = std::tmpfile();
  auto result =
      account::persist_refresh_token(account::StartupRefreshRefreshed{refreshed}, &store, "a@b.test", "Ace", err);
  const std::string line = drain(err);
  EXPECT_TRUE(
      line.starts_with("native_refresh_token_store=session_only detail=refresh token storage failed: "
                       "Secret Service store refresh token failed: Secret Service write failed for "
                       "native-refresh-token: "))
      << line;
  EXPECT_EQ(line.find("FAKETOKENMARK"), std::string::npos);
  EXPECT_EQ(std::get<account::StartupRefreshSignedIn>(result).account.storage_notice, "credential storage unavailable");
}

}  // namespace
}  // namespace tavu::platform
