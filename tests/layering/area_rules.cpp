/*
 * Reads the map of areas and holds source files and link lines to it. area_map_from_architecture
 * turns the markdown table into plain rows, and parse_area_map checks those and builds the
 * AreaMap. The scans then place a path in its area with area_of and ask reach_of what that area
 * may use. Malformed maps come back as an error, while the scans collect their faults as text
 * lines, so an empty list means that the tree or the links keep the rules.
 */
#include "tests/layering/area_rules.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace tavu::layering {
namespace {

// Splits at runs of white space, so a blank text gives an empty list and no word is ever empty.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A path without a slash is its own top folder, because find then gives npos and substr takes
// everything: "core" stays "core", "client/state" gives "client".
std::string top_folder(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

// The top folders the rows live in: the folders that are scanned, and the
// include prefixes that must name an area.
std::set<std::string> top_folders(const AreaMap& map) {
  std::set<std::string> tops;
  for (const auto& [area, deps] : map.rows) tops.insert(top_folder(area));
  return tops;
}

bool is_source(const std::filesystem::path& p) {
  static const std::set<std::string> kExtensions = {".h", ".hpp", ".cpp", ".cc", ".inc"};
  return kExtensions.contains(p.extension().string());
}

// The source files under the map's top folders, sorted.
std::vector<std::filesystem::path> source_files(const AreaMap& map, const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const std::string& top : top_folders(map)) {
    // A top folder that is missing on disk is skipped, since the iterator would throw on it.
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    }
  }
  // Directories are walked in no fixed order; sorting keeps the order of the faults the same on
  // each run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::expected<AreaMap, std::string> parse_area_map(std::string_view text) {
  AreaMap map;
  std::istringstream in{std::string(text)};
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    // Comments are cut first, so a line with nothing else counts as blank. Such lines are skipped
    // but still counted, which keeps the line numbers in errors true to the text.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    if (words_of(line).empty()) continue;
    const auto colon = line.find(':');
    const std::vector<std::string> head = words_of(std::string_view(line).substr(0, colon));
    // This must come before the dependencies are read: without a colon, colon is npos and colon +
    // 1 would wrap to 0. Requiring one word in front of the colon also refuses "a b: c" and ": c".
    if (colon == std::string::npos || head.size() != 1) {
      return std::unexpected("line " + std::to_string(line_number) + ": expected \"folder: dependencies\"");
    }
    if (map.rows.contains(head[0])) {
      return std::unexpected("line " + std::to_string(line_number) + ": a second row for " + head[0]);
    }
    map.rows[head[0]] = words_of(std::string_view(line).substr(colon + 1));
  }
  // Checked only after every row is known, so a row may name an area that is listed further down.
  for (const auto& [area, deps] : map.rows) {
    for (const std::string& dep : deps) {
      if (dep != "*" && !map.rows.contains(dep)) return std::unexpected(area + " lists " + dep + ", which has no row");
    }
  }
  return map;
}

// Rewrites the table as text for parse_area_map, so that repeated rows and unknown dependencies
// are refused in one place. A line number in such an error counts the rewritten rows, not the
// lines of the markdown.
std::expected<AreaMap, std::string> area_map_from_architecture(std::string_view markdown) {
  std::istringstream in{std::string(markdown)};
  bool in_section = false;
  bool seen_section = false;
  std::string rows;  // in parse_area_map's form
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      // Any other "## " heading ends the section. A "### " heading does not match the prefix and
      // leaves it open.
      in_section = line == "## Areas";
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section || !line.starts_with("| `")) continue;
    const auto first_end = line.find('|', 1);
    // Starts the search in front of a closing pipe, so that it finds the pipe that opens the last
    // cell. The subtraction cannot wrap, since the line begins with three known characters.
    const auto last_start = line.find_last_of('|', line.size() - (line.ends_with('|') ? 2 : 1));
    // When both searches find the same pipe, the row has no cell between its first and last one,
    // and it is skipped.
    if (first_end == std::string::npos || last_start == std::string::npos || last_start <= first_end) continue;
    const std::string head = line.substr(1, first_end - 1);
    const std::string last = line.substr(last_start + 1);
    const auto open = head.find('`');
    const auto close = head.find('`', open + 1);
    if (close == std::string::npos) continue;
    // "| `client/state` | `tavu_state` | state | `client/protocol` `core` |" becomes
    // "client/state: client/protocol core". The middle cells are never read.
    rows += head.substr(open + 1, close - open - 1) + ":";
    if (last.find("every area") != std::string::npos) rows += " *";
    // Takes the backticks in pairs; one left without a partner ends the loop.
    for (std::size_t at = last.find('`'); at != std::string::npos;) {
      const auto end = last.find('`', at + 1);
      if (end == std::string::npos) break;
      rows += " " + last.substr(at + 1, end - at - 1);
      at = last.find('`', end + 1);
    }
    rows += "\n";
  }
  if (!seen_section) return std::unexpected(std::string("no \"## Areas\" section"));
  if (rows.empty()) return std::unexpected(std::string("the \"## Areas\" section has no table of areas"));
  return parse_area_map(rows);
}

