// Content bundle sources and file access: where the bundle comes from (the
// built-in file table or a directory), the bundle path rules, the reads, the
// source check and the manifest load. Nothing here keeps state or caches:
// every call reads the table or the file system again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_manifest.h"
#include "assets/bundle_source_kind.h"
#include "support/env.h"

namespace tavu::assets {

// One entry of a built-in file table: a bundle-relative path ('/'-separated,
// no leading separator) and the file's bytes, both immutable for the life of
// the program.
struct EmbeddedBundleFile {
  std::string_view path;
  std::span<const std::uint8_t> content;
};

// A built-in file table: entries sorted by the byte order of their paths,
// no two paths equal.
using EmbeddedBundleTable = std::span<const EmbeddedBundleFile>;

// True when the table is sorted by path bytes with no two paths equal.
bool embedded_table_is_well_formed(EmbeddedBundleTable table);

// The program's built-in bundle table.
EmbeddedBundleTable embedded_release_bundle_files();

// The display root of a built-in bundle.
inline constexpr std::string_view kEmbeddedBundleRoot = "<embedded-release-bundle>";

// The handle every bundle read takes. Copied freely; holds no open file.
struct AssetBundleSource {
  std::filesystem::path root;  // the bundle directory, or the built-in display name
  // Present only for a built-in bundle; its presence alone sends reads to the
  // table instead of the file system.
  std::optional<EmbeddedBundleTable> embedded_files;
  BundleSourceKind kind = BundleSourceKind::EmbeddedRelease;  // shown in status lines, never consulted
};

// The built-in bundle.
AssetBundleSource embedded_release_bundle_source();
// A built-in bundle over another table (tests fill their own).
AssetBundleSource embedded_bundle_source(EmbeddedBundleTable table);
// A bundle directory on disk.
AssetBundleSource directory_bundle_source(std::filesystem::path root, BundleSourceKind kind);

// The root of the local default bundle: `TAVU_ASSET_BUNDLE_ROOT` when set to
// valid UTF-8 (unchanged, even when empty), else "./bundles/runtime". Read
// afresh at each call.
std::filesystem::path default_bundle_source(const support::EnvLookup& env = support::process_env());

// ---- paths and reads (every path argument is bundle-relative text)

// '/' and '\' both separate; "." and empty parts are dropped, ".." removes the
// part before it. Fails with "absolute paths are not allowed", "path escapes
// bundle root" or "path must not be empty".
std::expected<std::string, std::string> normalize_bundle_path(std::string_view path);

// The whole file as a new buffer, or the error message: the normalisation
// message, "embedded file is missing", or the system's I/O error text
// ("No such file or directory (os error 2)"), without the path.
std::expected<std::vector<std::uint8_t>, std::string> read_bundle_asset_bytes(const AssetBundleSource& source,
                                                                              std::string_view path);
// The byte read followed by a strict UTF-8 check of the whole buffer.
std::expected<std::string, std::string> read_bundle_asset_text(const AssetBundleSource& source, std::string_view path);
// True when `read_bundle_asset_bytes` succeeds for the path.
bool bundle_asset_exists(const AssetBundleSource& source, std::string_view path);
// The root joined with the path as given, for messages; touches nothing.
std::filesystem::path bundle_join_path(const AssetBundleSource& source, std::string_view path);
// The root joined with "manifest.json".
std::filesystem::path bundle_manifest_path(const AssetBundleSource& source);

// The strict UTF-8 check of a read: nothing for valid text, else
// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::optional<std::string> utf8_error_text(std::span<const std::uint8_t> bytes);

// ---- source check and manifest

struct AssetBundleSourceError {
  enum class Kind : std::uint8_t { BundleRootMissing, ManifestMissing };
  Kind kind = Kind::BundleRootMissing;
  std::filesystem::path path;  // the root, or the manifest path
  std::string display() const;
  bool operator==(const AssetBundleSourceError&) const = default;
};

struct AssetManifestError {
  enum class Kind : std::uint8_t { Source, Read, Parse };
  Kind kind = Kind::Source;
  AssetBundleSourceError source;        // Kind::Source
  std::filesystem::path manifest_path;  // Kind::Read, Kind::Parse
  std::string message;
  std::string display() const;
};

std::expected<void, AssetBundleSourceError> check_bundle_source(const AssetBundleSource& source);

// Checks the source, reads "manifest.json" as text and parses it.
std::expected<AssetBundleManifest, AssetManifestError> load_bundle_manifest(const AssetBundleSource& source);

}  // namespace tavu::assets
