// Reading the release manifest: the whole document and each nested record,
// as tables of documents and the exact text (with its place) they give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/bootstrap/release_manifest.h"
#include "support/json/read.h"
#include "tests/bootstrap/release_fixture.h"

namespace tavu::bootstrap::testing {
namespace {

// Reads `text` as one record of type T and folds the result into a single comparable string. The
// record itself is dropped, so an "ok" row proves acceptance and says nothing of the values read.
template <class T>
std::string outcome(std::string_view text) {
  const auto read = json::read_document<T>(text);
  return read ? std::string("ok") : read.error().display();
}

// Same folding as outcome(), but through read_official_release_manifest, so the tables go through
// the manifest's own entry point.
std::string manifest_outcome(std::string_view text) {
  const auto read = read_official_release_manifest(text);
  return read ? std::string("ok") : read.error().display();
}

// "at line 1 column {}" of the last byte of the first `needle` in `text`.
std::string at_end_of(std::string_view text, std::string_view needle) {
  // find() gives a zero-based offset, so adding the needle's length gives the one-based column of
  // its last byte: a 9-byte needle at offset 1 ends in column 10. The needle must be in the text
  // and its first occurrence must be the wanted one, or the expected column points elsewhere.
  return fmt::format(" at line 1 column {}", text.find(needle) + needle.size());
}

// A row brings its own reader, so one table can mix record types, as NestedRecordTable does with
// bundles, authorities and artifacts.
struct ReadRow {
  std::string name;
  std::function<std::string(std::string_view)> read;
  std::string text;
  std::string want;  // "ok" or the display text
};

// EXPECT_EQ instead of ASSERT_EQ lets the rows after a mismatch still run. Name and text are
// printed because the two messages alone would not tell which row failed.
void run_rows(const std::vector<ReadRow>& rows) {
  for (const auto& row : rows) EXPECT_EQ(row.read(row.text), row.want) << row.name << ": " << row.text;
}

// Tail of the unknown-field message at document level. The order of the names is part of the
// compared text, and it is also the order in which the array form takes its values.
const std::string kManifestKeys =
    "one of `schema_version`, `version`, `channel`, `release_authority`, `commit_sha`, `build_timestamp_utc`, "
    "`compatibility`, `server`, `asset_bundle`, `checksums_url`, `platforms`, `release_notes`, `rollback`";

// Reads the same record once as an object and once as an array, then changes the array's length to
// pin down the errors for too few and too many elements.
TEST(ReleaseManifestRead, ValidDocumentReadsTheRecordInBothForms) {
  const std::string text = valid_manifest_text();
  auto read = read_official_release_manifest(text);
  // The ASSERT has to come before `*read`, because a failed read holds no record to compare.
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(*read, valid_manifest());

  // The thirteen values by position in declaration order.
  const auto m = valid_manifest();
  // Cuts out the release_authority object, from its opening brace at `kind` up to the comma before
  // commit_sha. This needs the two to be neighbours in the valid text.
  const std::string authority =
      text.substr(text.find("{\"kind\""), text.find(",\"commit_sha\"") - text.find("{\"kind\""));
  // Returns the raw JSON value of `key`. The 3 added to the key's length covers two quotes and the
  // colon: `"server":` is 6 + 3 = 9 bytes. The value ends at the comma before `next`, so `next`
  // must follow directly, or the slice takes in the members between them.
  const auto value_of = [&](std::string_view key, std::string_view next) {
    const auto from = text.find(fmt::format("\"{}\":", key)) + key.size() + 3;
    return text.substr(from, text.find(fmt::format(",\"{}\":", next), from) - from);
  };
  // This is a format string, so `{{}}` yields the literal `{}` of rollback, while the single `{}`
  // are filled with slices of the object form. Reusing those slices keeps both forms equal in
  // content.
  const std::string array_form = fmt::format(
      R"(["official_release_manifest_v1","0.3.2","public",{},"{}","2026-12-01T10:00:00Z",{},{},{},{},{},{},{{}}])",
      authority, kCommit, value_of("compatibility", "server"), value_of("server", "asset_bundle"),
      value_of("asset_bundle", "checksums_url"), value_of("checksums_url", "platforms"),
      value_of("platforms", "release_notes"), value_of("release_notes", "rollback"));
  auto from_array = read_official_release_manifest(array_form);
  ASSERT_TRUE(from_array) << from_array.error().display();
  EXPECT_EQ(*from_array, m);
  // Cutting 4 bytes removes `,{}]`, and the added bracket closes the array after 12 values. The
  // new text is size - 3 bytes long, and the error is placed on that closing bracket.
  EXPECT_EQ(manifest_outcome(array_form.substr(0, array_form.size() - 4) + "]"),
            "invalid length 12, expected struct OfficialReleaseManifest with 13 elements" +
                fmt::format(" at line 1 column {}", array_form.size() - 3));
  // The old closing bracket gives way to a comma, which therefore stands in column size. The error
  // is placed one byte later, on the `{` of the fourteenth value; when a bracket stands there
  // instead, it is reported as a trailing comma.
  EXPECT_EQ(manifest_outcome(array_form.substr(0, array_form.size() - 1) + ",{}]"),
            fmt::format("trailing characters at line 1 column {}", array_form.size() + 1));
  EXPECT_EQ(manifest_outcome(array_form.substr(0, array_form.size() - 1) + ",]"),
            fmt::format("trailing comma at line 1 column {}", array_form.size() + 1));
}

// Covers the shape of the document: what may stand before and after it, which keys it must have,
// and where a key error is placed. The variants come from small replacements in the valid text, so
// that one cause at a time is under test.
TEST(ReleaseManifestRead, DocumentShapeTable) {
  const std::string v = valid_manifest_text();
  const auto doc = [](std::string_view t) { return manifest_outcome(t); };
  // The comma goes with the member; otherwise the object would end in a comma and a syntax error
  // would hide the missing field.
  const std::string no_rollback = with(v, R"(,"rollback":{})", "");
  // The opening quote in the pattern matters: it keeps the replacement from hitting the end of
  // `schema_version`, where an underscore comes before the word.
  const std::string extra = with(v, R"("version")", R"("extra":1,"version")");
  const std::string capital = with(v, R"("version")", R"("Version")");
  // Puts a second `version` in front of channel. The error is expected at the end of the second
  // key, so a repeat is refused before its value is read.
  const std::string twice = with(v, R"("channel")", R"("version":"0.3.2","channel")");
  // Without update_gate the compatibility object ends right after minimum_protocol_version. Its
  // closing brace is where the missing field is reported, not the end of the document.
  const std::string no_gate = with(
      v,
      R"(,"update_gate":{"required_before_login":true,"client_below_required_behavior":"force_update","server_below_required_behavior":"reject_join"})",
      "");
  const std::string notes_extra = with(v, R"("summary")", R"("title":"x","summary")");
  // `channel` is a key of the manifest but not of compatibility, so this shows that a nested
  // record checks keys against its own list. The needle for the column starts with the brace so
  // that it cannot match the manifest's own `channel`.
  const std::string compat_extra =
      with(v, R"("required_client_version")", R"("channel":"x","required_client_version")");
  const std::string gate_extra = with(v, R"("required_before_login")", R"("enforced":true,"required_before_login")");
  // Columns count bytes from 1. An empty input has read nothing and reports column 0; in `v + "
  // x"` the blank is byte size + 1 and the x is byte size + 2. White space after the document is
  // accepted, while a byte-order mark before it is refused at its first byte.
  const std::vector<ReadRow> rows = {
      {"empty input", doc, "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", doc, "\xEF\xBB\xBF" + v, "expected value at line 1 column 1"},
      {"empty object", doc, "{}", "missing field `schema_version` at line 1 column 2"},
      {"white space after", doc, v + " \r\n\t", "ok"},
      {"other trailing character", doc, v + " x", fmt::format("trailing characters at line 1 column {}", v.size() + 2)},
      {"cut off", doc, v.substr(0, 20), "EOF while parsing a string at line 1 column 20"},
      {"every key but rollback", doc, no_rollback,
       fmt::format("missing field `rollback` at line 1 column {}", no_rollback.size())},
      {"unknown key", doc, extra, "unknown field `extra`, expected " + kManifestKeys + at_end_of(extra, R"("extra")")},
      {"key in other case", doc, capital,
       "unknown field `Version`, expected " + kManifestKeys + at_end_of(capital, R"("Version")")},
      {"duplicate key", doc, twice, "duplicate field `version`" + at_end_of(twice, R"("0.3.2","version")")},
      {"compatibility without update_gate", doc, no_gate,
       "missing field `update_gate`" + at_end_of(no_gate, R"("minimum_protocol_version":9})")},
      {"unknown key in release_notes", doc, notes_extra,
       "unknown field `title`, expected one of `summary`, `notes_url`, `safe_input_policy`, `entries`" +
           at_end_of(notes_extra, R"("title")")},
      {"unknown key in compatibility", doc, compat_extra,
       "unknown field `channel`, expected one of `required_client_version`, `minimum_client_version`, "
       "`required_protocol_version`, `minimum_protocol_version`, `update_gate`" +
           at_end_of(compat_extra, R"({"channel")")},
      {"unknown key in update_gate", doc, gate_extra,
       "unknown field `enforced`, expected one of `required_before_login`, `client_below_required_behavior`, "
       "`server_below_required_behavior`" +
           at_end_of(gate_extra, R"("enforced")")},
      {"compatibility as text", doc, with(v, R"("compatibility":{)", R"("compatibility":"x","y":{)"),
       "invalid type: string \"x\", expected struct Compatibility" +
           at_end_of(with(v, R"("compatibility":{)", R"("compatibility":"x","y":{)"), R"("compatibility":"x")")},
  };
  run_rows(rows);
}

// Swaps the value of one field at a time to show which JSON types are taken for a u16, a boolean
// and a sequence, and that server and rollback accept values of quite different kinds.
TEST(ReleaseManifestRead, FieldTypeTable) {
  const std::string v = valid_manifest_text();
  // One place in the valid document where a value can be swapped. The rows below point at these
  // objects, so they have to outlive the table.
  struct Field {
    std::string name;
    std::string from;         // the text replaced in the valid document
    std::string to_template;  // "{}" stands for the value
  };
  const Field protocol{"required_protocol_version", R"("required_protocol_version":10)",
                       R"("required_protocol_version":{})"};
  const Field login{"required_before_login", R"("required_before_login":true)", R"("required_before_login":{})"};
  const Field server{"server", R"("server":{"region":"eu"})", R"("server":{})"};
  // The two texts look alike but differ in meaning: in `from` the braces are the empty object
  // found in the document, in the template they are the placeholder.
  const Field rollback{"rollback", R"("rollback":{})", R"("rollback":{})"};
  const Field entries{"entries", R"("entries":["Faster gate"])", R"("entries":{})"};
  const Field platforms{"platforms", R"("platforms":{"macos")", R"("platforms":{},"x":{{"macos")"};
  struct Row {
    const Field* field;
    std::string value;
    std::string want;  // "ok" or the message before " at line"
  };
  // An integer outside 0..65535 is an invalid value, while a number written with a fraction or
  // exponent is an invalid type even when it is whole: 1e1 is shown as 10.0 and refused. Text is
  // not converted to a number or boolean, and null stands neither for false nor for an empty list.
  const std::vector<Row> rows = {
      {&protocol, "65535", "ok"},
      {&protocol, "0", "ok"},
      {&protocol, "65536", "invalid value: integer `65536`, expected u16"},
      {&protocol, "-1", "invalid value: integer `-1`, expected u16"},
      {&protocol, "10.0", "invalid type: floating point `10.0`, expected u16"},
      {&protocol, "1e1", "invalid type: floating point `10.0`, expected u16"},
      {&protocol, R"("10")", "invalid type: string \"10\", expected u16"},
      {&login, "true", "ok"},
      {&login, "false", "ok"},
      {&login, R"("true")", "invalid type: string \"true\", expected a boolean"},
      {&login, "1", "invalid type: integer `1`, expected a boolean"},
      {&login, "null", "invalid type: null, expected a boolean"},
      {&server, "null", "ok"},
      {&server, "-12.5e3", "ok"},
      {&server, R"("up")", "ok"},
      {&server, R"([1,[true,null],{"a":{}}])", "ok"},
      {&rollback, "null", "ok"},
      {&rollback, "7", "ok"},
      {&rollback, R"("none")", "ok"},
      {&rollback, "[]", "ok"},
      {&entries, "[]", "ok"},
      {&entries, R"([1,"two",{"three":[3]}])", "ok"},
      {&entries, R"({"a":1})", "invalid type: map, expected a sequence"},
      {&entries, "null", "invalid type: null, expected a sequence"},
  };
  for (const auto& row : rows) {
    // The template is picked at run time, so fmt::runtime is needed to pass it where fmt expects a
    // format string known at compile time.
    const std::string text = with(v, row.field->from, fmt::format(fmt::runtime(row.field->to_template), row.value));
    const std::string got = manifest_outcome(text);
    if (row.want == "ok") {
      EXPECT_EQ(got, "ok") << row.field->name << " = " << row.value;
    } else {
      // The place is the last byte read: the whole of a scalar, but only up
      // to the byte before an array or object of the wrong kind.
      const std::string value_text = fmt::format(fmt::runtime(row.field->to_template), row.value);
      // front() needs a non-empty value, which the rows above keep to.
      const bool container = row.value.front() == '{' || row.value.front() == '[';
      // The zero-based offset of the opening bracket equals the one-based column of the byte
      // before it. In `"entries":{"a":1}` the brace is at offset 10, so the error falls on the
      // colon, the tenth byte. A scalar adds the full length of the replaced text instead.
      const std::size_t column =
          container ? text.find(value_text) + value_text.find(row.value) : text.find(value_text) + value_text.size();
      EXPECT_EQ(got, fmt::format("{} at line 1 column {}", row.want, column)) << row.field->name << " = " << row.value;
    }
  }
}

// The platforms object is read as a map and not as a record: a repeated key is allowed here,
// although a repeated key of the manifest itself is refused in DocumentShapeTable. Key names are
// free as well, as "Zeta" shows.
TEST(ReleaseManifestRead, PlatformsMapKeepsTheLastOfARepeatedKey) {
  const std::string v = valid_manifest_text();
  // `"platforms":` is 12 bytes long, so start is the first byte of the map's value. The end is the
  // comma before release_notes, which stays in the text.
  const auto start = v.find(R"("platforms":)") + 12;
  const auto end = v.find(R"(,"release_notes")");
  const auto with_platforms = [&](std::string_view map) {
    return v.substr(0, start) + std::string(map) + v.substr(end);
  };

  auto none = read_official_release_manifest(with_platforms("{}"));
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->platforms.empty());

