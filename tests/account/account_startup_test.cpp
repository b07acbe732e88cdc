// The account side's start-up calls: the store choice and the registration
// report.
#include "client/account/account_startup.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/common/test_env.h"

namespace tavu::account {
namespace {

using testing_env::lookup_of;

// Checks that the token store opens under an acceptable namespace and refuses a bad one, and that
// registering the URL scheme prints one line on failure and nothing on success. Settings come in
// through a lookup function, so the process environment stays as it was, and the report goes to a
// temporary stream that is read back.
TEST(StartupRefreshStore, NamespaceOverride) {
  EXPECT_TRUE(open_refresh_token_store(lookup_of({})));
  EXPECT_TRUE(
      open_refresh_token_store(lookup_of({{"TAVU_CLIENT_TOKEN_STORAGE_APP_ID", "example.tavu.client.release-smoke"}})));
  // A variable that is set but empty is refused, although an unset one was accepted above. The
  // last value is a lone 0xFF byte, which is not valid UTF-8.
  for (const char* bad : {"", "example.tavu.client", "\xff"}) {
    auto store = open_refresh_token_store(lookup_of({{"TAVU_CLIENT_TOKEN_STORAGE_APP_ID", bad}}));
    ASSERT_FALSE(store) << bad;
    EXPECT_EQ(store.error(), "native refresh token storage namespace override is invalid");
  }
}

TEST(StartupRefreshStore, RegistrationFailureIsOneLine) {
  std::FILE* err = std::tmpfile();
  register_auth_url_protocol_or_report(lookup_of({}), err);
  std::fflush(err);
  std::rewind(err);
  char buffer[512] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, err);
  std::fclose(err);
  EXPECT_EQ(std::string(buffer, n),
            "native_auth_protocol_registration=failed detail=desktop entry folder unavailable: HOME is not set\n");

  // This folder is not created here, so the desktop entry found below also shows that missing
  // parent folders get made.
  const auto root = std::filesystem::temp_directory_path() / ("tavu_register_" + std::to_string(::getpid()));
  std::FILE* quiet = std::tmpfile();
  register_auth_url_protocol_or_report(lookup_of({{"HOME", root.string()}}), quiet);
  // Position zero after the call means nothing was written to the stream.
  EXPECT_EQ(std::ftell(quiet), 0);
  std::fclose(quiet);
  EXPECT_TRUE(std::filesystem::exists(root / ".local/share/applications/tavu-client.desktop"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavu::account
