// The browser sign-in road with the built client as the second copy: the
// hand-off line and file, then a whole sign-in through the fake browser, and
// once through the desktop's real xdg-open after registering the client.
// Afterwards no output and no file of the temporary tree holds a token, the
// code verifier or the spent code.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/account/callback_handoff.h"
#include "client/platform/url_scheme.h"
#include "support/env.h"
#include "support/http/http_client.h"
#include "tests/peers/fake_account_service.h"
#include "tests/shell/e2e_process.h"

// Runs the built client as a child process in a private folder tree and checks what it leaves for
// a client that is already running. SignInRoad owns the tree and the child's environment;
// BrowserSignInRoad adds a fake account service and points this process's own environment at the
// same tree, so both sides agree on the callback file. A sign-in test starts an attempt, has a
// child write that file, polls until the exchange answers on a channel, discards the file and then
// searches the tree for secrets.
extern char** environ;

namespace tavu::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or cannot be opened reads as an empty string, so a failed hand-off shows
// up as a text mismatch in the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads each regular file whole and in binary, so a needle is found at any offset. An empty needle
// would match the first regular file, so callers must pass real text.
bool tree_holds(const fs::path& root, std::string_view needle) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (read_file(it->path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

struct Ran {
  // Stays -1 when the spawn fails or the child dies from a signal, so neither can pass for an exit
  // code.
  int status = -1;
  std::string err;
};

// Runs a program with exactly `env`, its standard error in a file.
Ran run(std::vector<std::string> argv_text, const std::map<std::string, std::string>& env, const fs::path& err_file) {
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken in a second pass, once env_text has stopped growing: a later push_back
  // could move the strings and leave envp dangling.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  Ran result;
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns an error number,
  // hence the test for 0.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.err = read_file(err_file);
  return result;
}

class SignInRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart; remove_all clears what an earlier
    // process with the same id may have left.
    root_ = fs::temp_directory_path() / ("tavu_road_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(home());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path home() const { return root_ / "home"; }
  fs::path data() const { return home() / ".local/share"; }
  fs::path file() const { return data() / "TAVU" / "native-auth-callback.url"; }
  // The child sees nothing of the caller's environment except the sanitizer options, which are
  // passed on so that a sanitizer build runs under the same settings in the child as here.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e{
        {"HOME", home().string()}, {"XDG_DATA_HOME", data().string()}, {"PATH", "/usr/bin:/bin"}};
    for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep)) e.emplace(keep, value);
    }
    return e;
  }
  Ran client(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), TAVU_CLIENT_BINARY);
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    return run(std::move(args), e, root_ / "client.err");
  }
  fs::path root_;
};

using CallbackHandoffBinary = SignInRoad;

TEST_F(CallbackHandoffBinary, StoresTheUrlAndExits) {
  const std::string url = "tavu://auth/callback?code=" + std::string(20, 'c') + "&state=" + std::string(43, 's');
  // The callback sits between an unknown option and a second tavu: text. Exit code 0 shows that an
  // accepted callback wins over the unknown option, and the stored text shows that the later
  // argument does not replace it.
  const auto stored = client({"--no-such-option", url, "tavu:later"});
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.err, "tavu_client: native auth callback stored for running client at " + file().string() + "\n");
  EXPECT_EQ(read_file(file()), url);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask drops the file type bits. The file carries a sign-in code, so owner-only access is
  // expected of it and of its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Only a callback the parser accepts is handed over: a browser refusal,
  // which any page can start us with, or any other tavu: text is an
  // unexpected argument.
  struct Case {
    std::string arg;
    std::string line;
  } refused[] = {
      {"TAVU://auth/callback?error=Visit+evil.example",
       "tavu_client: unexpected argument: TAVU://auth/callback?error=Visit+evil.example\n\nusage:\n"},
      {"tavu:whatever", "tavu_client: unexpected argument: tavu:whatever\n\nusage:\n"},
      {"Tavu://elsewhere/x?code=1", "tavu_client: unexpected argument: Tavu://elsewhere/x?code=1\n\nusage:\n"},
      {url + "&pad=" + std::string(4096, 'p'),
       "tavu_client: failed to store native auth callback: callback URL is longer than 4096 bytes\n"},
  };
  // The last case adds 5 + 4096 bytes to a URL of 96, which makes 4197, above the limit of 4096;
  // it fails in storing, not as an unexpected argument. The other cases go on with a usage text,
  // so the line is compared as a prefix.
  for (const auto& c : refused) {
    const auto r = client({c.arg});
    EXPECT_EQ(r.status, 1) << c.arg.substr(0, 40);
    EXPECT_EQ(r.err.substr(0, c.line.size()), c.line);
  }
  EXPECT_EQ(read_file(file()), url) << "refusals leave the file alone";

  // No per-user folder at all.
  const auto nowhere = run({TAVU_CLIENT_BINARY, url}, {{"PATH", "/usr/bin:/bin"}}, root_ / "bare.err");
  // run() is called directly because client() would add HOME and XDG_DATA_HOME, and this failure
  // needs both to be absent.
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err,
            "tavu_client: failed to store native auth callback: native auth callback file path is "
            "unavailable\n");
}

