// The tavu URL scheme in the real registry (Wine's under the test runner):
// a first registration writes the three values, a matching one writes
// nothing, another command is repaired, a machine-wide registration of this
// client removes the user's, and a value of the wrong type fails with the
// read text. Each test works on a key of its own, never the real scheme key.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/platform/registry_command.h"
#include "client/platform/url_scheme_windows.h"
#include "client/platform/wide_text.h"

namespace tavu::platform::registry {
namespace {

// A registry value as the API returns it, with its type code, so a test can tell an empty string
// from a missing value and REG_SZ from REG_DWORD.
struct Value {
  DWORD type = 0;
  std::u16string data;  // as stored, terminator included
};

// Asks the registry directly instead of going through the code under test. A name of nullopt
// passes a null pointer, which selects the key's default value. A missing key, a missing value and
// a failed read all come back as nullopt.
std::optional<Value> read_value(HKEY root, const std::string& key, std::optional<std::string> name) {
  const std::u16string k = to_utf16_nul(key);
  const std::u16string n = to_utf16_nul(name.value_or(""));
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, reinterpret_cast<LPCWSTR>(k.c_str()), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  Value v;
  DWORD size = 0;
  // The first query passes no buffer and yields only the type and the size in bytes; the second
  // fills a buffer of that size.
  LSTATUS status =
      RegQueryValueExW(h, name ? reinterpret_cast<LPCWSTR>(n.c_str()) : nullptr, nullptr, &v.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    // The size counts bytes and the text holds two-byte units, so a lone NUL of 2 bytes gives one
    // unit and a 4-byte REG_DWORD gives two.
    v.data.resize(size / 2);
    status = RegQueryValueExW(h, name ? reinterpret_cast<LPCWSTR>(n.c_str()) : nullptr, nullptr, &v.type,
                              reinterpret_cast<BYTE*>(v.data.data()), &size);
  }
  // Closed before the status is looked at, so the handle is released on success and on failure
  // alike.
  RegCloseKey(h);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return v;
}

// Opening the key is the test itself, so a key that cannot be opened for reading counts as absent
// whatever the error was.
bool key_exists(HKEY root, const std::string& key) {
  const std::u16string k = to_utf16_nul(key);
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, reinterpret_cast<LPCWSTR>(k.c_str()), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Writes the key's default value, creating the key and its missing parents first. The type and
// bytes are the caller's, which lets a test store a value that is not text.
void set_value(HKEY root, const std::string& key, DWORD type, const void* data, DWORD size) {
  const std::u16string k = to_utf16_nul(key);
  HKEY h = nullptr;
  // A fatal failure here returns from this helper only, before h is used; the calling test runs
  // on.
  ASSERT_EQ(RegCreateKeyExW(root, reinterpret_cast<LPCWSTR>(k.c_str()), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(h, nullptr, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(h);
}

// Stores a command the way an installed client would have left it: REG_SZ under the command key,
// the size in bytes with the terminator counted, since to_utf16_nul includes it in size().
void set_command(HKEY root, const std::string& scheme_key, const std::string& command) {
  const std::u16string text = to_utf16_nul(command);
  set_value(root, command_key(scheme_key), REG_SZ, text.data(), static_cast<DWORD>(text.size() * 2));
}

class UrlSchemeRegistry : public ::testing::Test {
 protected:
  // Test name plus process id keeps tests, and runs going on at the same time, off each other's
  // keys. Nothing is created here, so every test starts without a registration.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    key_ = std::string("Software\\Classes\\tavu-test-") + info->name() + "-" + std::to_string(GetCurrentProcessId());
  }
  // Clears both roots with all subkeys. The results are ignored because the key is often missing
  // in one root and the machine root may refuse the delete.
  void TearDown() override {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const std::u16string k = to_utf16_nul(key_);
      RegDeleteTreeW(root, reinterpret_cast<LPCWSTR>(k.c_str()));
    }
  }
  // Reads through the production reader. The outer result tells whether the read worked, the inner
  // optional whether a command exists; a failed read records a test failure and then counts as no
  // command.
  std::optional<std::string> user_command() const {
    auto command = read_registry_command(Root::CurrentUser, key_);
    EXPECT_TRUE(command) << command.error();
    return command.value_or(std::nullopt);
  }

  std::string key_;
  // The full command line with program and "%1" both quoted, not just the path.
  const std::string desired_ = client_command("C:\\Games\\TAVU\\tavu_client.exe");
};

TEST_F(UrlSchemeRegistry, FirstRegistrationWritesTheThreeValues) {
  // A missing key is a successful read without a command, not an error.
  EXPECT_FALSE(user_command());
  ASSERT_TRUE(register_url_protocol(key_, desired_));

  const auto description = read_value(HKEY_CURRENT_USER, key_, std::nullopt);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(description->data, to_utf16_nul("URL:TAVU Native Auth"));
  const auto protocol = read_value(HKEY_CURRENT_USER, key_, "URL Protocol");
  ASSERT_TRUE(protocol);
  EXPECT_EQ(protocol->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(protocol->data, std::u16string(1, u'\0'));  // two bytes: the NUL alone
  const auto command = read_value(HKEY_CURRENT_USER, command_key(key_), std::nullopt);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(command->data, to_utf16_nul("\"C:\\Games\\TAVU\\tavu_client.exe\" \"%1\""));
  // The production reader drops the stored terminator, so its text equals the command as passed
  // in.
  EXPECT_EQ(user_command(), desired_);
}

// The second case differs from the desired command in letter case, slashes and quotes, yet names
// the same program and so must survive unchanged. The last three have an extra argument, another
// folder and an unclosed quote.
TEST_F(UrlSchemeRegistry, AMatchingCommandIsLeftAloneAnotherIsRepaired) {
  struct Case {
    std::string registered;
    bool rewritten;
  } cases[] = {
      {"\"C:\\Games\\TAVU\\tavu_client.exe\" \"%1\"", false},
      {"C:/GAMES/tavu/TAVU_CLIENT.exe %1", false},
      {"\"C:\\Games\\TAVU\\tavu_client.exe\" --old \"%1\"", true},
      {"\"C:\\Elsewhere\\tavu_client.exe\" \"%1\"", true},
      {"\"C:\\Games\\TAVU\\tavu_client.exe", true},
  };
  for (const auto& c : cases) {
    // Run by hand between cases: the "URL Protocol" value left by a rewritten case would otherwise
    // make the next one look rewritten too.
    TearDown();
    set_command(HKEY_CURRENT_USER, key_, c.registered);
    ASSERT_TRUE(register_url_protocol(key_, desired_)) << c.registered;
    EXPECT_EQ(user_command(), c.rewritten ? desired_ : c.registered) << c.registered;
    // A rewrite writes the other two values as well; leaving alone writes nothing.
    EXPECT_EQ(read_value(HKEY_CURRENT_USER, key_, "URL Protocol").has_value(), c.rewritten) << c.registered;
  }
}

TEST_F(UrlSchemeRegistry, MachineRegistrationOfThisClientRemovesTheUsers) {
  // Lower case, forward slashes and a bare %1 still normalise to the same program as desired_, so
  // this counts as a registration of this client.
  set_command(HKEY_LOCAL_MACHINE, key_, "\"c:/games/tavu/tavu_client.exe\" %1");
  if (!key_exists(HKEY_LOCAL_MACHINE, key_)) GTEST_SKIP() << "no write access to HKEY_LOCAL_MACHINE";
  // Without a user key nothing is written.
  ASSERT_TRUE(register_url_protocol(key_, desired_));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key_));
  // A user key with another command is removed whole.
  set_command(HKEY_CURRENT_USER, key_, "\"C:\\Old\\tavu_client.exe\" \"%1\"");
  ASSERT_TRUE(register_url_protocol(key_, desired_));
  // The scheme key itself must be gone, not just the command below it.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key_));
  // A user key that matches stays.
  set_command(HKEY_CURRENT_USER, key_, desired_);
  ASSERT_TRUE(register_url_protocol(key_, desired_));
  // The machine entry is still present here, so a matching user command is kept even beside it.
  EXPECT_EQ(user_command(), desired_);
}

// The command is read before anything is written, so a read that fails must stop the registration
// and leave the REG_DWORD in place.
TEST_F(UrlSchemeRegistry, ACommandOfAnotherTypeFailsTheRead) {
  const DWORD number = 7;
  set_value(HKEY_CURRENT_USER, command_key(key_), REG_DWORD, &number, sizeof number);
  const auto registered = register_url_protocol(key_, desired_);
  ASSERT_FALSE(registered);
  // Only the prefix is compared, as the error number that follows comes from the system.
  EXPECT_TRUE(registered.error().starts_with("registry read failed for " + command_key(key_) +
                                             " value (default): Win32 error "))
      << registered.error();
  // Nothing was written over it.
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, command_key(key_), std::nullopt)->type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(UrlSchemeRegistry, DeletingIsQuietForAMissingKey) {
  EXPECT_TRUE(delete_protocol_key(key_));
  // Creates the command subkey as well, so the second delete has to remove a key that has
  // children.
  ASSERT_TRUE(write_protocol_keys(key_, desired_));
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, command_key(key_)));
  EXPECT_TRUE(delete_protocol_key(key_));
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, key_));
}

// The 300 filler characters push the command past the 260 units of MAX_PATH, and the emoji needs
// two UTF-16 units, so a fixed buffer or a unit-by-unit conversion would show up as a changed
// text.
TEST_F(UrlSchemeRegistry, LongAndNonAsciiCommandsReadBackWhole) {
  const std::string command = client_command("C:\\J\u00f6rg\\\U0001F600\\" + std::string(300, 'x') + "\\tavu.exe");
  set_command(HKEY_CURRENT_USER, key_, command);
  EXPECT_EQ(user_command(), command);
}

}  // namespace
}  // namespace tavu::platform::registry
