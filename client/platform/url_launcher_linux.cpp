/*
 * Starts a program with a filtered copy of the environment, blocks until it ends and turns its
 * wait status into success or an error text; opening a URL is the same path with xdg-open as the
 * program.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "client/platform/child_environment.h"
#include "client/platform/url_launcher.h"
#include "support/fs.h"

extern char** environ;

namespace tavu::platform {

namespace {

// Our environment without what a child must not see (child_environment.h).
std::vector<char*> launcher_environment() {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without "=" is tested as a whole. The kept pointers still refer to the strings of
    // environ, so the environment must not change before the spawn.
    if (child_keeps_variable(text.substr(0, text.find('=')))) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

}  // namespace

std::expected<void, std::string> run_launcher(const std::string& program, std::span<const std::string> arguments) {
  std::vector<std::string> owned;
  owned.reserve(arguments.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once owned is complete, because growing it could move the strings.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envp = launcher_environment();
  pid_t pid = 0;
  // posix_spawnp reports a missing program as its result.
  if (const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()); rc != 0) {
    return std::unexpected(support::os_error_text(rc));
  }
  int status = 0;
  // Only an interrupted wait is retried; another error ends the call with its text.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(support::os_error_text(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return std::unexpected(fmt::format("launcher exited with exit code: {}", WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return std::unexpected(fmt::format("launcher exited with signal: {}", WTERMSIG(status)));
  return std::unexpected(std::string("launcher exited with an unknown status"));
}

std::expected<void, std::string> run_url_launcher(const std::string& url) {
  // The URL stays one array element, so spaces or shell characters in it are not split or
  // interpreted here.
  const std::string arguments[] = {url};
  return run_launcher("xdg-open", arguments);
}

}  // namespace tavu::platform
