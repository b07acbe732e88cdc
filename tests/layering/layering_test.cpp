// The layering rule: an area includes and links only what its row of the
// area map reaches. The real tree must pass; a tree with an upward include
// must fail, so the next upward link fails here instead of in a review.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/common/temp_folder.h"
#include "tests/layering/area_rules.h"

namespace tavu::layering {
namespace {

// A file that cannot be opened gives an empty string. The callers notice: project_map then finds
// no section, and the link test asserts that its text is not empty.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Puts each fault on its own line for the message of a failed check.
std::string joined(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += f + "\n";
  return out;
}

AreaMap project_map() {
  const auto map = area_map_from_architecture(read_file(TAVU_ARCHITECTURE_FILE));
  // The message is built only when the check fails, so error() is not read from a map that was
  // parsed well.
  EXPECT_TRUE(map.has_value()) << map.error();
  // An empty map lets the caller go on after the failure above has been recorded.
  return map.value_or(AreaMap{});
}

TEST(Layering, TheTreeIncludesOnlyWhatEachAreaReaches) {
  const AreaMap map = project_map();
  // With no rows there are no folders to scan, and the check below would pass without having read
  // a file.
  ASSERT_FALSE(map.rows.empty());
  const std::vector<std::string> faults = check_includes(map, TAVU_SOURCE_ROOT);
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(Layering, WindowsCodeStaysInThePlatformArea) {
  const AreaMap map = project_map();
  const std::vector<std::string> faults = check_windows_code(map, TAVU_SOURCE_ROOT, "client/platform");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(Layering, TheBuildLinksOnlyWhatEachAreaReaches) {
  const AreaMap map = project_map();
  const std::string links = read_file(TAVU_AREA_LINKS_FILE);
  // An empty text holds no links and so no faults, which would look like success.
  ASSERT_FALSE(links.empty());
  const std::vector<std::string> faults = check_links(map, links);
  EXPECT_TRUE(faults.empty()) << joined(faults);
  // Every area folder the build knows has a row.
  std::istringstream in(links);
  // Reads four words per link; target and dep are read only to keep in step. check_links passes
  // over links to third-party targets, so a folder without a row could escape it there, and this
  // loop catches that.
  for (std::string from, to, target, dep; in >> from >> to >> target >> dep;) {
    EXPECT_TRUE(area_of(map, from).has_value()) << from;
  }
}

// The 3D view draws the scene the state builds and never reaches the session
// itself, so no view folder may include the state.
TEST(Layering, TheViewReachesTheSceneNotTheSession) {
  const AreaMap map = project_map();
  std::size_t view_rows = 0;
  for (const auto& [area, deps] : map.rows) {
    // The slash keeps out an area whose name merely begins with client/view3d.
    if (area != "client/view3d" && !area.starts_with("client/view3d/")) continue;
    ++view_rows;
    const std::set<std::string> reach = reach_of(map, area);
    EXPECT_FALSE(reach.contains("client/state")) << area;
  }
  // Guards against a loop that matched nothing: at least two view rows must have been checked.
  EXPECT_GT(view_rows, 1u);
  EXPECT_TRUE(reach_of(map, "client/view3d/camera").contains("client/scene"));
  // Reach is followed from row to row, so if the scene reached the state, every view that uses the
  // scene would reach it too.
  EXPECT_FALSE(reach_of(map, "client/scene").contains("client/state"));
}

// A small map shaped like the project's: a lower and an upper area, one
// reached only through another, and an area that may use everything.
constexpr std::string_view kSmallMap = R"(# comment
support:
core:
assets: support
client/protocol: support
client/presentation: client/protocol core assets
client/state: client/presentation
client/view3d: client/state   # presentation only through state
client/view3d/lo: client/state   # folders with their own rows inside an area
client/view3d/hi: client/view3d/lo
client/shell: *
)";

// Builds a small source tree under root_ and checks it against kSmallMap, so the rules can be
// broken here without touching the project's own files.
class SmallTree : public testing_files::TempFolder {
 protected:
  void add(const std::string& path, const std::string& text) {
    const std::filesystem::path p = root_ / path;
    // The parent folders are made first, because opening a file for writing does not create them.
    // This also restores root_ after a test has removed it.
    std::filesystem::create_directories(p.parent_path());
    write(p, text);
  }
  std::vector<std::string> check() {
    const auto map = parse_area_map(kSmallMap);
    EXPECT_TRUE(map.has_value());
    return check_includes(*map, root_);
  }
};

TEST_F(SmallTree, AnUpwardIncludeFails) {
  add("client/presentation/smoothing.cpp",
      "#include \"client/presentation/smoothing.h\"\n"
      "#include \"core/sim.h\"\n"
      "  #  include \"client/state/client_state.h\"\n");
  const std::vector<std::string> faults = check();
  ASSERT_EQ(faults.size(), 1u) << joined(faults);
  EXPECT_EQ(faults[0],
            "client/presentation/smoothing.cpp:3: client/presentation includes client/state/client_state.h of "
            "client/state, which its row does not reach");
}

TEST_F(SmallTree, EachIncludeIsHeldToTheRowsReach) {
  struct Case {
    const char* file;
    const char* include;
    bool allowed;
  };
  // Each case is one file with one include that matters. Where the row does not name the area
  // itself, the note beside it tells what decides.
  const Case cases[] = {
      {"client/view3d/a.cpp", "client/presentation/p.h", true},  // through state
      {"client/view3d/a.cpp", "support/log.h", true},            // support for every area above it
      {"assets/builtin/a.cpp", "core/fixed_math.h", true},       // core likewise; subfolders are their area
      {"assets/builtin/a.cpp", "assets/bundle_source.h", true},  // its own area
      {"client/shell/a.cpp", "client/view3d/v.h", true},         // "*"
      {"client/view3d/hi/a.h", "client/view3d/lo/l.h", true},    // a lower folder of the area
      {"client/view3d/lo/a.h", "client/view3d/hi/h.h", false},   // held to its own row
      {"client/state/a.h", "client/view3d/v.h", false},          // upward
      {"support/a.cpp", "core/fixed_math.h", false},             // support reaches no area
      {"core/a.cpp", "support/log.h", false},                    // nor does core
      {"assets/a.cpp", "client/protocol/frame_codec.h", false},  // sideways
      {"client/state/a.cpp", "client/nowhere/n.h", false},       // no row
      {"client/nowhere/a.cpp", "support/log.h", false},          // a file in no area
  };
  for (const Case& c : cases) {
    // Empties the tree so that a file from an earlier case cannot add its faults to this one.
    std::filesystem::remove_all(root_);
    // The two library includes stand in every file and must never be reported, or the allowed
    // cases would fail.
    add(c.file, std::string("#include <vector>\n#include \"gtest/gtest.h\"\n#include \"") + c.include + "\"\n");
    EXPECT_EQ(check().empty(), c.allowed) << c.file << " -> " << c.include << "\n" << joined(check());
  }
}

TEST_F(SmallTree, WindowsCodeOutsideThePlatformAreaFails) {
  add("client/platform/random_windows.cpp", "#include <windows.h>\n#ifdef _WIN32\n#endif\n");
  add("client/platform/sub/x.h", "#if defined(_WIN64)\n#endif\n");
  // These names only contain a macro's name within a longer word, so neither the comment nor the
  // variable may be reported.
  add("client/state/ok.cpp", "// MY_WIN32_THING and _WIN32_WINNT are other names\nint MY_WIN32_THING;\n");
  // Two macros share a line, but only the first, __MINGW32__, is expected in the faults.
  add("client/view3d/a.cpp", "#include <vector>\n#if defined(__MINGW32__) || defined(_WIN32)\n#endif\n");
  // The fault keeps the letter case of the source, Windows.h. The quoted include on the second
  // line has a folder in front of the header name and is therefore not taken for the system
  // header.
  add("support/b.h", "#  include <Windows.h>\n#include \"support/winsock2.h\"\n#include <winsock2.h>\n");
  // kSmallMap ends with a newline, so the added text becomes a row of its own.
  const auto map = parse_area_map(std::string(kSmallMap) + "client/platform: support\n");
  ASSERT_TRUE(map.has_value()) << map.error();
  const std::vector<std::string> faults = check_windows_code(*map, root_, "client/platform");
  // The files are scanned in sorted order, so the faults can be compared as a list: client before
  // support, and lines in rising order within a file.
  const std::vector<std::string> expected = {
      "client/view3d/a.cpp:2: __MINGW32__ outside client/platform",
      "support/b.h:1: Windows.h outside client/platform",
      "support/b.h:3: winsock2.h outside client/platform",
  };
  EXPECT_EQ(faults, expected) << joined(faults);
}

TEST(Layering, LinkLinesAreHeldToTheMap) {
  const auto map = parse_area_map(kSmallMap);
  ASSERT_TRUE(map.has_value());
  // The first link follows the row of client/state. The second points at ".", which lies in no
  // area, as a third-party target does, and is skipped.
  EXPECT_TRUE(check_links(*map,
                          "client/state client/presentation tavu_state tavu_presentation\n"
                          "client/view3d . tavu_view3d tavu_asio\n")
                  .empty());
  const std::vector<std::string> faults =
      check_links(*map, "client/presentation client/state tavu_presentation tavu_state\n");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0],
            "tavu_presentation of client/presentation links tavu_state of client/state, which its row does not reach");
}

TEST(Layering, TheMapIsTheAreaTableOfTheArchitectureFile) {
  // The rows before "## Areas" and after "## Next" must be ignored, and so must the prose line,
  // which has backticks but is no table row. Backticks in a middle cell, such as `frames`, are not
  // dependencies, and "nothing" gives an empty list.
  const auto map = area_map_from_architecture(
      "# Architecture\n"
      "| `not/this` | x | y | `table` |\n"
      "## Areas\n"
      "Prose with `code` in it.\n\n"
      "| Folder | Target | What | May use |\n"
      "|---|---|---|---|\n"
      "| `support` | `tavu_support`, `tavu_http` | foundations | nothing (std, fmt) |\n"
      "| `core` | `tavu_core` | the simulation | nothing |\n"
      "| `client/protocol` | `tavu_protocol` | wire records, `frames` | `support` |\n"
      "| `client/state` | `tavu_state` | state | `client/protocol` `core` |\n"
      "| `client/shell` | `tavu_client` | main | every area |\n"
      "## Next\n"
      "| `later` | x | y | `support` |\n");
  ASSERT_TRUE(map.has_value()) << map.error();
  const std::map<std::string, std::vector<std::string>> expected = {
      {"support", {}},
      {"core", {}},
      {"client/protocol", {"support"}},
      {"client/state", {"client/protocol", "core"}},
      {"client/shell", {"*"}},
  };
  EXPECT_EQ(map->rows, expected);

  // The first two texts fail while the table is being looked for. The third has a readable table
  // and is refused by parse_area_map, whose message comes through unchanged.
  const std::pair<std::string_view, std::string_view> faults[] = {
      {"# Architecture\n| `core` | x | y | nothing |\n", "no \"## Areas\" section"},
      {"## Areas\nNo table yet.\n", "the \"## Areas\" section has no table of areas"},
      {"## Areas\n| `core` | x | y | `nowhere` |\n", "core lists nowhere, which has no row"},
  };
  for (const auto& [text, error] : faults) {
    const auto refused = area_map_from_architecture(text);
    // Stops here if the map was accepted, because error() may be read only when there is one.
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error(), error);
  }
}

TEST(Layering, ABadMapIsRefused) {
  // The first message has no line number, because dependencies are checked after the whole text
  // has been read. The other two are found while reading and name their line.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"core:\nassets: support\n", "assets lists support, which has no row"},
      {"core:\ncore:\n", "line 2: a second row for core"},
      {"core support\n", "line 1: expected \"folder: dependencies\""},
  };
  for (const auto& [text, error] : cases) {
    const auto map = parse_area_map(text);
    ASSERT_FALSE(map.has_value()) << text;
    EXPECT_EQ(map.error(), error);
  }
}

}  // namespace
}  // namespace tavu::layering
