// The smaller Windows services on the real system (Wine under the test
// runner): both random generators, the launcher's start, wait and exit
// texts, the per-user folder, the executable's path, the thread name and the
// environment read in UTF-16.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "client/platform/process_info.h"
#include "client/platform/random.h"
#include "client/platform/random_windows.h"
#include "client/platform/thread_name.h"
#include "client/platform/url_launcher.h"
#include "client/platform/user_folders.h"
#include "client/platform/wide_text.h"
#include "support/env.h"
#include "support/fs.h"

namespace tavu::platform {
namespace {

bool all_zero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Stands in for ProcessPrng: records the size of every draw.
std::vector<std::size_t> g_draws;
int fake_process_prng(unsigned char* out, std::size_t n) {
  g_draws.push_back(n);
  std::fill(out, out + n, 0xA5);
  return 1;
}

TEST(WindowsRandom, BothGeneratorsFillEveryByte) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{100}}) {
    // BCryptGenRandom, the fallback where ProcessPrng is missing.
    std::vector<std::uint8_t> bytes(size + 64, 0);
    ASSERT_TRUE(windows_random::fill_random_using(nullptr, std::span(bytes)));
    EXPECT_FALSE(all_zero(bytes));

    // ProcessPrng's path, on a stand-in: draws of 32 bytes covering all.
    g_draws.clear();
    std::vector<std::uint8_t> faked(size, 0);
    ASSERT_TRUE(windows_random::fill_random_using(fake_process_prng, std::span(faked)));
    EXPECT_TRUE(std::all_of(faked.begin(), faked.end(), [](std::uint8_t b) { return b == 0xA5; }));
    std::size_t total = 0;
    for (const std::size_t n : g_draws) {
      EXPECT_LE(n, windows_random::kDrawBytes);
      total += n;
    }
    EXPECT_EQ(total, size);
    EXPECT_EQ(g_draws.size(), (size + 31) / 32);
  }
  std::vector<std::uint8_t> empty;
  EXPECT_TRUE(windows_random::fill_random_using(nullptr, std::span(empty)));
}

TEST(WindowsRandom, TheSystemsOwnGenerator) {
  std::vector<std::uint8_t> a(64, 0), b(64, 0);
  ASSERT_TRUE(fill_random(std::span(a)));
  ASSERT_TRUE(fill_random(std::span(b)));
  EXPECT_NE(a, b);
  const auto process_prng = windows_random::resolve_process_prng();
  EXPECT_EQ(random_generator_name(), process_prng != nullptr ? "ProcessPrng" : "BCryptGenRandom");
}

TEST(WindowsRandom, ProcessPrngWhereTheSystemHasIt) {
  const auto process_prng = windows_random::resolve_process_prng();
  if (process_prng == nullptr) GTEST_SKIP() << "this system has no ProcessPrng (Wine 8); BCryptGenRandom stands in";
  std::vector<std::uint8_t> c(64, 0);
  ASSERT_TRUE(windows_random::fill_random_using(process_prng, std::span(c)));
  EXPECT_FALSE(all_zero(c));
}

