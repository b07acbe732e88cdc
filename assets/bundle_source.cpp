/*
 * Builds the source handles and holds the path rules that the bundle reads depend on. A handle
 * carries either a table or a directory root, and building one touches no file.
 * normalize_bundle_path turns outside path text into the one spelling that the embedded table uses
 * as its key, while the join helpers skip that step.
 */
#include "assets/bundle_source.h"

#include <algorithm>

namespace tavu::assets {

// Looks for a neighbouring pair that does not strictly rise, which catches wrong order and repeats
// alike: "a", "b", "b" fails on the second pair. Tables with no entry or one entry pass.
bool embedded_table_is_well_formed(EmbeddedBundleTable table) {
  return std::adjacent_find(table.begin(), table.end(), [](const EmbeddedBundleFile& a, const EmbeddedBundleFile& b) {
           return !(a.path < b.path);  // string_view compares bytes as unsigned char
         }) == table.end();
}

AssetBundleSource embedded_release_bundle_source() { return embedded_bundle_source(embedded_release_bundle_files()); }

// The handle stores a view, so the table has to outlive it and its copies.
AssetBundleSource embedded_bundle_source(EmbeddedBundleTable table) {
  return AssetBundleSource{std::filesystem::path(kEmbeddedBundleRoot), table, BundleSourceKind::EmbeddedRelease};
}

AssetBundleSource directory_bundle_source(std::filesystem::path root, BundleSourceKind kind) {
  return AssetBundleSource{std::move(root), std::nullopt, kind};
}

std::filesystem::path default_bundle_source(const support::EnvLookup& env) {
  if (auto root = support::env_text(env, "TAVU_ASSET_BUNDLE_ROOT")) return std::filesystem::path(*root);
  return std::filesystem::path("./bundles/runtime");
}

std::expected<std::string, std::string> normalize_bundle_path(std::string_view path) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  const auto is_ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A root, a network share or device prefix, or a drive ("C:", also "C:name").
  if ((!path.empty() && is_separator(path[0])) || (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':'))
    return std::unexpected(std::string("absolute paths are not allowed"));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `<=` gives the end of the text one last turn: "a/" yields "a" and then an empty part, which is
  // dropped. When `end` reaches the size, `start` becomes size + 1 and the loop stops.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    // Checked at every step: "a/../b" gives "b", but "a/../../b" fails at the second "..", when no
    // part is left.
    if (part == "..") {
      if (parts.empty()) return std::unexpected(std::string("path escapes bundle root"));
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Also met by "." and "a/..", which name the root itself.
  if (parts.empty()) return std::unexpected(std::string("path must not be empty"));
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

std::filesystem::path bundle_join_path(const AssetBundleSource& source, std::string_view path) {
  return source.root / std::filesystem::path(path);
}

std::filesystem::path bundle_manifest_path(const AssetBundleSource& source) {
  return bundle_join_path(source, "manifest.json");
}

}  // namespace tavu::assets
