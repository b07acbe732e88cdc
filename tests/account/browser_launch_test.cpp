// Opening a URL in the browser: the launcher gets exactly one argument, its
// failures read as the system says, and addresses off the allow-list never
// reach it. The launcher here is the fake browser, first in PATH.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "client/account/browser_sign_in.h"
#include "client/platform/url_launcher.h"
#include "client/account/callback_handoff.h"

namespace tavu::account {
namespace {

namespace fs = std::filesystem;

// Runs the real launch path against a fake xdg-open and checks what it was given and how its
// outcome is reported. SetUp puts a link to the fake browser first in PATH and names a record file
// in the environment; the fake writes its arguments there, and calls() reads them back. Further
// environment variables make the fake exit with a code or die from a signal. The environment
// belongs to the whole process, so TearDown restores PATH and clears those variables.
class BrowserLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavu_launch_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A failed run may have left a folder under the same name, and its old record would be counted
    // as new calls.
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_symlink(TAVU_FAKE_BROWSER, root_ / "bin" / "xdg-open");
    // getenv gives null for an unset variable, and building a std::string from null is undefined,
    // hence the empty fallback.
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    use_path((root_ / "bin").string() + ":" + old_path_);
    ::setenv("FAKE_BROWSER_RECORD", record().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    // An exit code or signal left set would make the fake fail in the next test of this process.
    for (const char* name : {"FAKE_BROWSER_RECORD", "FAKE_BROWSER_EXIT", "FAKE_BROWSER_SIGNAL"}) { ::unsetenv(name); }
    fs::remove_all(root_);
  }
  static void use_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
  fs::path record() const { return root_ / "argv.rec"; }
  // Each call's arguments.
  std::vector<std::vector<std::string>> calls() const {
    // When no launcher has run there is no record file; the stream then fails at once and the
    // result is an empty list.
    std::ifstream in(record(), std::ios::binary);
    std::vector<std::vector<std::string>> out;
    std::string line;
    // A line is one call, with a NUL after each argument: the bytes a NUL b NUL give the arguments
    // a and b. Text after the last NUL is dropped, and an argument holding a line break would be
    // split into two calls.
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::size_t from = 0;
      for (auto nul = line.find('\0'); nul != std::string::npos; nul = line.find('\0', from)) {
        args.push_back(line.substr(from, nul - from));
        from = nul + 1;
      }
      out.push_back(args);
    }
    return out;
  }

  fs::path root_;
  std::string old_path_;
};

TEST_F(BrowserLaunch, OneArgumentAndTheLaunchersStatus) {
  // A shell would strip the quotes, split at the ampersand and act on the dollar sign, so an
  // unchanged argument shows that none was involved.
  const std::string url = "https://tavu.example/account/login/?a=1&b='$(x)'";
  EXPECT_TRUE(open_url_in_browser(url));
  // Spaces and quotes stay inside the one argument: no shell on the way.
  EXPECT_TRUE(platform::run_url_launcher("https://x.test/a b \"c\";d"));
  // The size is asserted first because the next lines index into the list.
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0], std::vector<std::string>{url});
  EXPECT_EQ(calls()[1], std::vector<std::string>{"https://x.test/a b \"c\";d"});

  ::setenv("FAKE_BROWSER_EXIT", "3", 1);
  auto exit3 = open_url_in_browser("https://tavu.example/");
  ASSERT_FALSE(exit3);
  EXPECT_EQ(exit3.error().display(),
            "failed to open https://tavu.example/ in system browser: launcher exited with exit code: 3");
  ::unsetenv("FAKE_BROWSER_EXIT");
  ::setenv("FAKE_BROWSER_SIGNAL", "9", 1);
  auto killed = open_url_in_browser("https://tavu.example/");
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().detail, "launcher exited with signal: 9");
  ::unsetenv("FAKE_BROWSER_SIGNAL");

  // This folder was not created and PATH now holds nothing else, so the launcher cannot be found
  // and the system's error 2 comes through.
  use_path((root_ / "empty").string());
  auto missing = open_url_in_browser("https://tavu.example/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "No such file or directory (os error 2)");
}

TEST_F(BrowserLaunch, AllowListStartsNothingElse) {
  // The fixed part of the last address is 21 bytes long, so adding the limit minus 21 plus 1
  // letters makes it exactly one byte too long. The bytes C2 85 are the UTF-8 form of U+0085, a
  // control character beyond ASCII.
  const std::string refused[] = {
      "javascript:alert(1)",
      "file:///etc/passwd",
      "http://tavu.example/",
      "https://user@tavu.example/",
      "https://user:pw@tavu.example/",
      "https://@tavu.example/",
      "https://tavu.example/\nx",
      "https://tavu.example/ x",
      "https://tavu.example/\xc2\x85x",
      " https://tavu.example/",
      "tavu://auth/callback",
      "/relative",
      "",
      "https://tavu.example/" + std::string(kMaxBrowserUrlBytes - 21 + 1, 'a'),
  };
  for (const auto& url : refused) {
    auto opened = open_url_in_browser(url);
    ASSERT_FALSE(opened) << url.substr(0, 60);
    EXPECT_EQ(opened.error().detail, "refused: not an https address") << url.substr(0, 60);
  }
  // The refusals happen before the launcher is started, so not even a failed launch is on record.
  EXPECT_TRUE(calls().empty());

  // Plain http passes for loopback hosts, with or without a port. The last address is exactly at
  // the byte limit, one byte shorter than its refused counterpart.
  const std::string allowed[] = {
      "https://tavu.example/account/",
      "http://localhost:8080/x",
      "http://127.0.0.1/",
      "http://[::1]:9/",
      "https://tavu.example/" + std::string(kMaxBrowserUrlBytes - 21, 'a'),
  };
  for (const auto& url : allowed) EXPECT_TRUE(open_url_in_browser(url)) << url.substr(0, 60);
  EXPECT_EQ(calls().size(), std::size(allowed));
}

TEST_F(BrowserLaunch, OpenUrlWorkerReportsOverTheChannel) {
  auto [tx, rx] = support::make_channel<BrowserChannelMessage>();
  ::setenv("FAKE_BROWSER_EXIT", "3", 1);
  // The worker runs on this thread, so its message is already in the channel when it returns and
  // try_recv needs no waiting.
  open_url_worker("https://tavu.example/", "state-1", tx);
  auto message = rx.try_recv();
  ASSERT_TRUE(message);
  const auto& result = std::get<BrowserOpenResult>(*message);
  EXPECT_EQ(result.label, "state-1");
  EXPECT_EQ(result.failure,
            "failed to open https://tavu.example/ in system browser: launcher exited with exit code: 3");
}

}  // namespace
}  // namespace tavu::account
