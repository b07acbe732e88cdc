/*
 * Pins the text side of mesh loading: float literals, OBJ statements, MTL diffuse colours, and
 * then the loader that joins them through an asset index and a cache. The parser tests feed short
 * literal strings and compare exact edges, triangles, colours and error texts, so a reworded
 * message breaks them. The last test builds a bundle in a temporary folder, turns its manifest
 * into an index and loads by asset id; its calls share one cache, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/assets/number_text.h"
#include "client/assets/obj_mesh.h"
#include "tests/client_assets/fixture_bundle.h"
#include "tests/common/temp_folder.h"

namespace tavu::client_assets {
namespace {

// A failed parse is reported but does not stop the test: the caller gets an empty MeshAsset and
// its own checks go on. The error is read only when the check fails, because the streamed part of
// a gtest assertion runs only then.
MeshAsset parse_ok(std::string_view obj, const MaterialTable& materials = {}) {
  auto mesh = parse_obj_text(obj, materials);
  EXPECT_TRUE(mesh.has_value()) << mesh.error();
  return mesh.value_or(MeshAsset{});
}

TEST(ObjMeshNumbers, FloatLiterals) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* text;
    float value;
  } accepted[] = {{"+1.5", 1.5f},  {"-2", -2.0f},   {"INF", inf}, {"-Infinity", -inf}, {"1e39", inf},
                  {"-1e39", -inf}, {"1e-50", 0.0f}, {".5", 0.5f}, {"3.", 3.0f},        {"1E2", 100.0f}};
  for (const auto& c : accepted) {
    auto v = parse_f32(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // NaN is unequal even to itself, so these two cannot sit in the table above, which compares with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(parse_f32("nan").value()));
  EXPECT_TRUE(std::isnan(parse_f32("NaN").value()));
  for (const char* bad : {"x", "", "+", "+-1", "1.5x", "0x10", "1,5", "nan(1)", "--1"}) {
    EXPECT_EQ(testing::error_text(parse_f32(bad)), "invalid float literal") << bad;
  }
}

TEST(ObjMeshParse, VerticesFacesEdgesAndTriangles) {
  // v a b c gives (c, a, b).
  auto mesh = parse_ok("v 1 2 3\nv 4 5 6\nv 7 8 9\nv 10 11 12\nf 1 2 3 4\n");
  ASSERT_EQ(mesh.triangles.size(), 2u);
  EXPECT_EQ(mesh.triangles[0].a, (ModelPosition{3, 1, 2}));
  EXPECT_EQ(mesh.triangles[0].b, (ModelPosition{6, 4, 5}));
  EXPECT_EQ(mesh.triangles[0].c, (ModelPosition{9, 7, 8}));
  // The face is cut as a fan from its first vertex, (1, 2, 3) and then (1, 3, 4), so the second
  // triangle has vertex 3 as its b.
  EXPECT_EQ(mesh.triangles[1].b, (ModelPosition{9, 7, 8}));
  EXPECT_EQ(mesh.triangles[1].c, (ModelPosition{12, 10, 11}));
  // Four sides; the fan's inner diagonal (1, 3) is not an edge.
  ASSERT_EQ(mesh.edges.size(), 4u);
  EXPECT_EQ(mesh.edges[3].a, (ModelPosition{12, 10, 11}));  // the closing pair (4, 1)
  EXPECT_EQ(mesh.edges[3].b, (ModelPosition{3, 1, 2}));
  EXPECT_EQ(mesh.triangles[0].colour, kDefaultMeshColour);
  // Each axis runs over 9, such as x from 3 to 12; z starts at 2, and the farthest vertex (12, 10,
  // 11) sets the radius.
  EXPECT_EQ(mesh.extent, 9.0f);
  EXPECT_EQ(mesh.min_z, 2.0f);
  EXPECT_FLOAT_EQ(mesh.radius, std::sqrt(12.f * 12 + 10 * 10 + 11 * 11));
}

TEST(ObjMeshParse, FaceShapes) {
  const std::string verts = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const struct {
    std::string face;
    std::size_t edges;
    std::size_t triangles;
  } cases[] = {
      {"f 1 2 3", 3, 1},    {"f 1/5/7 2//8 3", 3, 1},    {"f 1 2", 1, 0},
      {"f 1", 0, 0},        {"f -1 -2 0", 0, 0},         {"f 1 2 3 4", 2, 1},  // vertex 4 is not defined yet
      {"f +1 2 x 3", 3, 1}, {"f 99999999999 1 2", 1, 0}, {"f\t1 2 3", 0, 0},   // only "f " opens a face
  };
  // A token that is no number is dropped before pairing, so "f +1 2 x 3" acts like "f 1 2 3". An
  // undefined index keeps its place: with 4 missing, "f 1 2 3 4" loses the sides (3, 4) and (4, 1)
  // and the triangle (1, 3, 4).
  for (const auto& c : cases) {
    auto mesh = parse_ok(verts + c.face + "\n");
    EXPECT_EQ(mesh.edges.size(), c.edges) << c.face;
    EXPECT_EQ(mesh.triangles.size(), c.triangles) << c.face;
  }
  // A face before its vertices adds nothing.
  EXPECT_TRUE(parse_ok("f 1 2 3\n" + verts).triangles.empty());
}

TEST(ObjMeshParse, SharedEdgesAndColours) {
  MaterialTable materials{{"red", Rgba8{255, 0, 0, 255}}};
  const std::string verts = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
  // Three sides each, less the shared (2, 3), give 5.
  EXPECT_EQ(parse_ok(verts + "f 1 2 3\nf 2 3 4\n", materials).edges.size(), 5u);
  // An edge counts as known only together with its colour, so (2, 3) is stored once in default and
  // once in red.
  auto two = parse_ok(verts + "f 1 2 3\nusemtl red\nf 2 3 4\nusemtl unknown\nf 1 4 2\n", materials);
  // 3 default, then (2,3), (3,4), (4,2) in red, then (1,4), (4,2) in default; (2,1) is known.
  EXPECT_EQ(two.edges.size(), 8u);
  EXPECT_EQ(two.triangles[1].colour, (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(two.triangles[2].colour, kDefaultMeshColour);  // back to the default, not the previous colour
}

TEST(ObjMeshParse, LineEndsAndMeasures) {
  auto lf = parse_ok("v 1 2 3\nv 4 5 6\nf 1 2\n");
  auto crlf = parse_ok("  v 1 2 3  \r\n\tv 4 5 6\r\n# comment\r\nf 1 2 \r\n");
  EXPECT_EQ(lf, crlf);
  // Vertices only: measures, no geometry.
  auto only = parse_ok("v 1 2 3\nv -1 -2 -3\n");
  EXPECT_TRUE(only.edges.empty());
  EXPECT_EQ(only.extent, 6.0f);
  EXPECT_EQ(only.min_z, -2.0f);
  // No vertices: extent 1, radius 0, min_z 0.
  auto empty = parse_ok("# nothing\n");
  EXPECT_EQ(empty.extent, 1.0f);
  EXPECT_EQ(empty.radius, 0.0f);
  EXPECT_EQ(empty.min_z, 0.0f);
  // A small model still measures at least 1; a NaN never wins a fold.
  EXPECT_EQ(parse_ok("v 0 0 0\nv 0.5 0 0\n").extent, 1.0f);
  EXPECT_EQ(parse_ok("v 0 0 0\nv nan 5 0\n").min_z, 0.0f);
  // "v\t..." is not a vertex statement.
  EXPECT_EQ(parse_ok("v\t1 2 3\n").radius, 0.0f);
}

TEST(ObjMeshParse, Errors) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"v 1 2\n", "invalid vertex line: v 1 2"},
      {"v 1 2 3 4  \r\n", "invalid vertex line: v 1 2 3 4"},
      {"v 1 x 3\n", "invalid vertex component x: invalid float literal"},
  };
  // A vertex needs exactly three components. The message quotes the whole line with its trailing
  // blanks and line end trimmed, while a bad component is named alone, followed by the float
  // parser's text.
  for (const auto& c : cases) EXPECT_EQ(testing::error_text(parse_obj_text(c.text, {})), c.message);
}

TEST(ObjMeshMaterials, DiffuseColours) {
  auto table = parse_mtl_text(
      "Kd 1 1 1\nnewmtl a\nKd 1.5 -0.2 0.5\nKa 1 1 1\nnewmtl  b \r\nKd 0 nan 1\nKd 0.2 0.4 0.6\n"
      "newmtl c\nKs 1 1 1\n");
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->size(), 2u);  // "Kd" before any newmtl and a material without Kd give nothing
  // Components are clamped to 0..1 and then scaled: 1.5 gives 255, -0.2 gives 0, and 0.5 * 255 =
  // 127.5 rounds up to 128.
  EXPECT_EQ(table->at("a"), (Rgba8{255, 0, 128, 255}));
  EXPECT_EQ(table->at("b"), (Rgba8{51, 102, 153, 255}));  // the last Kd wins
  EXPECT_EQ(testing::error_text(parse_mtl_text("newmtl a\nKd 1 1\n")), "invalid Kd line: Kd 1 1");
  EXPECT_EQ(testing::error_text(parse_mtl_text("newmtl a\nKd 1 y 1\n")),
            "invalid material component y: invalid float literal");
}

using ObjMeshLoad = testing_files::TempFolder;

TEST_F(ObjMeshLoad, LookupCacheAndErrors) {
  testing::FixtureBundle b;
  b.add_mesh("aircraft/type_a/mesh_near", testing::kCube, "newmtl m\nKd 1 0 0\n");
  // Three broken entries, each failing at a later step: no OBJ binding, a bound file that is never
  // added, and an OBJ whose vertex line is too short.
  b.add_asset("aircraft/no_obj", {{"mesh_mtl", "assets/x.mtl"}});
  b.add_asset("aircraft/gone", {{"mesh_obj", "assets/gone.obj"}});
  b.add_asset("aircraft/bad", {{"mesh_obj", "assets/bad.obj"}, {"mesh_mtl", "assets/bad.mtl"}});
  b.files["assets/bad.obj"] = "v 1 2\n";
  b.files["assets/bad.mtl"] = "newmtl m\n";
  const auto source = b.source(root_);
  assets::AssetBundleManifest manifest = assets::load_bundle_manifest(source).value();
  const AssetIndex index = build_asset_index(manifest);
  MeshCache cache;
  auto first = load_obj_mesh(source, index, cache, "aircraft/type_a/mesh_near");
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->triangles.size(), 3u);
  EXPECT_EQ(cache.size(), 1u);
  // The prefixed id is the same cache entry; a hit reads nothing.
  std::filesystem::remove(root_ / "assets/aircraft/type_a/mesh_near.obj");
  auto again = load_obj_mesh(source, index, cache, "assets/aircraft/type_a/mesh_near");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);

  const std::string r = testing::slashed(root_.string());
  const struct {
    const char* id;
    std::string text;
  } failures[] = {
      {"aircraft/missing", "failed to parse asset file " + r + "/assets/aircraft/missing: missing asset entry"},
      {"aircraft/no_obj", "failed to parse asset file " + r + "/assets/aircraft/no_obj: mesh asset missing OBJ"},
      {"aircraft/gone", "failed to read asset file " + r + "/assets/gone.obj: No such file or directory (os error 2)"},
      {"aircraft/bad", "failed to parse asset file " + r + "/assets/bad.obj: invalid vertex line: v 1 2"},
  };
  // A failed lookup names the asset id under assets/, while a failure in a file names that file.
  // Slashes are made uniform on both sides so that the texts match on platforms with other path
  // separators.
  for (const auto& f : failures) {
    auto e = load_obj_mesh(source, index, cache, f.id);
    ASSERT_FALSE(e.has_value()) << f.id;
    EXPECT_EQ(testing::slashed(e.error().display()), f.text);
  }
  EXPECT_EQ(cache.size(), 1u);  // failures are not cached
}

}  // namespace
}  // namespace tavu::client_assets
