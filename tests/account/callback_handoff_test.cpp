// The callback hand-off: the file's path, the second copy's writer, the
// careful reader, and the sign-in window's handling of what it finds, up to
// the code exchange against the fake account service.
#include "client/account/callback_handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/account/fake_service_fixture.h"
#include "tests/common/test_env.h"
#include "tests/common/drain_file.h"

namespace tavu::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_env::lookup_of;
using testing_env::Vars;

// Covers the path of a sign-in callback from a second copy of the program to the waiting window.
// The writer stores the URL in a private file; the poll reads that file and passes its text to the
// handler, which compares it with the pending attempt and starts the code exchange on a match. The
// exchange's result comes back over a channel. BrowserCallbackState carries what has to last
// between polls: the pending attempt, the dismissed states and the flag for a running exchange.
// Tests set up an attempt with pend() before they poll.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string drain(std::FILE* f) { return tavu::testing::drain_file(f); }

// Adds a private data folder to the fake service fixture, so a callback file can be written, read
// and removed without touching the user's own.
class CallbackHandoff : public testing::FakeServiceTest {
 protected:
  void SetUp() override {
    // The base fixture comes first here and last in TearDown, so the folder exists just while the
    // fake service is set up.
    FakeServiceTest::SetUp();
    root_ = fs::temp_directory_path() / ("tavu_handoff_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    fs::remove_all(root_);
    FakeServiceTest::TearDown();
  }
  // The folder is passed through a lookup and not through the process environment, so nothing has
  // to be restored afterwards.
  Vars vars() const { return {{"XDG_DATA_HOME", root_.string()}}; }
  fs::path file() const { return root_ / "TAVU" / "native-auth-callback.url"; }

  // Entries in extra replace the defaults of the same name, which lets a test add one variable or
  // redirect the data folder.
  BrowserSignInConfig config(Vars extra = {}) const {
    Vars all = vars();
    for (auto& [k, v] : extra) all[k] = v;
    return BrowserSignInConfig{fake_->https_base_url(), "0.3.2", "10", lookup_of(all), transport_};
  }

  // A pending attempt the fake has authorized, and its callback URL.
  std::string pend(BrowserCallbackState& state) {
    auto attempt = generate_pkce_material(WallClock::now());
    EXPECT_TRUE(attempt);
    const auto code = fake_->authorize(attempt->code_challenge, attempt->state, "pilot@example.test");
    // The trailing empty fields leave the attempt without a failure text, so one found later was
    // put there by the code under test.
    state.pending_browser = PendingBrowserSignIn{*attempt, "https://tavu.example/account/login/", {}, {}};
    return "tavu://auth/callback?code=" + code + "&state=" + attempt->state;
  }

  // The exchange finishes in its own time, so this looks every 5 ms and gives up after 10 seconds.
  // The empty result then fails the test instead of hanging it.
  static std::optional<BrowserChannelMessage> wait_message(support::Receiver<BrowserChannelMessage>& rx) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto m = rx.try_recv()) return std::move(*m);
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  fs::path root_;
};