// The running client's side, in this process: its environment is the one the
// launcher and the second copy inherit.
class BrowserSignInRoad : public SignInRoad {
 protected:
  void SetUp() override {
    SignInRoad::SetUp();
    support::http_global_init();
    auto started = peers::FakeAccountService::start();
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    fake_->add_account({.email = "pilot@example.test", .password = "correct horse", .callsign = "Ace"});
    ca_file_ = root_ / "ca.pem";
    // The temporary stream closes at the end of this statement, so the certificate is on disk
    // before the transport gets its path.
    std::ofstream(ca_file_) << fake_->web().ca_pem();
    auto transport = std::make_shared<account::AccountTestTransport>();
    transport->hooks.ca_file = ca_file_.string();
    transport->hooks.connect_to = {{fake_->host() + ":443", fake_->web().https_port()}};
    transport_ = transport;
    // Old values are copied before the setenv calls below, which may invalidate what getenv
    // returned. A variable that was unset is kept as nullopt.
    for (const auto& [k, v] : env())
      saved_[k] = std::getenv(k.c_str()) ? std::optional(std::getenv(k.c_str())) : std::nullopt;
    for (const char* k : {"LOCALAPPDATA", "TAVU_CLIENT_AUTH_CALLBACK_FILE", "TAVU_CLIENT_AUTH_CALLBACK_URL"}) {
      if (const char* v = std::getenv(k)) saved_[k] = v;
      ::unsetenv(k);
    }
    for (const auto& [k, v] : env()) ::setenv(k.c_str(), v.c_str(), 1);
  }
  void TearDown() override {
    // nullopt means unset: writing an empty string instead would leave the variable defined for
    // the tests that follow.
    for (const auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
    fake_.reset();
    SignInRoad::TearDown();
  }
  void set(const std::string& name, const std::string& value) {
    // Keeps the first value seen. SetUp has already saved PATH, so setting it again in a test must
    // not record the tree's value as the one to restore.
    if (!saved_.contains(name))
      saved_[name] = std::getenv(name.c_str()) ? std::optional(std::getenv(name.c_str())) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  account::BrowserSignInConfig config() const {
    return {fake_->https_base_url(), "0.3.2", "10", support::process_env(), transport_};
  }
  // Polls as the sign-in window does until the exchange answers.
  std::optional<account::CallbackResult> wait_result(account::BrowserCallbackState& state,
                                                     support::Receiver<account::BrowserChannelMessage>& rx) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      account::poll_browser_callback(config(), state, stderr);
      // Drains the channel on each round and drops messages of other kinds; the first
      // CallbackResult ends the wait. After 20 s the answer is nullopt, which the callers assert
      // on.
      while (auto m = rx.try_recv()) {
        if (auto* r = std::get_if<account::CallbackResult>(&*m)) return std::move(*r);
      }
      std::this_thread::sleep_for(16ms);
    }
    return std::nullopt;
  }
  void expect_no_secrets(const account::PendingBrowserSignIn& pending, const std::string& code) {
    // Call this after the callback file is discarded, since that file holds the code. A failure
    // prints six characters of the needle, so the test log does not show the secret whole.
    for (const std::string& needle : {std::string(peers::kTokenMarker), pending.attempt.code_verifier.expose(), code}) {
      EXPECT_FALSE(tree_holds(root_, needle)) << "leak of " << needle.substr(0, 6);
    }
  }

