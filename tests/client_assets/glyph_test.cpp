/*
 * Checks the glyph manifest reader on JSON texts alone, then the sheet loader on bundles written
 * to a temp folder. The reader tests fix the defaults, the object and array forms of sheets and
 * glyphs, and the words of the refusals. The loader tests add the images that a manifest names and
 * check which sheet is kept under a name and which error comes back when a file is missing or not
 * allowed. The last test covers the list of missing glyph names.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/assets/client_asset_set.h"
#include "client/assets/glyph_manifest.h"
#include "client/assets/glyph_sheets.h"
#include "tests/client_assets/fixture_bundle.h"
#include "tests/common/temp_folder.h"

namespace tavu::client_assets {
namespace {

// The reader takes unsigned bytes, hence the cast. The length goes with them, so the text needs no
// terminator.
json::Result<CockpitGlyphManifest> read(std::string_view text) {
  return read_cockpit_glyph_manifest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Gives "ok" for a text that is accepted. None of the fragments in Refusals occurs in that, so a
// refusal that stops happening fails the test.
std::string read_error(std::string_view text) { return testing::error_text(read(text)); }

TEST(GlyphManifestRead, ShapesAndDefaults) {
  auto empty = read("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->sheets.empty());
  EXPECT_FALSE(empty->icons.has_value());
  // A null icons member counts as left out. An array can stand for the object, its elements being
  // the fields in order, so an empty one leaves them at their defaults.
  EXPECT_EQ(*read(R"({"icons":null})"), *empty);
  EXPECT_EQ(*read("[]"), *empty);

  // Glyph A is an object and glyph a an array of cell and advance. body_px is not one of an
  // entry's two fields and is passed over without an error.
  auto m = read(R"({"sheets":{"a":{"sheet_id":"x","core_path":"c","glow_path":"g"},
                     "b":{"sheet_id":"b","core_path":"c","glow_path":"g","recommended_tracking_px":-2,
                          "glyphs":{"A":{"cell_px":[0,0,14,18],"advance_px":14,"body_px":[1,1]},
                                    "a":[[-1,2,3,4],-5]}},
                     "a":{"sheet_id":"second","core_path":"c2","glow_path":"g2"}},
                  "icons":["icons","ic","ig"],"schema":"cockpit_ui_glyph_set_v1"})");
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(m->sheets.size(), 2u);
  EXPECT_EQ(m->sheets.at("a").sheet_id, "second");  // the later member of a name wins
  EXPECT_TRUE(m->sheets.at("a").glyphs.empty());
  // The second "a" replaces the first as a whole, and the optional members it leaves out get their
  // defaults.
  EXPECT_EQ(m->sheets.at("a").recommended_tracking_px, 0);
  const auto& b = m->sheets.at("b");
  EXPECT_EQ(b.recommended_tracking_px, -2);
  EXPECT_EQ(b.glyphs.size(), 2u);  // keys differing in case are both kept
  // Negative numbers are kept as written; the reader does not check a cell against an image.
  EXPECT_EQ(b.glyphs.at("a").cell_px, (std::array<std::int32_t, 4>{-1, 2, 3, 4}));
  EXPECT_EQ(b.glyphs.at("A").advance_px, 14);
  ASSERT_TRUE(m->icons.has_value());
  EXPECT_EQ(m->icons->glow_path, "ig");
}

// Optional members may be left out but not set to null, except icons itself. A field given twice
// is an error, whereas a sheet name given twice is not: there the later one wins.
TEST(GlyphManifestRead, Refusals) {
  // The three required members, so that a case built on it fails only for what it adds.
  const std::string sheet = R"("sheet_id":"s","core_path":"c","glow_path":"g")";
  // contains is a fragment of the error, not the whole text. 2147483648 is one more than a signed
  // 32-bit number can hold. A sheet in array form needs at least its first three elements:
  // ["only_id"] is refused, while the three strings in ShapesAndDefaults are accepted.
  const struct {
    std::string text;
    const char* contains;
  } cases[] = {
      {R"({"icons":{"sheet_id":"s","core_path":"c"}})", "missing field `glow_path`"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":null}})", "invalid type: null"},
      {R"({"icons":{)" + sheet + R"(,"recommended_tracking_px":null}})", "invalid type: null"},
      {R"({"icons":{)" + sheet + R"(,"core_path":"again"}})", "duplicate field `core_path`"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":{"x":{"cell_px":[0,0,14],"advance_px":1}}}})", "invalid length 3"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":{"x":{"cell_px":[0,0,14,18,1],"advance_px":1}}}})",
       "trailing characters"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":{"x":{"cell_px":[0,0,14.0,18],"advance_px":1}}}})",
       "invalid type: floating point `14.0`"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":{"x":{"cell_px":[0,0,1,1],"advance_px":2147483648}}}})",
       "invalid value: integer `2147483648`"},
      {R"({"icons":{)" + sheet + R"(,"glyphs":{"x":[[0,0,1,1]]}}})",
       "struct CockpitGlyphManifestEntry with 2 elements"},
      {R"({"icons":["only_id"]})", "struct CockpitGlyphSheetManifest with 5 elements"},
      {R"({"icons":5})", "struct CockpitGlyphSheetManifest"},
      {R"("x")", "struct CockpitGlyphManifest"},
      {R"({} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    const std::string e = read_error(c.text);
    EXPECT_NE(e.find(c.contains), std::string::npos) << c.text << " -> " << e;
  }
}

class GlyphSheetsLoad : public testing_files::TempFolder {
 protected:
  // Images for the named sheet keys, "{key}_core.png" and "{key}_glow.png".
  void images(testing::FixtureBundle& b, std::initializer_list<std::string> keys) {
    for (const auto& k : keys) {
      // The core is 4 x 2 and the glow 3 x 3, so a test can tell from the width which image ended
      // up where.
      b.files["assets/ui/cockpit_glyphs/" + k + "_core.png"] = testing::solid_png(4, 2);
      b.files["assets/ui/cockpit_glyphs/" + k + "_glow.png"] = testing::solid_png(3, 3);
    }
  }
  // id and key are separate, so a sheet's id can differ from the names of its images. glyphs is
  // pasted in as raw JSON.
  static std::string sheet_json(const std::string& id, const std::string& key, const std::string& glyphs = "{}") {
    return R"({"sheet_id":")" + id + R"(","core_path":"assets/ui/cockpit_glyphs/)" + key +
           R"(_core.png","glow_path":"assets/ui/cockpit_glyphs/)" + key + R"(_glow.png","glyphs":)" + glyphs + "}";
  }
};

// Three sheets are listed, but two share the name icons, so two remain.
TEST_F(GlyphSheetsLoad, WorkListOrderAndReplacement) {
  testing::FixtureBundle b;
  images(b, {"a", "icons"});
  // The inner icons sheet uses the images of "a", which exist, so the result does not depend on
  // whether a replaced sheet's images are read.
  b.files[std::string(kCockpitGlyphManifestPath)] =
      R"({"sheets":{"zeta":)" + sheet_json("other_name", "a", R"({"k":{"cell_px":[90,90,9,9],"advance_px":9}})") +
      R"(,"icons":)" + sheet_json("icons", "a") + R"(},"icons":)" +
      sheet_json("icons", "icons", R"({"triangle_up":[[0,0,16,16],16]})") + "}";
  auto sheets = load_cockpit_glyph_sheets(b.source(root_));
  ASSERT_TRUE(sheets.has_value()) << sheets.error().display();
  ASSERT_EQ(sheets->size(), 2u);
  // Stored under the member name; a cell outside the image is kept.
  const auto* zeta = find_cockpit_glyph_sheet(*sheets, "zeta");
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->core.width, 4u);
  EXPECT_EQ(zeta->glow.width, 3u);
  // The cell starts at 90,90 in an image of 4 x 2; the loader leaves it alone, so code that draws
  // from a cell can't take it to lie inside the image.
  EXPECT_EQ(zeta->glyphs.at("k").cell_px[0], 90);
  // "icons" replaced the sheets member of that name.
  EXPECT_EQ(find_cockpit_glyph_sheet(*sheets, "icons")->glyphs.count("triangle_up"), 1u);
  EXPECT_EQ(find_cockpit_glyph_sheet(*sheets, "Icons"), nullptr);
}

// The folders differ from case to case, so no file written for one case can serve another.
TEST_F(GlyphSheetsLoad, Failures) {
  // error_text() writes separators as "/", so the expected root must be written that way too.
  const std::string r = testing::slashed(root_.string());
  const std::string manifest = r + "/assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json";
  testing::FixtureBundle none;
  EXPECT_EQ(testing::error_text(load_cockpit_glyph_sheets(none.source(root_ / "none"))),
            "failed to read asset file " + r +
                "/none/assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json: "
                "No such file or directory (os error 2)");
  testing::FixtureBundle empty;
  // The manifest is valid JSON and reads without error; it is the loader that refuses one with no
  // sheets.
  empty.files[std::string(kCockpitGlyphManifestPath)] = "{}";
  EXPECT_EQ(testing::error_text(load_cockpit_glyph_sheets(empty.source(root_))),
            "failed to parse asset file " + manifest + ": cockpit glyph manifest contains no sheets");
  testing::FixtureBundle broken;
  broken.files[std::string(kCockpitGlyphManifestPath)] = "{";
  EXPECT_EQ(testing::error_text(load_cockpit_glyph_sheets(broken.source(root_ / "broken"))),
            "failed to parse asset file " + r +
                "/broken/assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json: EOF while parsing an object at line 1 "
                "column 1");
  // One sheet's glow image missing fails the whole load with that image's error.
  testing::FixtureBundle glow;
  glow.files[std::string(kCockpitGlyphManifestPath)] = R"({"sheets":{"a":)" + sheet_json("a", "a") + "}}";
  // Only the core image is written, so the core loads and the glow is the first file that can't be
  // found.
  glow.files["assets/ui/cockpit_glyphs/a_core.png"] = testing::solid_png(1, 1);
  EXPECT_EQ(testing::error_text(load_cockpit_glyph_sheets(glow.source(root_ / "glow"))),
            "failed to read asset file " + r +
                "/glow/assets/ui/cockpit_glyphs/a_glow.png: No such file or directory (os error 2)");
  // A path that climbs out of the bundle is refused by the bundle's path rules.
  testing::FixtureBundle escape;
  // g.png does not exist either, but the core path is dealt with first, so the error names that
  // one. It shows the path as joined, with the ".." still in it.
  escape.files[std::string(kCockpitGlyphManifestPath)] =
      R"({"icons":{"sheet_id":"i","core_path":"../x.png","glow_path":"g.png"}})";
  EXPECT_EQ(testing::error_text(load_cockpit_glyph_sheets(escape.source(root_ / "escape"))),
            "failed to read asset file " + r + "/escape/../x.png: path escapes bundle root");
}

TEST(GlyphSheetsMissingNames, ListOrder) {
  // Only the name counts: an entry with default values is enough for the glyph to be present.
  std::map<std::string, CockpitGlyphManifestEntry, std::less<>> glyphs{{"kill_skull_open", {}}};
  constexpr std::string_view names[] = {"kill_skull_closed", "kill_skull_open"};
  EXPECT_EQ(missing_glyph_names(glyphs, names), (std::vector<std::string>{"kill_skull_closed"}));
  // With no glyphs at all each name is missing, and they come back in the order of names.
  EXPECT_EQ(missing_glyph_names({}, names), (std::vector<std::string>{"kill_skull_closed", "kill_skull_open"}));
}

}  // namespace
}  // namespace tavu::client_assets
