// A launched program's environment: the client's TAVU_ settings (the access
// token, a callback URL with its code) stay behind; the rest passes, and so
// does where a second copy hands its callback over.
#include "client/platform/url_launcher.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavu::platform {
namespace {

namespace fs = std::filesystem;

// Sets variables for one test and puts the old values back.
class LauncherEnv {
 public:
  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~LauncherEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The child's environment, one "name=value" per NUL-ended entry.
std::map<std::string, std::string> read_child_environ(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> vars;
  for (std::string entry; std::getline(in, entry, '\0');) {
    const auto eq = entry.find('=');
    vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  return vars;
}

TEST(LauncherEnvironment, TheClientsSettingsStayBehind) {
  const fs::path dump = fs::temp_directory_path() / ("tavu_child_env_" + std::to_string(::getpid()));
  LauncherEnv env;
  env.set("TAVU_CLIENT_ACCESS_TOKEN", "secret-access-token");
  env.set("TAVU_CLIENT_AUTH_CALLBACK_URL", "tavu://auth/callback?code=secret-code");
  env.set("tavu_client_access_token", "secret-lower-case");
  env.set("TAVU_RENDER_BACKEND", "software");
  env.set("TAVU_CLIENT_AUTH_CALLBACK_FILE", "/run/cb.url");
  env.set("DISPLAY", ":62");
  env.set("TAVUX", "not ours");

  // The launcher's own environment as the system hands it over.
  const std::string args[] = {"-c", "cat /proc/$$/environ > \"$0\"", dump.string()};
  ASSERT_TRUE(run_launcher("sh", args));
  const auto child = read_child_environ(dump);
  fs::remove(dump);
  for (const char* gone : {"TAVU_CLIENT_ACCESS_TOKEN", "TAVU_CLIENT_AUTH_CALLBACK_URL", "tavu_client_access_token",
                           "TAVU_RENDER_BACKEND"}) {
    EXPECT_FALSE(child.contains(gone)) << gone;
  }
  const std::map<std::string, std::string> kept = {
      {"TAVU_CLIENT_AUTH_CALLBACK_FILE", "/run/cb.url"},
      {"DISPLAY", ":62"},
      {"TAVUX", "not ours"},
      {"PATH", std::getenv("PATH")},
  };
  for (const auto& [name, value] : kept) {
    const auto it = child.find(name);
    ASSERT_NE(it, child.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

}  // namespace
}  // namespace tavu::platform
