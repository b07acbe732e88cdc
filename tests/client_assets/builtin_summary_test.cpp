// The built-in bundle, embedded and as the generator writes it to a folder,
// loads into the golden status line with no glyph contract line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/client_asset_set.h"
#include "tests/common/temp_folder.h"

// POSIX leaves this declaration to the program; run_generator() hands it on, so the child gets the
// test's own environment.
extern char** environ;

namespace tavu::client_assets {
namespace {

// Returns the file whole, with its final newline. A file that can't be opened gives an empty text,
// which then fails the comparison in expect_golden().
std::string golden_line() {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") +
                   "/tests/golden/client_assets/builtin_render_summary.txt");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Returns -1 when the spawn or the wait fails or a signal ends the child, so a check for 0 covers
// those cases too.
int run_generator(const std::vector<std::string>& args) {
  std::string program = TAVU_BUILTIN_GENERATOR;
  std::vector<std::string> copies = args;
  // argv points into program and copies, so both must outlive the spawn and stay unchanged once
  // the pointers are taken.
  std::vector<char*> argv{program.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expect_golden(const assets::AssetBundleSource& source) {
  std::vector<std::string> lines;
  auto set = load_client_assets(source, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(set.has_value()) << set.error().display();
  EXPECT_EQ("render_summary=" + set->summary_line + "\n", golden_line());
  // The message is evaluated only on failure, when lines has an entry, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_TRUE(set->has_cockpit_glyph_sheets());
  EXPECT_EQ(set->bundle_id, "release_candidate_09");
  EXPECT_FALSE(set->bomb_body.has_value());
}

TEST(ClientAssetSetBuiltin, EmbeddedBundleGivesTheGoldenLine) {
  expect_golden(assets::embedded_release_bundle_source());
}

using ClientAssetSetBuiltinFolder = testing_files::TempFolder;

TEST_F(ClientAssetSetBuiltinFolder, GeneratorFolderGivesTheGoldenLine) {
  ASSERT_EQ(run_generator({"--out", (root_ / "bundle").string()}), 0);
  expect_golden(assets::directory_bundle_source(root_ / "bundle", assets::BundleSourceKind::CommandLine));
}

}  // namespace
}  // namespace tavu::client_assets