// The slash test keeps "client/statement.h" out of "client/state". Of several matching rows the
// longest wins, so "client/view3d/lo/a.h" belongs to "client/view3d/lo" and not to
// "client/view3d". No match gives nullopt.
std::optional<std::string> area_of(const AreaMap& map, std::string_view path) {
  std::optional<std::string> best;
  for (const auto& [area, deps] : map.rows) {
    const bool inside =
        path == area || (path.starts_with(area) && path.size() > area.size() && path[area.size()] == '/');
    if (inside && (!best || area.size() > best->size())) best = area;
  }
  return best;
}

// Follows the rows with a work list. An area is queued only when it is first reached, so rows that
// refer to each other in a circle still end. The starting area is in the result only if some row
// leads back to it.
std::set<std::string> reach_of(const AreaMap& map, const std::string& area) {
  std::set<std::string> reached;
  std::vector<std::string> todo = {area};
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    const auto row = map.rows.find(next);
    if (row == map.rows.end()) continue;
    for (const std::string& dep : row->second) {
      if (dep == "*") {
        // Everything is reached at once, so none of these areas needs to be queued.
        for (const auto& [any, unused] : map.rows) reached.insert(any);
      } else if (reached.insert(dep).second) {
        todo.push_back(dep);
      }
    }
  }
  if (area != "support" && area != "core") reached.insert({"support", "core"});
  return reached;
}

std::vector<std::string> check_includes(const AreaMap& map, const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  // Matches only the quoted form, with optional blanks around the '#'. Includes in angle brackets
  // are ignored.
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::set<std::string> tops = top_folders(map);
  std::vector<std::string> faults;
  for (const fs::path& file : source_files(map, root)) {
    const std::string rel = file.lexically_relative(root).generic_string();
    const std::optional<std::string> area = area_of(map, rel);
    if (!area) {
      faults.push_back(rel + ": in no area of the map");
      continue;
    }
    // The reach need not hold the file's own area, which is why the comparison below lets an equal
    // area through first.
    const std::set<std::string> reach = reach_of(map, *area);
    std::ifstream in(file);
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      // The text between the quotes is taken as a path from the root, not from the including
      // file's folder.
      const std::string included = m[1].str();
      // "gtest/gtest.h" is passed over because no row lives under gtest, while
      // "client/nowhere/n.h" goes on and is reported as being in no area.
      if (!tops.contains(top_folder(included))) continue;  // a library's or generated header
      const std::string where = rel + ":" + std::to_string(line_number) + ": ";
      const std::optional<std::string> target = area_of(map, included);
      if (!target) {
        faults.push_back(where + "includes " + included + ", which is in no area of the map");
      } else if (*target != *area && !reach.contains(*target)) {
        faults.push_back(where + *area + " includes " + included + " of " + *target + ", which its row does not reach");
      }
    }
  }
  return faults;
}

std::vector<std::string> check_windows_code(const AreaMap& map, const std::filesystem::path& root,
                                            std::string_view platform_folder) {
  namespace fs = std::filesystem;
  // An underscore counts as part of a word, so _WIN32_WINNT and MY_WIN32_THING do not match. Lines
  // are searched as they stand, comments included.
  static const std::regex kMacro(R"re(\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER)\b)re");
  static const std::regex kHeader(
      R"re(^\s*#\s*include\s*[<"](windows|winsock2?|ws2tcpip|ws2def|mswsock|wincred|wincrypt|bcrypt|shlobj|)re"
      R"re(shellapi|knownfolders|winreg|winbase|processthreadsapi|synchapi|iphlpapi|winternl|ntstatus)\.h[>"])re",
      std::regex::icase);
  // The slash at the end keeps a folder whose name merely begins like the platform folder from
  // being let through.
  const std::string allowed = std::string(platform_folder) + "/";
  std::vector<std::string> faults;
  for (const fs::path& file : source_files(map, root)) {
    const std::string rel = file.lexically_relative(root).generic_string();
    if (rel.starts_with(allowed)) continue;
    std::ifstream in(file);
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      std::smatch m;
      // A line yields at most one fault: the first macro on it, or else its header.
      if (std::regex_search(line, m, kMacro)) {
        faults.push_back(rel + ":" + std::to_string(line_number) + ": " + m[1].str() + " outside " +
                         std::string(platform_folder));
      } else if (std::regex_search(line, m, kHeader)) {
        faults.push_back(rel + ":" + std::to_string(line_number) + ": " + m[1].str() + ".h outside " +
                         std::string(platform_folder));
      }
    }
  }
  return faults;
}

std::vector<std::string> check_links(const AreaMap& map, std::string_view links) {
  std::vector<std::string> faults;
  std::istringstream in{std::string(links)};
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (w.size() != 4) {
      faults.push_back("malformed link line: " + line);
      continue;
    }
    const std::optional<std::string> from = area_of(map, w[0]);
    const std::optional<std::string> to = area_of(map, w[1]);
    // The target is checked before the source, so a link to something outside the areas is no
    // fault even when its own folder has no row.
    if (!to) continue;  // a target outside the areas (a third-party wrapper)
    if (!from) {
      faults.push_back(w[2] + " (" + w[0] + ") is in no area of the map");
    } else if (*from != *to && !reach_of(map, *from).contains(*to)) {
      faults.push_back(w[2] + " of " + *from + " links " + w[3] + " of " + *to + ", which its row does not reach");
    }
  }
  return faults;
}

}  // namespace tavu::layering