TEST(WindowsLauncher, ExitCodesAndStartFailures) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> error;  // none: success
  } cases[] = {
      {{"/c", "exit 0"}, std::nullopt},
      {{"/c", "exit 3"}, "launcher exited with exit code: 3"},
      {{"/c", "exit -1073741819"}, "launcher exited with exit code: 0xc0000005"},
  };
  for (const auto& c : cases) {
    const auto ran = run_launcher("cmd.exe", c.arguments);
    EXPECT_EQ(ran.has_value(), !c.error.has_value()) << c.arguments[1];
    if (!ran && c.error) { EXPECT_EQ(ran.error(), *c.error); }
  }
  const auto missing = run_launcher("tavu-no-such-program.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

// The launcher's child gets no TAVU_ setting of ours (the access token, a
// callback URL with its code), in any letter case, but everything else and
// where a second copy hands its callback over.
TEST(WindowsLauncher, TheClientsSettingsStayBehind) {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } vars[] = {
      {L"TAVU_CLIENT_ACCESS_TOKEN", L"secret-access-token"},
      {L"tavu_client_auth_callback_url", L"tavu://auth/callback?code=secret-code"},
      {L"TAVU_CLIENT_AUTH_CALLBACK_FILE", L"C:\\cb.url"},
      {L"TAVUX", L"not-ours"},
  };
  for (const auto& v : vars) ASSERT_TRUE(SetEnvironmentVariableW(v.name, v.value));
  const auto dump = std::filesystem::temp_directory_path() / "tavu_child_env.txt";
  // cmd reads its own command line: the path goes in bare (no blank in it).
  const std::string arguments[] = {"/c", "set > " + path_text(dump)};
  const auto ran = run_launcher("cmd.exe", arguments);
  for (const auto& v : vars) SetEnvironmentVariableW(v.name, nullptr);
  ASSERT_TRUE(ran) << ran.error();
  std::ifstream in(dump, std::ios::binary);
  const std::string listed((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::filesystem::remove(dump);
  EXPECT_EQ(listed.find("secret-"), std::string::npos) << listed;
  EXPECT_NE(listed.find("TAVU_CLIENT_AUTH_CALLBACK_FILE=C:\\cb.url\r\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("TAVUX=not-ours\r\n"), std::string::npos) << listed;
  std::string lower = listed;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(lower.find("\npath="), std::string::npos) << listed;
}

// A log path naming a named pipe is refused by the handle's file type,
// without waiting and without a byte sent down the pipe.
TEST(WindowsFiles, LogsRefuseANamedPipe) {
  const wchar_t* name = L"\\\\.\\pipe\\tavu_log_path_test";
  HANDLE ends[2];
  for (HANDLE& end : ends) {
    end = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 2, 0, 4096, 0, nullptr);
    ASSERT_NE(end, INVALID_HANDLE_VALUE);
  }
  for (const auto at : {support::WriteAt::End, support::WriteAt::Start}) {
    const auto refused = support::open_file_for_writing(std::filesystem::path(name), at);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "not a regular file");
  }
  for (HANDLE end : ends) {
    // Whatever reached the pipe stays readable after its client has gone.
    DWORD waiting = 0;
    PeekNamedPipe(end, nullptr, 0, nullptr, &waiting, nullptr);
    EXPECT_EQ(waiting, 0u);
    CloseHandle(end);
  }
}

TEST(WindowsFolders, LocalAppDataFirstThenTheKnownFolder) {
  std::map<std::string, std::string, std::less<>> env;
  const support::EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  env["LOCALAPPDATA"] = "C:\\Users\\J\u00f6rg\\AppData\\Local";
  EXPECT_EQ(per_user_data_folder(lookup), path_from_utf8("C:\\Users\\J\u00f6rg\\AppData\\Local"));
  for (const bool set_empty : {false, true}) {
    env.clear();
    if (set_empty) env["LOCALAPPDATA"] = "";
    const auto folder = per_user_data_folder(lookup);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << path_text(*folder);
  }
}

TEST(WindowsProcess, ExecutablePathAndArguments) {
  const auto exe = current_executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(std::filesystem::exists(*exe)) << path_text(*exe);
  EXPECT_EQ(exe->extension(), ".exe");
  char name[] = "ignored";
  char* argv[] = {name, nullptr};
  const auto args = program_arguments(1, argv);
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("tavu_test_platform"), std::string::npos) << args[0];
}

TEST(WindowsThreadName, NamesTheThreadWhereTheSystemCan) {
  set_current_thread_name("tavu_client_network");
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (proc == nullptr) GTEST_SKIP() << "no GetThreadDescription here";
  const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  PWSTR description = nullptr;
  ASSERT_TRUE(SUCCEEDED(get(GetCurrentThread(), &description)));
  EXPECT_EQ(from_utf16(reinterpret_cast<const char16_t*>(description)), "tavu_client_network");
  LocalFree(description);
}

TEST(WindowsEnvironment, ReadsTheWideEnvironmentAsUtf8) {
  const auto env = support::process_env();
  // Outside the ANSI code page: the narrow environment would lose these.
  ASSERT_EQ(_wputenv_s(L"TAVU_TEST_WIDE_VALUE", L"\u00c5land \u2708 \U0001D11E"), 0);
  EXPECT_EQ(env("TAVU_TEST_WIDE_VALUE"), std::optional<std::string>("\xc3\x85land \xe2\x9c\x88 \xf0\x9d\x84\x9e"));
  // An unpaired surrogate is no text: the readers that want text see none.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  ASSERT_EQ(_wputenv_s(L"TAVU_TEST_WIDE_VALUE", lone), 0);
  ASSERT_TRUE(env("TAVU_TEST_WIDE_VALUE").has_value());
  EXPECT_FALSE(support::env_text(env, "TAVU_TEST_WIDE_VALUE").has_value());
  ASSERT_EQ(_wputenv_s(L"TAVU_TEST_WIDE_VALUE", L""), 0);
  EXPECT_FALSE(env("TAVU_TEST_WIDE_VALUE").has_value());
}

}  // namespace
}  // namespace tavu::platform