  std::unique_ptr<peers::FakeAccountService> fake_;
  fs::path ca_file_;
  std::shared_ptr<const account::AccountTestTransport> transport_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(BrowserSignInRoad, ThroughTheFakeBrowser) {
  fs::create_directories(root_ / "bin");
  // The link is named xdg-open and its folder goes first in PATH, so a lookup by that name finds
  // the fake browser before the one in /usr/bin.
  fs::create_symlink(TAVU_FAKE_BROWSER, root_ / "bin" / "xdg-open");
  set("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
  set("FAKE_BROWSER_SITE", fake_->http_base_url());
  set("FAKE_BROWSER_EMAIL", "pilot@example.test");
  set("FAKE_BROWSER_CLIENT", TAVU_CLIENT_BINARY);
  set("FAKE_BROWSER_CLIENT_LOG", (root_ / "second-copy.err").string());

  auto [tx, rx] = support::make_channel<account::BrowserChannelMessage>();
  account::BrowserCallbackState state;
  state.sender = tx;
  auto pending = account::start_browser_sign_in(config(), "https://tavu.example", account::WebsiteAccountPage::Login);
  ASSERT_TRUE(pending);
  state.pending_browser = *pending;
  auto opened = account::open_url_in_browser(pending->authorize_url);
  ASSERT_TRUE(opened) << opened.error().display();
  // Read without waiting: the check relies on the browser call returning after the second copy has
  // finished.
  EXPECT_EQ(read_file(root_ / "second-copy.err"),
            "tavu_client: native auth callback stored for running client at " + file().string() + "\n");
  const std::string url = read_file(file());
  // Takes the text between "code=" and the first '&', so code must come before state. For a code
  // of abc, "code=" is at 21 and '&' at 29, which gives 29 - 21 - 5 = 3 characters from position
  // 26.
  const std::string code = url.substr(url.find("code=") + 5, url.find('&') - url.find("code=") - 5);

  auto result = wait_result(state, rx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->attempt_state, pending->attempt.state);
  ASSERT_TRUE(result->result) << result->result.error();
  // Shows that an issued token carries the marker; without this, finding no marker in the tree
  // would prove nothing.
  EXPECT_NE(result->result->refresh_token.expose().find(peers::kTokenMarker), std::string::npos);
  // The window ends the attempt and removes the file.
  account::discard_stale_auth_callback_file(support::process_env());
  expect_no_secrets(*pending, code);
}

TEST_F(BrowserSignInRoad, ThroughTheRealXdgOpen) {
  // A display of our own for xdg-open's generic path: the X server picks a
  // free one, so runs side by side never share it.
  auto x = std::make_optional<e2e::XServer>("64x64x24");
  if (!x->ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  const std::string display_name = x->display();

  // Uses the environment SetUp installed, so the registration is made for the same HOME and
  // XDG_DATA_HOME that xdg-open gets below.
  ASSERT_TRUE(platform::register_auth_url_protocol(TAVU_CLIENT_BINARY, support::process_env()));
  auto [tx, rx] = support::make_channel<account::BrowserChannelMessage>();
  account::BrowserCallbackState state;
  state.sender = tx;
  auto pending = account::start_browser_sign_in(config(), "https://tavu.example", account::WebsiteAccountPage::Login);
  ASSERT_TRUE(pending);
  state.pending_browser = *pending;
  // The website's part, then the browser's: it hands the callback to the desktop.
  const std::string code =
      fake_->authorize(pending->attempt.code_challenge, pending->attempt.state, "pilot@example.test");
  const std::string url = "tavu://auth/callback?code=" + code + "&state=" + pending->attempt.state;
  auto e = env();
  e["DISPLAY"] = display_name;
  const auto opened = run({"/usr/bin/xdg-open", url}, e, root_ / "xdg-open.err");
  // The display is needed until xdg-open returns; the polling and the exchange go on without it.
  x.reset();
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(read_file(file()), url);

  auto result = wait_result(state, rx);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->result) << result->result.error();
  account::discard_stale_auth_callback_file(support::process_env());
  expect_no_secrets(*pending, code);
}

}  // namespace
}  // namespace tavu::shell
