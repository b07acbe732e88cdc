// Registration of the tavu URL scheme for the user: the Exec value and its
// quoting, command normalisation, and the files written (or not) in a
// temporary HOME, checked with the desktop's own tools.
#include "client/platform/url_scheme_linux.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace tavu::platform {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

// Checks the registration of the URL scheme in two layers. The first tests call the text functions
// directly: building an Exec value, reading one back, and editing the list of default
// applications. The fixture tests then run the whole registration against a temporary home and
// system folder, passed in through a lookup over a map instead of the process environment, and
// read the resulting files. The lookup owns its map, so it does not depend on the caller's copy.
support::EnvLookup lookup_of(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UrlScheme, ExecValueQuotesOnlyWhereNeeded) {
  struct Case {
    std::string path;
    std::optional<std::string> exec;
  } cases[] = {
      {"/usr/games/tavu_client", "/usr/games/tavu_client %u"},
      {"/opt/my games/tavu_client", "\"/opt/my games/tavu_client\" %u"},
      {"/opt/a$b\"c`d\\e/tavu", "\"/opt/a\\$b\\\"c\\`d\\\\e/tavu\" %u"},
      {"/opt/100%/tavu", "/opt/100%%/tavu %u"},
      {"/opt/bad\npath", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto exec = desktop_exec_command(c.path);
    EXPECT_EQ(exec, c.exec) << c.path;
    if (exec) {
      const auto normal = normalize_registered_command(*exec);
      ASSERT_TRUE(normal) << *exec;
      EXPECT_EQ(normal->program, c.path) << "reads back byte for byte";
    }
  }
}

TEST(UrlScheme, NormalisationTable) {
  // A command is accepted when it is one program followed by %u and nothing else; extra blanks,
  // and quotes around either part, do not matter. An added argument, %U, a missing %u or an
  // unclosed quote gives none.
  struct Case {
    std::string exec;
    std::optional<std::string> program;
  } cases[] = {
      {"/usr/bin/tavu %u", "/usr/bin/tavu"},
      {"  \"/usr/bin/tavu\"   %u  ", "/usr/bin/tavu"},
      {"\"/usr/bin/tavu\" \"%u\"", "/usr/bin/tavu"},
      {"/usr/bin/tavu --x %u", std::nullopt},
      {"/usr/bin/tavu %u --x", std::nullopt},
      {"/usr/bin/tavu %U", std::nullopt},
      {"/usr/bin/tavu", std::nullopt},
      {"\"/usr/bin/tavu %u", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto normal = normalize_registered_command(c.exec);
    EXPECT_EQ(normal ? std::optional(normal->program) : std::nullopt, c.program) << c.exec;
  }
  // Programs compare byte for byte: case and slashes count here.
  EXPECT_TRUE(registered_command_matches("\"/usr/bin/tavu\" %u", "/usr/bin/tavu %u"));
  EXPECT_FALSE(registered_command_matches("/usr/bin/Tavu %u", "/usr/bin/tavu %u"));
  EXPECT_FALSE(registered_command_matches(std::nullopt, "/usr/bin/tavu %u"));
}

TEST(UrlScheme, MimeappsListKeepsOtherLines) {
  EXPECT_EQ(with_scheme_default(""), "[Default Applications]\nx-scheme-handler/tavu=tavu-client.desktop\n");
  EXPECT_EQ(with_scheme_default("[Added Associations]\ntext/plain=a.desktop;\n"),
            "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/tavu=tavu-client.desktop\n");
  // An existing line for the scheme is replaced where it stands, so the order of the other lines
  // is kept.
  EXPECT_EQ(with_scheme_default("[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/tavu=old.desktop\n"
                                "[Other]\nk=v\n"),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/tavu=tavu-client.desktop\n[Other]\nk=v\n");
  // A missing line goes to the end of its own section, ahead of [Other]; at the end of the file it
  // would belong to that section instead.
  EXPECT_EQ(with_scheme_default("[Default Applications]\ntext/html=b.desktop\n[Other]\nk=v\n"),
            "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/tavu=tavu-client.desktop\n[Other]\nk=v\n");
  EXPECT_TRUE(names_scheme_entry("[Default Applications]\nx-scheme-handler/tavu=tavu-client.desktop;other;\n"));
  // The value lists handlers in order of preference, so being named second does not count.
  EXPECT_FALSE(names_scheme_entry("[Default Applications]\nx-scheme-handler/tavu=other.desktop;tavu-client.desktop\n"));
  EXPECT_FALSE(names_scheme_entry("[Added Associations]\nx-scheme-handler/tavu=tavu-client.desktop\n"));
}

class UrlSchemeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("tavu_scheme_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "system" / "applications");
  }
  void TearDown() override { fs::remove_all(root_); }
  // XDG_DATA_HOME and XDG_CONFIG_HOME are left unset, so the user's files land in the default
  // places under HOME that entry() and mimeapps() name.
  Vars vars() const { return {{"HOME", (root_ / "home").string()}, {"XDG_DATA_DIRS", (root_ / "system").string()}}; }
  fs::path entry() const { return root_ / "home" / ".local/share/applications/tavu-client.desktop"; }
  fs::path mimeapps() const { return root_ / "home" / ".config/mimeapps.list"; }

  // Runs a desktop tool in the temporary HOME; its output and status.
  std::pair<std::string, int> tool(const std::string& command) const {
    // env -i clears the environment, so the tools are pointed at the temporary folders and not at
    // the session's own. Error output is merged in, so an empty result also means that no warning
    // was printed.
    const std::string line = "env -i PATH=/usr/bin:/bin HOME='" + (root_ / "home").string() + "' XDG_DATA_DIRS='" +
                             (root_ / "system").string() + "' " + command + " 2>&1";
    std::FILE* pipe = ::popen(line.c_str(), "r");
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int status = ::pclose(pipe);
    // A tool ended by a signal has no exit code; -1 stands for that and cannot equal a real one.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  fs::path root_;
};

TEST_F(UrlSchemeFiles, RegistersOnceAndRewritesAnotherCommand) {
  fs::create_directories(mimeapps().parent_path());
  // The unnamed stream is destroyed at the end of the statement, which writes the file out before
  // the registration reads it.
  std::ofstream(mimeapps()) << "[Default Applications]\ntext/html=firefox.desktop\n";
  const fs::path exe = "/opt/tavu games/tavu_client";
  ASSERT_TRUE(register_auth_url_protocol(exe, lookup_of(vars())));
  const std::string text = read_file(entry());
  EXPECT_NE(text.find("Exec=\"/opt/tavu games/tavu_client\" %u\n"), std::string::npos);
  EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tavu;\n"), std::string::npos);
  EXPECT_EQ(read_file(mimeapps()),
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/tavu=tavu-client.desktop\n");

  const auto [validated, valid_status] = tool("desktop-file-validate '" + entry().string() + "'");
  EXPECT_EQ(valid_status, 0) << validated;
  EXPECT_EQ(validated, "");
  EXPECT_EQ(tool("xdg-mime query default x-scheme-handler/tavu").first, "tavu-client.desktop\n");

  // A second run with the same program writes nothing.
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(entry().c_str(), &before), 0);
  ASSERT_TRUE(register_auth_url_protocol(exe, lookup_of(vars())));
  ASSERT_EQ(::stat(entry().c_str(), &after), 0);
  // A new file renamed over the old one would have another inode number, so equal numbers show
  // that no such replacement took place.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // Another program: the entry is rewritten.
  ASSERT_TRUE(register_auth_url_protocol("/usr/games/tavu_client", lookup_of(vars())));
  EXPECT_EQ(desktop_entry_exec(read_file(entry())), "/usr/games/tavu_client %u");

  // A user entry that the list does not name does not count.
  std::ofstream(mimeapps()) << "[Default Applications]\nx-scheme-handler/tavu=other.desktop\n";
  // The Exec value already matches, but the list now names another handler, so the registration
  // has to put its own line back.
  ASSERT_TRUE(register_auth_url_protocol("/usr/games/tavu_client", lookup_of(vars())));
  EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\nx-scheme-handler/tavu=tavu-client.desktop\n");
}

TEST_F(UrlSchemeFiles, MatchingSystemEntryRemovesTheUsers) {
  std::ofstream(root_ / "system/applications/tavu-client.desktop")
      << scheme_desktop_entry_text(*desktop_exec_command("/usr/games/tavu_client"));
  // Nothing of the user's: nothing is written.
  ASSERT_TRUE(register_auth_url_protocol("/usr/games/tavu_client", lookup_of(vars())));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(mimeapps()));
  // A user's entry for another build is removed so the machine's applies.
  ASSERT_TRUE(register_auth_url_protocol("/home/me/tavu_client", lookup_of(vars())));
  EXPECT_TRUE(fs::exists(entry()));
  ASSERT_TRUE(register_auth_url_protocol("/usr/games/tavu_client", lookup_of(vars())));
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(UrlSchemeFiles, Failures) {
  // The map is empty: without HOME there is no folder to place the entry in.
  auto no_home = register_auth_url_protocol("/usr/games/tavu_client", lookup_of({}));
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error(), "desktop entry folder unavailable: HOME is not set");
  // The hex escape ends at 01, as v is no hex digit, so the path holds one control character.
  auto bad_exe = register_auth_url_protocol("/usr/games/ta\x01vu", lookup_of(vars()));
  ASSERT_FALSE(bad_exe);
  EXPECT_EQ(bad_exe.error(), "current executable path unavailable: the path holds control characters");
  // The config folder is a file: the list cannot be written.
  std::ofstream(root_ / "home" / ".config") << "x";
  auto blocked = register_auth_url_protocol("/usr/games/tavu_client", lookup_of(vars()));
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("Not a directory"), std::string::npos) << blocked.error();
}

}  // namespace
}  // namespace tavu::platform
