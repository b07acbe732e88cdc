/*
 * Opens a URL by starting xdg-open with the URL as its one argument, waiting for it to end and
 * turning its wait status into success or an error text.
 */
#include "client/platform/url_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <fmt/format.h>

#include "support/fs.h"

extern char** environ;

namespace tavu::platform {

std::expected<void, std::string> run_url_launcher(const std::string& url) {
  // The argument array needs writable char pointers, so both strings are local copies.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a missing program as its result.
  if (const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); rc != 0) {
    return std::unexpected(support::os_error_text(rc));
  }
  int status = 0;
  // A signal can interrupt the wait; retrying keeps the child from being left unreaped.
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

}  // namespace tavu::platform