  // The two artifacts differ in artifact_type, so the value left in the map tells which of them
  // won.
  auto second = valid_artifact("windows");
  second.artifact_type = "msi";
  auto twice = read_official_release_manifest(with_platforms(fmt::format(
      R"({{"windows":{},"windows":{}}})", artifact_text(valid_artifact("windows")), artifact_text(second))));
  ASSERT_TRUE(twice) << twice.error().display();
  ASSERT_EQ(twice->platforms.size(), 1u);
  EXPECT_EQ(twice->platforms.at("windows").artifact_type, "msi");

  // Ascending byte order whatever the document order.
  auto order = read_official_release_manifest(
      with_platforms(fmt::format(R"({{"windows":{},"Zeta":{},"macos":{}}})", artifact_text(valid_artifact("windows")),
                                 artifact_text(valid_artifact("windows")), artifact_text(valid_artifact("macos")))));
  ASSERT_TRUE(order) << order.error().display();
  std::vector<std::string> keys;
  for (const auto& [key, artifact] : order->platforms) keys.push_back(key);
  // Z is 0x5A and m is 0x6D, so the upper-case key sorts before the lower-case ones.
  EXPECT_EQ(keys, (std::vector<std::string>{"Zeta", "macos", "windows"}));

  // The wrong kind is noticed before the bracket is consumed, so the expected column is that of
  // the colon.
  const std::string as_array = with_platforms("[]");
  EXPECT_EQ(manifest_outcome(as_array),
            "invalid type: sequence, expected a map" + at_end_of(as_array, R"("platforms":)"));
}

// The limit counts open arrays and objects together, including those inside values whose form is
// free, such as server.
TEST(ReleaseManifestRead, NestingOf127LevelsIsReadAnd128Refused) {
  const std::string v = valid_manifest_text();
  // Builds a document with `levels` levels in total. One of them is the document's object, so 127
  // means 126 brackets inside server. `levels` must be at least 1, since the subtraction is
  // unsigned.
  const auto nested = [&](std::size_t levels) {
    // The document's own object is the first level.
    return with(v, R"("server":{"region":"eu"})",
                fmt::format(R"("server":{}{})", std::string(levels - 1, '['), std::string(levels - 1, ']')));
  };
  EXPECT_EQ(manifest_outcome(nested(127)), "ok");
  const std::string deep = nested(128);
  // 128 levels mean 127 brackets. The last opening one is refused, and with the first at offset f
  // it stands in column f + 127.
  EXPECT_EQ(manifest_outcome(deep), fmt::format("recursion limit exceeded at line 1 column {}", deep.find("[[") + 127));
  // In entries too, under release_notes' own level.
  const std::string deep_entries = with(v, R"("entries":["Faster gate"])",
                                        fmt::format(R"("entries":{}{})", std::string(126, '['), std::string(126, ']')));
  // Two objects are already open here, the document and release_notes, so the 126th bracket opens
  // level 128 and is the one refused.
  EXPECT_EQ(manifest_outcome(deep_entries),
            fmt::format("recursion limit exceeded at line 1 column {}", deep_entries.find("[[") + 126));
}

// Reads the nested records as documents of their own, so that columns count from the record's
// first byte and can be written as plain numbers.
TEST(ReleaseManifestRead, NestedRecordTable) {
  const auto bundle = [](std::string_view t) { return outcome<AssetBundle>(t); };
  const auto authority = [](std::string_view t) { return outcome<ReleaseAuthority>(t); };
  const auto artifact = [](std::string_view t) { return outcome<PlatformArtifact>(t); };
  // The closing brace is left off so that rows can append members. The text is 79 bytes long,
  // which gives the columns below: `,"notes"` adds 8, hence 87.
  const std::string four = R"({"bundle_id":"b","bundle_version":"1","manifest_sha256":"m","bundle_sha256":"s")";
  const std::string bundle_keys =
      "one of `bundle_id`, `bundle_version`, `manifest_sha256`, `bundle_sha256`, `clean_gate_status`, "
      "`clean_gate_issue`";
  const std::string artifact_keys =
      "one of `platform`, `artifact_name`, `artifact_type`, `url`, `sha256`, `size_bytes`, `signing_status`";
  // size_bytes comes last and without a value, so a row appends the number and the brace. These
  // 132 bytes plus `-1` give column 134, and plus `null` column 136.
  const std::string art = R"({"platform":"windows","artifact_name":"a.exe","artifact_type":"exe","url":"u",)"
                          R"("sha256":"s","signing_status":"whatever","size_bytes":)";
  // Sizes run from 0 to 2^64 - 1. The number 2^64 no longer fits and is shown as floating point,
  // as is -0, whose sign an integer would lose. With both digests absent, the error names the one
  // that comes first in the key list. Optional keys may be left out of an object, but an array has
  // to fill all six places.
  const std::vector<ReadRow> rows = {
      {"bundle: four required keys", bundle, four + "}", "ok"},
      {"bundle: duplicate after null", bundle, four + R"(,"clean_gate_status":null,"clean_gate_status":"x"})",
       "duplicate field `clean_gate_status` at line 1 column 124"},
      {"bundle: both digests missing", bundle, R"({"bundle_id":"b","bundle_version":"1"})",
       "missing field `manifest_sha256` at line 1 column 38"},
      {"bundle: unknown key", bundle, four + R"(,"notes":"n"})",
       "unknown field `notes`, expected " + bundle_keys + " at line 1 column 87"},
      {"bundle: number in an optional text", bundle, four + R"(,"clean_gate_issue":5})",
       "invalid type: integer `5`, expected a string at line 1 column 100"},
      {"bundle: array of four", bundle, R"(["b","1","m","s"])",
       "invalid length 4, expected struct AssetBundle with 6 elements at line 1 column 17"},
      {"bundle: array of six", bundle, R"(["b","1","m","s",null,""])", "ok"},
      {"authority: no visibility", authority, R"({"kind":"","repository":"r","tag":"t","url":"u"})",
       "missing field `visibility` at line 1 column 48"},
      {"authority: a string", authority, R"("github")",
       "invalid type: string \"github\", expected struct ReleaseAuthority at line 1 column 8"},
      {"authority: empty kind read", authority, R"({"kind":"","repository":"","tag":"","url":"","visibility":""})",
       "ok"},
      {"artifact: capital key", artifact, R"({"Platform":"windows"})",
       "unknown field `Platform`, expected " + artifact_keys + " at line 1 column 11"},
      {"artifact: size 0, any type and signing word", artifact, art + "0}", "ok"},
      {"artifact: size u64 max", artifact, art + "18446744073709551615}", "ok"},
      {"artifact: size -1", artifact, art + "-1}", "invalid value: integer `-1`, expected u64 at line 1 column 134"},
      {"artifact: size 1.5", artifact, art + "1.5}",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 135"},
      {"artifact: size 1e3", artifact, art + "1e3}",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 135"},
      {"artifact: size -0", artifact, art + "-0}",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 134"},
      {"artifact: size 2^64", artifact, art + "18446744073709551616}",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 152"},
      {"artifact: size as text", artifact, art + R"("1024"})",
       "invalid type: string \"1024\", expected u64 at line 1 column 138"},
      {"artifact: size null", artifact, art + "null}", "invalid type: null, expected u64 at line 1 column 136"},
  };
  run_rows(rows);

  // null is absent; an empty text is a text.
  auto read = json::read_document<AssetBundle>(four + R"(,"clean_gate_status":null,"clean_gate_issue":""})");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->clean_gate_status, std::nullopt);
  EXPECT_EQ(read->clean_gate_issue, std::optional<std::string>(""));
  auto four_only = json::read_document<AssetBundle>(four + "}");
  ASSERT_TRUE(four_only);
  // This tests for presence, so even an empty text in either field would make it fail.
  EXPECT_FALSE(four_only->clean_gate_status || four_only->clean_gate_issue);
  // In the array form null fills the optional places, and the result equals the object that leaves
  // both keys out.
  EXPECT_EQ(*json::read_document<AssetBundle>(R"(["b","1","m","s",null,null])"), *four_only);
}

}  // namespace
}  // namespace tavu::bootstrap::testing
