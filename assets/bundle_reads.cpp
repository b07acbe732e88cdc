#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "assets/bundle_source.h"
#include "support/fs.h"

namespace tavu::assets {
namespace {

// The largest bundle file a read accepts (the largest built-in file is about
// 1.2 MB): a file in a bundle directory is outside input, and its size must
// not decide an allocation unchecked.
constexpr std::size_t kMaxBundleFileBytes = std::size_t{256} << 20;

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  auto text = support::read_capped_file(path, kMaxBundleFileBytes);
  if (!text) return std::unexpected(support::describe_read_file_error(text.error()));
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  const std::string& native = path.native();
  return native.find('\0') == std::string::npos && ::stat(native.c_str(), &st) == 0;
}

// Bytes that may follow a lead byte as its first continuation.
bool valid_second_byte(std::uint8_t lead, std::uint8_t b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

std::optional<std::string> utf8_error_text(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                                             : 0;
    if (width == 0) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", 1, i);
    // The bad sequence is as long as its valid prefix (at least one byte); a
    // valid prefix cut off by the end of the text is incomplete.
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const std::uint8_t b = bytes[i + k];
      const bool ok = k == 1 ? valid_second_byte(lead, b) : (b >= 0x80 && b <= 0xBF);
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += width;
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> read_bundle_asset_bytes(const AssetBundleSource& source,
                                                                            std::string_view path) {
  auto normalized = normalize_bundle_path(path);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  if (source.embedded_files) {
    for (const EmbeddedBundleFile& file : *source.embedded_files)
      if (file.path.size() == normalized->size() && file.path == *normalized)
        return std::vector<std::uint8_t>(file.content.begin(), file.content.end());
    return std::unexpected(std::string("embedded file is missing"));
  }
  return read_whole_file(source.root / std::filesystem::path(*normalized));
}

std::expected<std::string, std::string> read_bundle_asset_text(const AssetBundleSource& source,
                                                               std::string_view path) {
  auto bytes = read_bundle_asset_bytes(source, path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto bad = utf8_error_text(*bytes)) return std::unexpected(std::move(*bad));
  return std::string(bytes->begin(), bytes->end());
}

bool bundle_asset_exists(const AssetBundleSource& source, std::string_view path) {
  return read_bundle_asset_bytes(source, path).has_value();
}

std::string AssetBundleSourceError::display() const {
  switch (kind) {
    case Kind::BundleRootMissing: return fmt::format("asset bundle root does not exist: {}", path.string());
    case Kind::ManifestMissing: return fmt::format("asset bundle manifest does not exist: {}", path.string());
  }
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
  if (source.embedded_files) {
    if (!bundle_asset_exists(source, "manifest.json"))
      return std::unexpected(AssetBundleSourceError{Kind::ManifestMissing, bundle_manifest_path(source)});
    return {};
  }
  // A plain file counts as an existing root; nothing checks for a directory.
  if (!path_exists(source.root)) return std::unexpected(AssetBundleSourceError{Kind::BundleRootMissing, source.root});
  const std::filesystem::path manifest = bundle_manifest_path(source);
  if (!path_exists(manifest)) return std::unexpected(AssetBundleSourceError{Kind::ManifestMissing, manifest});
  return {};
}

std::expected<AssetBundleManifest, AssetManifestError> load_bundle_manifest(const AssetBundleSource& source) {
  using Kind = AssetManifestError::Kind;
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
