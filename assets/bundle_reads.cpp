/*
 * Reads bundle files from the embedded table or from a directory and loads the manifest on top of
 * those reads. Each read normalises its path first, then the presence of `embedded_files` picks a
 * table scan or a size-capped disk read; text reads add a UTF-8 check over the same bytes. The
 * manifest load runs source check, text read and parse in that order and stops at the first
 * failure, keeping the stage in the error's kind. Failures come back as values that display()
 * turns into messages.
 */
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "assets/bundle_source.h"
#include "support/fs.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::assets {
namespace {

// The largest bundle file a read accepts (the largest built-in file is about
// 1.2 MB): a file in a bundle directory is outside input, and its size must
// not decide an allocation unchecked.
constexpr std::size_t kMaxBundleFileBytes = std::size_t{256} << 20;

// Copies the text into a byte vector, so a large file is held twice for a moment. The error names
// no path; callers that need one add it.
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  auto text = support::read_capped_file(path, kMaxBundleFileBytes);
  if (!text) return std::unexpected(text.error().display());
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

// Follows links, as the reads do. A name holding a NUL names nothing: the
// system would look up a shorter name.
bool path_exists(const std::filesystem::path& path) {
  // With an error_code, exists() does not throw; a look-up that fails for another reason, such as
  // a denied folder, counts as absent.
  std::error_code ec;
  return path.native().find(std::filesystem::path::value_type{}) == std::filesystem::path::string_type::npos &&
         std::filesystem::exists(path, ec);
}

}  // namespace

// A fault at the very end of the buffer means the text was cut off inside a character. Otherwise
// the length is that of the valid prefix: start 4 and offending 6 give 2 bytes from index 4, while
// start 4 and offending 4 give max(1, 0) = 1 byte.
std::optional<std::string> utf8_error_text(std::span<const std::uint8_t> bytes) {
  const auto fault =
      support::find_utf8_fault(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!fault) return std::nullopt;
  if (fault->offending == bytes.size())
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault->start);
  // The bad sequence is as long as its valid prefix, at least one byte.
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}",
                     std::max<std::size_t>(1, fault->offending - fault->start), fault->start);
}

std::expected<std::vector<std::uint8_t>, std::string> read_bundle_asset_bytes(const AssetBundleSource& source,
                                                                              std::string_view path) {
  // Done before the source is chosen, so both kinds refuse the same paths, and "a/../b" finds the
  // table entry "b".
  auto normalized = normalize_bundle_path(path);
  if (!normalized) return support::forward_error(normalized);
  if (source.embedded_files) {
    // A plain scan that does not rely on the table's order. The caller gets a copy, never a view
    // into the table.
    for (const EmbeddedBundleFile& file : *source.embedded_files)
      if (file.path.size() == normalized->size() && file.path == *normalized)
        return std::vector<std::uint8_t>(file.content.begin(), file.content.end());
    return std::unexpected(std::string("embedded file is missing"));
  }
  // Joining an absolute path would replace the root, which is one reason normalisation has to come
  // first.
  return read_whole_file(source.root / std::filesystem::path(*normalized));
}

std::expected<std::string, std::string> read_bundle_asset_text(const AssetBundleSource& source, std::string_view path) {
  auto bytes = read_bundle_asset_bytes(source, path);
  if (!bytes) return support::forward_error(bytes);
  if (auto bad = utf8_error_text(*bytes)) return std::unexpected(std::move(*bad));
  return std::string(bytes->begin(), bytes->end());
}

bool bundle_asset_exists(const AssetBundleSource& source, std::string_view path) {
  // Costs a full read, and a file that cannot be read or is above the size cap counts as absent.
  return read_bundle_asset_bytes(source, path).has_value();
}

std::string AssetBundleSourceError::display() const {
  switch (kind) {
    case Kind::BundleRootMissing: return fmt::format("asset bundle root does not exist: {}", path.string());
    case Kind::ManifestMissing: return fmt::format("asset bundle manifest does not exist: {}", path.string());
  }
  // Reached only by a value outside the enum; no default case, so compilers can warn when a new
  // kind is not handled.
  return {};
}

std::string AssetManifestError::display() const {
  switch (kind) {
    case Kind::Source: return source.display();
    case Kind::Read:
      return fmt::format("failed to read asset bundle manifest at {}: {}", manifest_path.string(), message);
    case Kind::Parse:
      return fmt::format("failed to parse asset bundle manifest at {}: {}", manifest_path.string(), message);
  }
  return {};
}

std::expected<void, AssetBundleSourceError> check_bundle_source(const AssetBundleSource& source) {
  using Kind = AssetBundleSourceError::Kind;
  // A built-in root is only a display name that is not on disk, so BundleRootMissing is not used
  // in this branch.
  if (source.embedded_files) {
    if (!bundle_asset_exists(source, "manifest.json"))
      return std::unexpected(AssetBundleSourceError{Kind::ManifestMissing, bundle_manifest_path(source)});
    return {};
  }
  // A plain file counts as an existing root; nothing checks for a directory.
  if (!path_exists(source.root)) return std::unexpected(AssetBundleSourceError{Kind::BundleRootMissing, source.root});
  // Tests existence only. A manifest that exists but cannot be read passes here and fails in the
  // read that follows.
  const std::filesystem::path manifest = bundle_manifest_path(source);
  if (!path_exists(manifest)) return std::unexpected(AssetBundleSourceError{Kind::ManifestMissing, manifest});
  return {};
}

std::expected<AssetBundleManifest, AssetManifestError> load_bundle_manifest(const AssetBundleSource& source) {
  using Kind = AssetManifestError::Kind;
  // The error is filled by position (kind, source, manifest_path, message), so reordering the
  // struct's members breaks these lines.
  if (auto checked = check_bundle_source(source); !checked)
    return std::unexpected(AssetManifestError{Kind::Source, std::move(checked.error()), {}, {}});
  const std::filesystem::path manifest_path = bundle_manifest_path(source);
  auto text = read_bundle_asset_text(source, "manifest.json");
  if (!text) return std::unexpected(AssetManifestError{Kind::Read, {}, manifest_path, std::move(text.error())});
  auto manifest = parse_bundle_manifest(*text);
  if (!manifest) return std::unexpected(AssetManifestError{Kind::Parse, {}, manifest_path, manifest.error().display()});
  return std::move(*manifest);
}

}  // namespace tavu::assets
