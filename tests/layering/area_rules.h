#pragma once
// The layering check: which area may include (and link) which, read from the
// area table of ARCHITECTURE.md, and the scans that hold a source tree and the
// build's link lines to it.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::layering {

struct AreaMap {
  // Area folder -> the areas its row lists; "*" stands for every area.
  std::map<std::string, std::vector<std::string>> rows;
};

// Rows "folder: dep dep ..."; '#' starts a comment. Fails on a malformed
// line, a repeated row, or a dependency that has no row of its own.
std::expected<AreaMap, std::string> parse_area_map(std::string_view text);

// The map in the "## Areas" section of the house map (ARCHITECTURE.md): each
// table row whose first cell is a `folder` is a row; the names in backticks in
// its last cell are its dependencies, "every area" stands for "*". Fails when
// the section or its table is missing, and as parse_area_map does.
std::expected<AreaMap, std::string> area_map_from_architecture(std::string_view markdown);

// The area a repository path belongs to: the longest row that is the path or
// a folder above it ("assets/builtin/x.h" -> "assets").
std::optional<std::string> area_of(const AreaMap& map, std::string_view path);

// Every area `area` may use: its rows followed through, plus support and core
// for every area other than those two.
std::set<std::string> reach_of(const AreaMap& map, const std::string& area);

// Every #include "..." under the map's top folders (support, core, assets,
// client) that names an area outside the including file's reach, or a file
// or include in no area. Tests, benchmarks and fuzz targets sit above every
// area and may include any of them, so they are not scanned.
std::vector<std::string> check_includes(const AreaMap& map, const std::filesystem::path& root);

// The same rule for the build's link lines: one line per link,
// "<from folder> <to folder> <target> <dependency>" (see
// tavu_write_area_links); links to targets outside the areas are skipped.
std::vector<std::string> check_links(const AreaMap& map, std::string_view links);

// Windows-specific code outside `platform_folder` (client/platform): a test
// of the Windows or MinGW macros (_WIN32, _WIN64, __MINGW32__, __MINGW64__,
// _MSC_VER) or an include of a Windows system header (windows.h, winsock2.h
// and the like, in any letter case), in the sources under the map's top
// folders. Build files choose a system's implementation by file name.
std::vector<std::string> check_windows_code(const AreaMap& map, const std::filesystem::path& root,
                                            std::string_view platform_folder);

}  // namespace tavu::layering
