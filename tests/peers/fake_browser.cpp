// A stand-in for the desktop's URL launcher, put first in PATH as
// "xdg-open" by the browser sign-in tests. Driven by its environment (no
// TAVU_ names: the client passes none of its own to what it starts):
//   FAKE_BROWSER_RECORD      append the arguments (each ended by NUL, the
//                            call by a line feed) to this file
//   FAKE_BROWSER_EXIT        exit with this status
//   FAKE_BROWSER_SIGNAL      end by this signal
//   FAKE_BROWSER_SITE        play the website: register the URL's PKCE
//                            challenge and state with the fake account
//                            service at this http base, for the account
//                            FAKE_BROWSER_EMAIL, then run the program
//                            FAKE_BROWSER_CLIENT with the callback URL
//                            (as the desktop would) and exit with its status;
//                            the program's standard error goes to the file
//                            FAKE_BROWSER_CLIENT_LOG when that is set.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/http/http_client.h"
#include "support/url.h"

extern char** environ;

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int play_website(const std::string& authorize_url) {
  auto url = tavu::support::parse_url(authorize_url);
  if (!url || !url->query) return 90;
  std::string state, challenge;
  for (const auto& [key, value] : tavu::support::parse_form_urlencoded(*url->query)) {
    if (key == "state") state = value;
    if (key == "codeChallenge") challenge = value;
  }
  tavu::support::http_global_init();
  tavu::support::HttpRequest request;
  request.method = tavu::support::HttpMethod::Post;
  request.url = env("FAKE_BROWSER_SITE") + "/__control/authorize";
  request.headers = {{"Content-Type", "application/json"}};
  request.body =
      nlohmann::json{{"code_challenge", challenge}, {"state", state}, {"email", env("FAKE_BROWSER_EMAIL")}}.dump();
  auto answer = tavu::support::http_request(request);
  if (!answer || answer->status != 200) return 91;
  const auto doc = nlohmann::json::parse(answer->body, nullptr, false);
  if (!doc.is_object() || !doc.contains("code")) return 92;
  std::string callback = "tavu://auth/callback?code=" + doc["code"].get<std::string>() + "&state=" + state;
  std::string program = env("FAKE_BROWSER_CLIENT");
  char* argv[] = {program.data(), callback.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = env("FAKE_BROWSER_CLIENT_LOG");
  if (!log.empty()) posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 93;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return 94;
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto record = env("FAKE_BROWSER_RECORD"); !record.empty()) {
    if (std::FILE* f = std::fopen(record.c_str(), "ab")) {
      for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
      }
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  if (const auto sig = env("FAKE_BROWSER_SIGNAL"); !sig.empty()) {
    std::signal(std::atoi(sig.c_str()), SIG_DFL);
    std::raise(std::atoi(sig.c_str()));
  }
  if (const auto code = env("FAKE_BROWSER_EXIT"); !code.empty()) return std::atoi(code.c_str());
  if (!env("FAKE_BROWSER_SITE").empty() && argc > 1) return play_website(argv[1]);
  return 0;
}