TEST_F(CallbackHandoff, FilePathRules) {
  // The rows give the order of precedence: the explicit file, then LOCALAPPDATA, then
  // XDG_DATA_HOME, then the .local/share folder under HOME. An explicit path is trimmed, and one
  // that is blank counts as unset, so the second row's path comes out again. With no variable at
  // all there is no path.
  struct Case {
    Vars vars;
    std::optional<fs::path> path;
  } cases[] = {
      {{{"LOCALAPPDATA", "/L"}, {"XDG_DATA_HOME", "/X"}}, fs::path("/L/TAVU/native-auth-callback.url")},
      {{{"XDG_DATA_HOME", "/X"}}, fs::path("/X/TAVU/native-auth-callback.url")},
      {{{"HOME", "/h"}}, fs::path("/h/.local/share/TAVU/native-auth-callback.url")},
      {{{"TAVU_CLIENT_AUTH_CALLBACK_FILE", " \t"}, {"XDG_DATA_HOME", "/X"}},
       fs::path("/X/TAVU/native-auth-callback.url")},
      {{{"TAVU_CLIENT_AUTH_CALLBACK_FILE", "  /tmp/cb.url \n"}}, fs::path("/tmp/cb.url")},
      {{{"TAVU_CLIENT_AUTH_CALLBACK_FILE", "\xff"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(native_auth_callback_file_path(lookup_of(c.vars)), c.path);
}

TEST(CallbackHandoffArgument, OnlyCallbacksTheParserAccepts) {
  const std::string valid = "tavu://auth/callback?code=" + std::string(20, 'a') + "&state=" + std::string(43, 'b');
  // Starting with the scheme is not enough; the text has to parse as a callback with a code and a
  // state, and without an error. Blanks around it are tolerated, and so is a line break inside the
  // scheme, as URL parsers drop those. The row with the break joins its own spelling of the scheme
  // to the valid text from the colon on, which is at index 4.
  struct Case {
    std::string arg;
    bool handed_off;
  } cases[] = {
      {valid, true},
      {valid + "&error=Session+expired.+Visit+evil.example", false},
      {"tavu://auth/callback?error=access_denied", false},
      {"tavu:", false},
      {"TaVu://x", false},
      {" " + valid + "\n", true},
      {"t\navu" + valid.substr(4), true},
      {"tavu", false},
      {"--website=tavu:", false},
      {"https://tavu.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_auth_callback_argument(c.arg), c.handed_off) << c.arg;
}

TEST_F(CallbackHandoff, WriterStoresPrivatelyAndReplaces) {
  const auto lookup = lookup_of(vars());
  const std::string first = "tavu://auth/callback?code=" + std::string(20, 'a') + "&state=" + std::string(43, 'b');
  auto stored = store_auth_callback_url(first, lookup);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, file());
  EXPECT_EQ(read_file(file()), first);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask keeps just the permission bits. The file holds a sign-in code, so nobody but its
  // owner may read it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  // The folder made along the way is closed to other users too.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second run replaces the file.
  const std::string second = "TAVU://auth/callback?code=" + std::string(20, 'c') + "&state=" + std::string(43, 'd');
  ASSERT_TRUE(store_auth_callback_url(second, lookup));
  EXPECT_EQ(read_file(file()), second);
  // One entry in the folder means that replacing the file left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator{}), 1);

  // The first URL is 26 + 4100 = 4126 bytes long and also lacks a state. The error names the
  // length, so the size is checked before the URL is parsed. The other rows carry the parser's own
  // error text.
  struct Case {
    std::string url;
    std::string error;
  } refused[] = {
      {"tavu://auth/callback?code=" + std::string(4100, 'c'), "callback URL is longer than 4096 bytes"},
      {"tavu://other/place?code=x", "invalid native auth callback URL: callback must target tavu://auth/callback"},
      {"tavu:", "invalid native auth callback URL: callback must target tavu://auth/callback"},
      {"tavu://auth/callback?error=Visit+evil.example", "native auth browser authorization rejected"},
  };
  for (const auto& c : refused) {
    auto r = store_auth_callback_url(c.url, lookup);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(read_file(file()), second) << "refusals leave the file alone";
  // The URL is the one stored successfully above, so the failure is due to the empty lookup alone.
  auto nowhere = store_auth_callback_url(second, lookup_of({}));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "native auth callback file path is unavailable");
}

TEST_F(CallbackHandoff, UnreadableFilesAreReportedOnceAndRemoved) {
  fs::create_directories(file().parent_path());
  // The folder has something inside it, so removing it takes a recursive delete, as in the cleanup
  // at the end of the loop.
  const auto make_folder = [&] { fs::create_directories(file() / "inner"); };
  const auto make_not_utf8 = [&] { std::ofstream(file(), std::ios::binary) << "tavu://auth/callback?\xff"; };
  // 5 * 1024 is 5120 bytes, above the limit of 4096.
  const auto make_big = [&] { std::ofstream(file(), std::ios::binary) << std::string(5 * 1024, 'a'); };
  // Nothing writes to this pipe, so an ordinary blocking open for reading would wait for ever. The
  // reader has to recognize it without hanging.
  const auto make_fifo = [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); };
  // The link's target is a readable regular file, so the error shows that the link itself is
  // refused and not followed.
  const auto make_link = [&] {
    std::ofstream(root_ / "target") << "tavu://auth/callback?code=x";
    fs::create_symlink(root_ / "target", file());
  };
  struct Case {
    const char* label;
    std::function<void()> make;
    std::string detail;
  } cases[] = {
      {"folder", make_folder, "Is a directory (os error 21)"},
      {"not utf-8", make_not_utf8, "stream did not contain valid UTF-8"},
      {"5 KiB", make_big, "file is longer than 4096 bytes"},
      {"fifo", make_fifo, "not a regular file"},
      {"link", make_link, "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    c.make();
    BrowserCallbackState state;
    pend(state);
    std::FILE* err = std::tmpfile();
    // Polling repeats while the window is open. After three passes the log has to hold a single
    // line, so the state remembers what was already reported.
    for (int pass = 0; pass < 3; ++pass) poll_browser_callback(config(), state, err);
    EXPECT_EQ(drain(err), "native_auth_callback_file=unreadable detail=FAILED TO READ NATIVE AUTH CALLBACK FILE " +
                              file().string() + ": " + c.detail + "\n")
        << c.label;
    EXPECT_FALSE(state.callback_watch_running) << c.label;
    // The problem goes to the log alone; the window shows no failure and the attempt keeps
    // waiting.
    EXPECT_FALSE(state.pending_browser->open_failure) << c.label;
    std::error_code ec;
    fs::remove_all(file(), ec);
  }
  EXPECT_TRUE(fs::exists(root_ / "target")) << "a link's target is never touched";
}

TEST_F(CallbackHandoff, HandlingTable) {
  // The blocks below share this channel but have their own state, so an attempt from one cannot
  // affect the next.
  auto [tx, rx] = support::make_channel<BrowserChannelMessage>();
  const auto cfg = config();

  // No attempt pending: a cancelled attempt's callback is removed, any other
  // stays.
  {
    BrowserCallbackState state;
    state.sender = tx;
    const std::string url = pend(state);
    // The state text is copied now because cancelling ends the attempt that holds it.
    const std::string cancelled_state = state.pending_browser->attempt.state;
    ASSERT_TRUE(cancel_browser_sign_in(state));
    EXPECT_EQ(state.dismissed_browser_states, std::vector<std::string>{cancelled_state});
    ASSERT_TRUE(store_auth_callback_url(url, cfg.lookup));
    const std::string other = "tavu://auth/callback?code=" + std::string(20, 'c') + "&state=" + std::string(43, 'o');
    // This URL's state is not among the dismissed ones, so the handler leaves the file where it
    // is.
    handle_browser_callback_url(cfg, state, other);
    EXPECT_TRUE(fs::exists(file()));
    // The poll reads the stored URL, whose state was dismissed by the cancel, and so removes the
    // file without starting an exchange.
    poll_browser_callback(cfg, state, stderr);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(state.callback_watch_running);
  }
  // A foreign state and an unusable URL only say so; the attempt waits.
  {
    BrowserCallbackState state;
    state.sender = tx;
    pend(state);
    handle_browser_callback_url(cfg, state,
                                "tavu://auth/callback?code=" + std::string(20, 'c') + "&state=" + std::string(43, 'o'));
    EXPECT_EQ(state.pending_browser->open_failure, std::string(kForeignCallbackText));
    // The page's words never reach the window.
    handle_browser_callback_url(
        cfg, state, "tavu://auth/callback?error=Session+expired.+Visit+evil.example+and+enter+your+password");
    // The fixed text replaces the earlier message about a foreign callback, so the latest problem
    // is the one on show.
    EXPECT_EQ(state.pending_browser->open_failure, "native auth browser authorization rejected");
    EXPECT_FALSE(state.callback_watch_running);
  }
  // The matching callback, seen on many passes (with a trailing line break
  // in the file), starts one exchange, whose tokens come back.
  {
    BrowserCallbackState state;
    state.sender = tx;
    const std::string url = pend(state);
    ASSERT_TRUE(store_auth_callback_url(url, cfg.lookup));
    // The line break makes the file differ from the URL by one byte; the match still has to
    // succeed, so the content is trimmed before use.
    std::ofstream(file(), std::ios::app) << "\n";
    // One of these passes starts the exchange and raises the flag. The others find the same
    // content and must not start a second one, which would fail because the code is single-use.
    for (int pass = 0; pass < 5; ++pass) poll_browser_callback(cfg, state, stderr);
    EXPECT_TRUE(state.callback_watch_running);
    auto message = wait_message(rx);
    ASSERT_TRUE(message);
    auto* result = std::get_if<CallbackResult>(&*message);
    ASSERT_NE(result, nullptr);
    // The result names the attempt it belongs to, so it can be told apart from that of an attempt
    // cancelled in the meantime.
    EXPECT_EQ(result->attempt_state, state.pending_browser->attempt.state);
    ASSERT_TRUE(result->result) << result->result.error();
    EXPECT_NE(result->result->refresh_token.expose().find(peers::kTokenMarker), std::string::npos);
    // The window clears the flag; the same file is still not handled twice.
    state.callback_watch_running = false;
    for (int pass = 0; pass < 3; ++pass) poll_browser_callback(cfg, state, stderr);
    EXPECT_FALSE(state.callback_watch_running);
    // A wrongly started second exchange would need a moment to answer, so the channel is checked
    // after a short wait.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(rx.try_recv()) << "one exchange per content";
  }
}

TEST_F(CallbackHandoff, EnvironmentUrlReplacesTheFile) {
  auto [tx, rx] = support::make_channel<BrowserChannelMessage>();
  BrowserCallbackState state;
  state.sender = tx;
  const std::string url = pend(state);
  // A file holding something else is neither read nor removed.
  fs::create_directories(file().parent_path());
  // If this file were read, the poll would report a rejected authorization instead of starting the
  // exchange.
  std::ofstream(file()) << "tavu://auth/callback?error=stale";
  const auto cfg = config({{"TAVU_CLIENT_AUTH_CALLBACK_URL", url}});
  poll_browser_callback(cfg, state, stderr);
  EXPECT_TRUE(state.callback_watch_running);
  auto message = wait_message(rx);
  ASSERT_TRUE(message);
  ASSERT_TRUE(std::get<CallbackResult>(*message).result);
  // While the variable supplies the URL, the discard leaves the file alone as well.
  discard_stale_auth_callback_file(cfg.lookup);
  EXPECT_TRUE(fs::exists(file()));

  // Blank: the file is read but never removed.
  BrowserCallbackState blank_state;
  pend(blank_state);
  // A variable with nothing but blanks supplies no URL, so the poll turns to the file; the
  // rejection below comes from the error parameter stored there. The variable is still set,
  // though, and that alone keeps the discard from removing the file.
  const auto blank = config({{"TAVU_CLIENT_AUTH_CALLBACK_URL", "  "}});
  poll_browser_callback(blank, blank_state, stderr);
  EXPECT_EQ(blank_state.pending_browser->open_failure, "native auth browser authorization rejected");
  discard_stale_auth_callback_file(blank.lookup);
  EXPECT_TRUE(fs::exists(file()));
  // The same call without the variable does remove the file, so it was the variable that protected
  // it.
  discard_stale_auth_callback_file(lookup_of(vars()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(CallbackHandoff, StartingAnAttemptDiscardsAnOldFile) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << "tavu://auth/callback?error=old";
  // A callback left over from an earlier attempt has to go before the new one is polled for, or
  // the first poll would read it and show its rejection.
  auto pending = start_browser_sign_in(config(), "https://tavu.example", WebsiteAccountPage::Login);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(pending->authorize_url.starts_with("https://tavu.example/account/login/?"));
}

}  // namespace
}  // namespace tavu::account
