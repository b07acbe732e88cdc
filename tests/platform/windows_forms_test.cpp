// The text rules of the Windows implementations, which are plain code and so
// run on every build: UTF-16 at the API edge, the registered URL-scheme
// command and its comparison, command-line quoting, exit-status texts and
// the Credential Manager's target name and error text.
#include <gtest/gtest.h>

#include "client/platform/credential_store.h"
#include "client/platform/process_text.h"
#include "client/platform/registry_command.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {
namespace {

// Each pair is checked in both directions, so a conversion that loses something cannot hide behind
// a matching loss on the way back.
TEST(WideText, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"tavu", u"tavu"},
      {"C:\\Users\\J\u00f6rg\\AppData\\Local", u"C:\\Users\\J\u00f6rg\\AppData\\Local"},
      {"\u20ac \u65e5\u672c", u"\u20ac \u65e5\u672c"},
      {"\U0001F600", u"\U0001F600"},  // a surrogate pair
      {"\U0010FFFF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(from_utf16(c.utf16), c.utf8) << c.utf8;
  }
  // U+1F600 lies above U+FFFF and takes two units, so size() counts units, not characters.
  EXPECT_EQ(to_utf16("\U0001F600").size(), 2u);
}

// The terminator is a real element and counts in size(), which callers rely on when they pass a
// byte length. The split literal below keeps "b" from being read as a further digit of the \xff
// escape.
TEST(WideText, NulTerminationAndIllFormedInput) {
  const std::u16string with_nul = to_utf16_nul("ab");
  ASSERT_EQ(with_nul.size(), 3u);
  EXPECT_EQ(with_nul[2], u'\0');
  EXPECT_EQ(to_utf16_nul(""), std::u16string(1, u'\0'));
  // One replacement per ill-formed sequence, the text around it kept.
  EXPECT_EQ(to_utf16("a\xff"
                     "b"),
            u"a\uFFFDb");
  // E2 82 is the valid start of a three-byte sequence that breaks off, so both bytes together
  // become one replacement.
  EXPECT_EQ(to_utf16("a\xe2\x82"), u"a\uFFFD");
  // After ED only 80 to 9F may follow, so A0 does not continue the sequence and each of the three
  // bytes is replaced on its own.
  EXPECT_EQ(to_utf16("\xed\xa0\x80x"), u"\uFFFD\uFFFD\uFFFDx");  // an encoded surrogate is ill-formed
  // Reading back: up to the first zero unit; unpaired surrogates replaced.
  EXPECT_EQ(from_utf16(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(from_utf16(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx");
  EXPECT_EQ(from_utf16(u"x" + std::u16string(1, char16_t(0xDC00))), "x\uFFFD");
}

// The text goes into a path and back without passing through a narrow code page, which could not
// hold all of these characters.
TEST(WideText, PathsKeepEveryCharacter) {
  const std::string text = "tavu/J\u00f6rg/\u65e5\u672c/\U0001F600.json";
  EXPECT_EQ(path_text(path_from_utf8(text)), text);
  // Splitting at the last slash must leave the four-byte character whole.
  EXPECT_EQ(path_from_utf8(text).filename(), path_from_utf8("\U0001F600.json"));
}

// The program is quoted because of the blank in its path, and %1 so that whatever is put in its
// place stays one argument.
TEST(RegistryCommand, ClientCommandQuotesPathAndArgument) {
  EXPECT_EQ(registry::client_command("C:\\Program Files\\TAVU\\tavu_client.exe"),
            "\"C:\\Program Files\\TAVU\\tavu_client.exe\" \"%1\"");
}

// The program is trimmed, ASCII letters are lowered and forward slashes become backslashes:
// "C:/Program Files/TAVU/TAVU_CLIENT.EXE" ends up equal to ours. Exactly one argument, %1, must
// follow it, with or without quotes.
TEST(RegistryCommand, NormalisationTable) {
  const std::string ours = "c:\\program files\\tavu\\tavu_client.exe";
  struct Case {
    std::string command;
    std::optional<std::string> program;  // none: does not normalise
  } cases[] = {
      {"\"C:\\Program Files\\TAVU\\tavu_client.exe\" \"%1\"", ours},
      {"\"C:/Program Files/TAVU/TAVU_CLIENT.EXE\" %1", ours},
      {"  \"C:\\Program Files\\TAVU\\tavu_client.exe\"   \"%1\"  \t", ours},
      {"C:\\Games\\tavu.exe %1", "c:\\games\\tavu.exe"},
      {"C:\\Games\\tavu.exe \"%1\"", "c:\\games\\tavu.exe"},
      {"\u3000C:\\Games\\tavu.exe\u3000%1\u3000", "c:\\games\\tavu.exe"},  // Unicode white space
      {"\"C:\\J\u00d6RG\\tavu.exe\" %1", "c:\\j\u00d6rg\\tavu.exe"},       // only ASCII folds
      {"\" C:\\Games\\tavu.exe \" %1", "c:\\games\\tavu.exe"},             // the program is trimmed
      {"\"C:\\Games\\tavu.exe\" --flag \"%1\"", std::nullopt},             // an argument before %1
      {"\"C:\\Games\\tavu.exe\" \"%1\" extra", std::nullopt},
      {"\"C:\\Games\\tavu.exe\" \"%2\"", std::nullopt},
      {"\"C:\\Games\\tavu.exe\"", std::nullopt},
      {"C:\\Program Files\\TAVU\\tavu_client.exe %1", std::nullopt},  // unquoted path with a blank
      {"\"C:\\Games\\tavu.exe %1", std::nullopt},                     // unbalanced quote
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = registry::normalize_registered_command(c.command);
    // Fatal on a mismatch, so the expected program is dereferenced below only when there is one.
    ASSERT_EQ(n.has_value(), c.program.has_value()) << c.command;
    if (n) {
      EXPECT_EQ(n->program, *c.program) << c.command;
      // The quotes around the argument are gone after normalising, so "%1" and %1 compare equal.
      EXPECT_EQ(n->argument, "%1");
    }
  }
}

// A side that does not normalise never matches, whether it is the registered command, a missing
// one or the desired command itself.
TEST(RegistryCommand, MatchesOnlyWhenBothNormaliseToOneProgram) {
  const std::string desired = registry::client_command("C:\\Games\\tavu.exe");
  EXPECT_TRUE(registry::registered_command_matches("C:/GAMES/TAVU.EXE %1", desired));
  EXPECT_FALSE(registry::registered_command_matches("\"C:\\Games\\other.exe\" \"%1\"", desired));
  EXPECT_FALSE(registry::registered_command_matches("\"C:\\Games\\tavu.exe\" -x \"%1\"", desired));
  EXPECT_FALSE(registry::registered_command_matches(std::nullopt, desired));
  EXPECT_FALSE(registry::registered_command_matches(desired, "not a command"));
}

// A blank, a tab or a quote forces quoting; characters such as & and ? do not. An empty argument
// becomes a pair of quotes, or it would vanish from the command line. Backslashes double only
// before a quote: in a\\"b the two become four, and a fifth escapes the quote itself.
TEST(ProcessText, ArgumentsSurviveTheCommandLineSplitter) {
  struct Case {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"rundll32.exe", "rundll32.exe"},
      {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
      {"https://example.test/a?b=c&d=%3A", "https://example.test/a?b=c&d=%3A"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path with blank\\", "\"C:\\path with blank\\\\\""},  // the closing quote stays a quote
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},                        // backslashes before a quote double
      {"C:\\no\\blank\\", "C:\\no\\blank\\"},                    // bare: backslashes as they are
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

// Codes up to 0x7fffffff print as decimal; from 0x80000000 on, where the top bit is set, they
// print as eight hex digits, the usual form for NTSTATUS values such as 0xc0000005.
TEST(ProcessText, ExitStatusTexts) {
  EXPECT_EQ(windows_exit_status_text(1), "exit code: 1");
  EXPECT_EQ(windows_exit_status_text(259), "exit code: 259");
  EXPECT_EQ(windows_exit_status_text(0x7fffffffu), "exit code: 2147483647");
  EXPECT_EQ(windows_exit_status_text(0xc0000005u), "exit code: 0xc0000005");
  EXPECT_EQ(windows_exit_status_text(0x80000000u), "exit code: 0x80000000");
}

// The target joins application id, service and account with slashes. The literal ending also pins
// the two constants, since another target name would no longer find a token stored earlier.
TEST(CredentialText, TargetAndErrorTexts) {
  EXPECT_EQ(credential_target_name(kTokenStorageAppId, kRefreshTokenService, kRefreshTokenAccount),
            std::string(kTokenStorageAppId) + "/native-refresh-token/active-session");
  EXPECT_EQ(credential_manager_error("write", 1312),
            "Windows Credential Manager write failed for native-refresh-token with OS error 1312");
  // The error number is unsigned: read as signed, this one would print as -1.
  EXPECT_EQ(credential_manager_error("read", 0xffffffffu),
            "Windows Credential Manager read failed for native-refresh-token with OS error 4294967295");
}

}  // namespace
}  // namespace tavu::platform
