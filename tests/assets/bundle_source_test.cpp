/*
 * Checks how bundle paths are normalised and how files are read from the two kinds of source, an
 * embedded table and a folder on disk. Both kinds take the same path spellings and report failures
 * as texts, which are compared word for word. Later tests climb from single reads to the check
 * that a source has a root and a manifest, and then to loading that manifest, where the error kind
 * tells which stage failed. Folder cases write into a TempBundle, embedded ones use small tables
 * built from literals.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "bundle_fixture.h"

namespace tavu::assets {
namespace {

using testing::TempBundle;

// Display paths join the built-in bundle's name and a bundle path by the
// platform's path rules, as they join a directory and a file.
std::string embedded_display(std::string_view path) {
  return (std::filesystem::path("<embedded-release-bundle>") / std::filesystem::path(path)).string();
}

// A view and not a copy: the characters must outlive the table entry that refers to them, as
// string literals do.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(BundlePaths, NormalisationTable) {
  // The middle member has two uses, the normalised path when ok is true and the error text
  // otherwise.
  struct Case {
    const char* path;
    const char* normalized;  // or the message
    bool ok;
  };
  // Both slashes separate; empty and "." parts are dropped and ".." removes the part before it, so
  // a/../b goes from a to nothing to b. A ".." with nothing left to remove fails at once, even if
  // later parts would lead back inside. Only one letter followed by a colon at the very start
  // counts as a drive, so 1:x and a/b:c are ordinary names. A path that cancels itself out, like
  // a/.., is refused as empty.
  const Case cases[] = {
      {"./assets\\world//canonical_world.json", "assets/world/canonical_world.json", true},
      {"assets\\world\\canonical_world.json", "assets/world/canonical_world.json", true},
      {"a/../b", "b", true},
      {"a/./b/.", "a/b", true},
      {"a/", "a", true},
      {"a\\\\", "a", true},
      {"Manifest.JSON", "Manifest.JSON", true},
      {"1:x", "1:x", true},
      {"a/b:c", "a/b:c", true},
      {"a/../../b", "path escapes bundle root", false},
      {"../manifest.json", "path escapes bundle root", false},
      {"..", "path escapes bundle root", false},
      {"", "path must not be empty", false},
      {".", "path must not be empty", false},
      {"a/..", "path must not be empty", false},
      {"./\\.//", "path must not be empty", false},
      {"/manifest.json", "absolute paths are not allowed", false},
      {"\\manifest.json", "absolute paths are not allowed", false},
      {"\\\\server\\share\\x", "absolute paths are not allowed", false},
      {"//?/C:/x", "absolute paths are not allowed", false},
      {"C:", "absolute paths are not allowed", false},
      {"c:x", "absolute paths are not allowed", false},
      {"C:\\x", "absolute paths are not allowed", false},
      {"z:/x", "absolute paths are not allowed", false},
  };
  for (const Case& c : cases) {
    auto r = normalize_bundle_path(c.path);
    // Fatal, because the next line takes the value or the error according to c.ok and may do so
    // only when the result agrees.
    ASSERT_EQ(r.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? *r : r.error(), c.normalized) << c.path;
  }
}

constexpr std::string_view kManifestBytes = "{}";
constexpr std::string_view kWorldBytes = "world";
// Entries stand in ascending order of path, which embedded_table_is_well_formed demands; a new one
// has to go in its sorted place.
const EmbeddedBundleFile kTable[] = {
    {"assets/world/canonical_world.json", bytes_of(kWorldBytes)},
    {"manifest.json", bytes_of(kManifestBytes)},
};

TEST(BundleReads, EmbeddedTableLookup) {
  ASSERT_TRUE(embedded_table_is_well_formed(kTable));
  const AssetBundleSource s = embedded_bundle_source(kTable);
  EXPECT_EQ(s.root, std::filesystem::path("<embedded-release-bundle>"));
  EXPECT_EQ(s.kind, BundleSourceKind::EmbeddedRelease);
  // Four spellings that normalise to the same key, the last one with a trailing slash.
  for (const char* p : {"manifest.json", "./manifest.json", ".\\manifest.json", "manifest.json/"}) {
    auto r = read_bundle_asset_bytes(s, p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(text_of(*r), "{}");
  }
  EXPECT_EQ(text_of(*read_bundle_asset_bytes(s, "assets\\world\\canonical_world.json")), "world");
  // The key must match whole and in the same case: neither a shorter prefix nor a folder name is
  // found. Errors from normalisation come through unchanged.
  const std::pair<const char*, const char*> failures[] = {
      {"Manifest.json", "embedded file is missing"},        {"manifest.jso", "embedded file is missing"},
      {"assets/world", "embedded file is missing"},         {"../manifest.json", "path escapes bundle root"},
      {"/manifest.json", "absolute paths are not allowed"},
  };
  for (const auto& [path, message] : failures) {
    EXPECT_EQ(read_bundle_asset_bytes(s, path).error(), message) << path;
    EXPECT_EQ(read_bundle_asset_text(s, path).error(), message) << path;
    // The existence query has no error to give, so a path that is refused simply counts as absent.
    EXPECT_FALSE(bundle_asset_exists(s, path)) << path;
  }
  EXPECT_TRUE(bundle_asset_exists(s, "manifest.json"));
  EXPECT_EQ(bundle_manifest_path(s).string(), embedded_display("manifest.json"));
  // Joining does not normalise: the backslashes and the ".." stay as they were given.
  EXPECT_EQ(bundle_join_path(s, "a\\..\\b").string(), embedded_display("a\\..\\b"));
}

TEST(BundleReads, BuiltInSource) {
  const AssetBundleSource s = embedded_release_bundle_source();
  EXPECT_EQ(s.root.string(), "<embedded-release-bundle>");
  EXPECT_EQ(s.kind, BundleSourceKind::EmbeddedRelease);
  ASSERT_TRUE(s.embedded_files.has_value());
  EXPECT_TRUE(embedded_table_is_well_formed(*s.embedded_files));
}

TEST(BundleReads, TableOrderCheck) {
  // The order is strict, so a repeated path fails just as a descending one does.
  const EmbeddedBundleFile unsorted[] = {{"b", {}}, {"a", {}}};
  const EmbeddedBundleFile repeated[] = {{"a", {}}, {"a", {}}};
  // Paths have to compare as unsigned bytes. 0xC3 is 195 and follows 'a' at 97; as a signed char
  // it would be -61 and come before 'Z'.
  const EmbeddedBundleFile high_bytes[] = {{"Z", {}}, {"a", {}}, {"\xC3\xA9", {}}};
  EXPECT_FALSE(embedded_table_is_well_formed(unsorted));
  EXPECT_FALSE(embedded_table_is_well_formed(repeated));
  EXPECT_TRUE(embedded_table_is_well_formed(high_bytes));
  EXPECT_TRUE(embedded_table_is_well_formed({}));
}

TEST(BundleReads, Utf8CheckTexts) {
  // The index is where the bad sequence begins, and the byte count is how much of it was still
  // valid, at least 1: in "ok" E2 82 28 the first two bytes fit and 28 does not, so 2 bytes from
  // index 2. "Incomplete" is kept for text that ends inside a sequence good so far. Surrogates (ED
  // A0), overlong forms (C0) and values above U+10FFFF (F4 90) already fail at their first byte.
  const std::pair<std::string_view, const char*> cases[] = {
      {"plain", ""},
      {"\xEF\xBB\xBF{}", ""},  // a byte-order mark stays
      {"a\xF0\x9F\x98\x80z", ""},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"x\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 1"},
      {"\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xF0\x9F\x98\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC3\xA9\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& [bytes, message] : cases) {
    const EmbeddedBundleFile table[] = {{"t.txt", bytes_of(bytes)}};
    auto text = read_bundle_asset_text(embedded_bundle_source(table), "t.txt");
    // An empty message marks a valid text, which must come back byte for byte.
    if (*message == '\0') {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, bytes);
    } else {
      ASSERT_FALSE(text) << message;
      EXPECT_EQ(text.error(), message);
    }
  }
}

TEST(BundleReads, DirectoryReadsAndOsErrors) {
  TempBundle b;
  // The length is given because the data begins with a NUL, at which a plain C string would end.
  b.write("assets/a.bin", std::string_view("\x00\x01\xFF", 3));
  const AssetBundleSource s = b.source();
  // Folder reads normalise the path too, so backslashes and "." work on every platform.
  auto bytes = read_bundle_asset_bytes(s, "assets\\.\\a.bin");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0xFF}));
  EXPECT_EQ(read_bundle_asset_bytes(s, "assets/missing.bin").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_bundle_asset_bytes(s, "assets").error(), "Is a directory (os error 21)");
  // Only files count as existing assets; the folder that holds one does not.
  EXPECT_FALSE(bundle_asset_exists(s, "assets"));
  EXPECT_TRUE(bundle_asset_exists(s, "assets/a.bin"));
  // A path through a file: the system's own word for it.
#ifdef _WIN32
  EXPECT_EQ(read_bundle_asset_bytes(s, "assets/a.bin/x").error(), "No such file or directory (os error 2)");
#else
  EXPECT_EQ(read_bundle_asset_bytes(s, "assets/a.bin/x").error(), "Not a directory (os error 20)");
#endif
  // A NUL byte cannot shorten the path to another file.
  EXPECT_EQ(read_bundle_asset_bytes(s, std::string_view("assets/a.bin\0.x", 15)).error(),
            "Invalid argument (os error 22)");
  // 00 and 01 are valid one-byte characters, so the first fault is the FF at index 2.
  EXPECT_EQ(read_bundle_asset_text(s, "assets/a.bin").error(), "invalid utf-8 sequence of 1 bytes from index 2");
  // Nothing exists at x/y; joining only builds the path.
  EXPECT_EQ(bundle_join_path(s, "x/y"), b.root() / "x/y");
}

TEST(BundleSourceCheck, Texts) {
  TempBundle b;
  const AssetBundleSource s = b.source();
  // The folder exists but is still empty, so the root passes and the manifest is what is missing.
  auto no_manifest = check_bundle_source(s);
  ASSERT_FALSE(no_manifest);
  EXPECT_EQ(no_manifest.error().display(),
            "asset bundle manifest does not exist: " + (b.root() / "manifest.json").string());
  b.write("manifest.json", "{}");
  // Presence is enough for this check. The same "{}" fails later, when load_bundle_manifest parses
  // it.
  EXPECT_TRUE(check_bundle_source(s));
  // The root itself missing: the root message comes first.
  const AssetBundleSource missing = directory_bundle_source(b.root() / "nope", BundleSourceKind::Environment);
  EXPECT_EQ(check_bundle_source(missing).error(),
            (AssetBundleSourceError{AssetBundleSourceError::Kind::BundleRootMissing, b.root() / "nope"}));
  EXPECT_EQ(check_bundle_source(missing).error().display(),
            "asset bundle root does not exist: " + (b.root() / "nope").string());
  // An empty path is not taken for the current directory; it is a missing root, and the message
  // ends right after the colon.
  const AssetBundleSource empty = directory_bundle_source("", BundleSourceKind::Environment);
  EXPECT_EQ(check_bundle_source(empty).error().display(), "asset bundle root does not exist: ");
  // A plain file counts as an existing root.
  const AssetBundleSource file_root =
      directory_bundle_source(b.root() / "manifest.json", BundleSourceKind::CommandLine);
  EXPECT_EQ(check_bundle_source(file_root).error().kind, AssetBundleSourceError::Kind::ManifestMissing);
  // Built-in bundles are checked in their table.
  EXPECT_TRUE(check_bundle_source(embedded_bundle_source(kTable)));
  // A well-formed table that lacks the manifest entry gives the same message as a folder without
  // the file.
  const EmbeddedBundleFile no_manifest_table[] = {{"a", {}}};
  EXPECT_EQ(check_bundle_source(embedded_bundle_source(no_manifest_table)).error().display(),
            "asset bundle manifest does not exist: " + embedded_display("manifest.json"));
}

TEST(BundleSourceCheck, DefaultRoot) {
  // Stands in for the environment: the returned function answers for one variable name and gives
  // nothing for others, so a query under a different name would fall back to the default and fail
  // the cases that set a value.
  const auto lookup = [](std::optional<std::string> value) {
    return [value](std::string_view name) -> std::optional<std::string> {
      return name == "TAVU_ASSET_BUNDLE_ROOT" ? value : std::nullopt;
    };
  };
  // The default serves when the variable is unset or, as the last value shows, not valid UTF-8. A
  // value that is set but empty is kept, and so are surrounding spaces.
  EXPECT_EQ(default_bundle_source(lookup(std::nullopt)), std::filesystem::path("./bundles/runtime"));
  EXPECT_EQ(default_bundle_source(lookup("")), std::filesystem::path(""));
  EXPECT_EQ(default_bundle_source(lookup(" /opt/b ")), std::filesystem::path(" /opt/b "));
  EXPECT_EQ(default_bundle_source(lookup("\xFF")), std::filesystem::path("./bundles/runtime"));
  EXPECT_EQ(directory_bundle_source("r", BundleSourceKind::Environment).embedded_files, std::nullopt);
}

TEST(BundleManifestLoad, ReadAgainstParse) {
  TempBundle b;
  const AssetBundleSource s = b.source();
  const std::string at = (b.root() / "manifest.json").string();
  auto missing = load_bundle_manifest(s);
  // The stages run in order, source check, read, parse, and each stops the ones after it.
  EXPECT_EQ(missing.error().kind, AssetManifestError::Kind::Source);
  EXPECT_EQ(missing.error().display(), "asset bundle manifest does not exist: " + at);

  // The file is there, so the source check passes, and the bad first byte stops the read before
  // any parsing.
  b.write("manifest.json", "\xFF{}");
  auto not_utf8 = load_bundle_manifest(s);
  EXPECT_EQ(not_utf8.error().kind, AssetManifestError::Kind::Read);
  EXPECT_EQ(not_utf8.error().display(),
            "failed to read asset bundle manifest at " + at + ": invalid utf-8 sequence of 1 bytes from index 0");

  // A folder now takes the file's name. It satisfies the source check, which asks only whether the
  // path exists, and the failure moves on to the read.
  b.remove("manifest.json");
  std::filesystem::create_directory(b.root() / "manifest.json");
  EXPECT_EQ(load_bundle_manifest(s).error().display(),
            "failed to read asset bundle manifest at " + at + ": Is a directory (os error 21)");
  // The folder has to go before write() can create a file of that name again.
  std::filesystem::remove(b.root() / "manifest.json");

  b.write("manifest.json", "{}");
  auto bad = load_bundle_manifest(s);
  EXPECT_EQ(bad.error().kind, AssetManifestError::Kind::Parse);
  EXPECT_EQ(bad.error().display(),
            "failed to parse asset bundle manifest at " + at + ": missing field `schema_version` at line 1 column 2");

  b.write("manifest.json", R"({"schema_version":"s","bundle_id":"release_candidate_09","bundle_version":"v9",)"
                           R"("generated_at_utc":"g","asset_root":"assets","assets":[]})");
  auto good = load_bundle_manifest(s);
  ASSERT_TRUE(good) << good.error().display();
  EXPECT_EQ(good->bundle_id, "release_candidate_09");

  // An array is read by position, so the 1 lands on the first field, a string; column 2 is where
  // it stands.
  const EmbeddedBundleFile table[] = {{"manifest.json", bytes_of("[1]")}};
  EXPECT_EQ(load_bundle_manifest(embedded_bundle_source(table)).error().display(),
            "failed to parse asset bundle manifest at " + embedded_display("manifest.json") +
                ": invalid type: integer `1`, expected a string at line 1 column 2");
}

}  // namespace
}  // namespace tavu::assets
