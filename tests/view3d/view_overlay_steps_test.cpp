// The view's own overlay steps: nameplates, damage flash, the cockpit
// hand-off through the overlay services and the text panel.

#include <gtest/gtest.h>

#include <cmath>

#include "client/assets/client_asset_set.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/panels.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/overlays/overlay_steps.h"
#include "client/view3d/raster/vec3_ops.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/overlay_scenes.h"

namespace tavu::view3d {
namespace {

using testing::add_aircraft_at;
using testing::cockpit_options;
using testing::cockpit_frame;
using testing::overlay_state;
using ui2d::CanvasCallKind;

// Both colours are compared exactly, alpha included, so the core and glow squares are counted
// apart although both are greens.
constexpr ui2d::CanvasColor kCore{78, 255, 132, 180};
constexpr ui2d::CanvasColor kGlow{30, 255, 96, 32};

// The squares filled in the colour, one by one or in batches.
std::size_t fills_in(const ui2d::RecordingCanvas& canvas, ui2d::CanvasColor colour) {
  std::size_t n = 0;
  for (const auto& call : canvas.calls()) {
    if (call.color != colour) continue;
    if (call.kind == CanvasCallKind::FillRect) ++n;
    // A batch counts by its rectangles and not as one call, so the totals stay comparable if one
    // colour is drawn square by square and the other in a batch.
    if (call.kind == CanvasCallKind::FillRects) n += call.rects.size();
  }
  return n;
}

// The label over an aircraft of the state's scene, as the frame builds it.
std::optional<std::string> label_of(const state::ClientState& s, std::string_view id) {
  // The scene is a named local because the aircraft found below is a pointer that must not outlive
  // it.
  const scene::ViewScene scene = state::build_view_scene(s, nullptr);
  const scene::SceneAircraft* aircraft = scene::find_scene_aircraft(scene, id);
  // A missing aircraft gives a text and not an empty optional; otherwise the checks for "no label"
  // would also pass when the aircraft never reached the scene.
  if (aircraft == nullptr) return "no such aircraft";
  return nameplate_label(*aircraft);
}

TEST(ViewOverlayNameplate, LabelRules) {
  state::ClientState s = overlay_state();
  // The label loses its outer blanks and tabs and is put in capitals, while a name of blanks
  // alone, as for "b", counts as no name.
  add_aircraft_at(s, "a", 1000, 0, 0, "  viper \t");
  add_aircraft_at(s, "b", 1000, 0, 0, "   ");
  // The literal is split because a hex escape takes as many hex digits as follow: joined up, the d
  // would become part of \xa9.
  add_aircraft_at(s, "c", 1000, 0, 0,
                  "mix\xc3\xa9"
                  "d");
  add_aircraft_at(s, "d", 1000, 0);
  // This pilot id belongs to none of the players added above, so "d" has nobody to take a name
  // from.
  s.fleet.aircraft.at("d").pilot_id = "nobody";
  EXPECT_EQ(label_of(s, "a"), "VIPER");
  EXPECT_EQ(label_of(s, "b"), std::nullopt);
  EXPECT_EQ(label_of(s, "c"),
            "MIX\xc3\xa9"
            "D");  // non-ASCII kept
  EXPECT_EQ(label_of(s, "d"), std::nullopt);
  EXPECT_EQ(label_of(s, "own"), std::nullopt);
  s.session.local_player_id = "p_a";  // now "a" is the own aircraft and "own" another's
  EXPECT_EQ(label_of(s, "a"), std::nullopt);
  EXPECT_EQ(label_of(s, "own"), "OWN");
  // The label "OWN" was there a line ago, so its loss shows that names come from the session's
  // members and not from the aircraft's id.
  s.session.members.clear();
  EXPECT_EQ(label_of(s, "own"), std::nullopt);
}

TEST(ViewOverlayNameplate, PlacementAndViewportEdges) {
  // Half of this width, 29, is what the expected x positions below subtract from the middle of the
  // box.
  const std::int32_t five = ui2d::bitmap_text_width("ABCDE", 2);
  EXPECT_EQ(five, 58);
  const ViewportRect view{0, 0, 640, 480};
  struct Case {
    std::int32_t min_x, max_x, min_y;
    std::uint8_t scale;
    std::optional<NameplatePlacement> placed;
  };
  // First row: the middle of 100 and 200 is 150, less 29 gives x 121; y is 300 less a gap of 4 and
  // a text height of 14, so 282. Scale 3 triples gap and height to 12 and 42, and scale 0 places
  // as scale 1 would. A label is dropped only when it lies wholly outside the view: the box from
  // -40 to 0 puts the text at -49 to 9, which still shows.
  const Case cases[] = {
      {100, 200, 300, 0, NameplatePlacement{150 - 29, 300 - 4 - 14}},
      {101, 200, 300, 0, NameplatePlacement{150 - 29, 282}},  // the halving goes toward zero
      {100, 200, 300, 3, NameplatePlacement{150 - 29, 300 - 12 - 42}},
      {100, 200, 10, 0, NameplatePlacement{121, -8}},  // text above the top, base inside: drawn
      {100, 200, 3, 0, std::nullopt},                  // base above the top
      {-100, -60, 300, 0, std::nullopt},               // right edge left of the view
      {-90, -2, 300, 0, std::nullopt},                 // ends at -17
      {-40, 0, 300, 0, NameplatePlacement{-49, 282}},
      {700, 700, 300, 0, std::nullopt},
      {100, 200, 520, 0, std::nullopt},  // top below the view
  };
  for (const Case& c : cases) {
    // The width is passed in already measured, so the row with scale 3 changes y but keeps x at
    // 121.
    EXPECT_EQ(place_nameplate(c.min_x, c.max_x, c.min_y, five, view, c.scale), c.placed) << c.min_x << "," << c.min_y;
  }
}

// The anchor box is the extremes of every outline point projected on its
// own, bit for bit: aircraft near and far, turned every way, partly behind
// the near plane, and both profiles (each with its own mesh).
TEST(ViewOverlayNameplate, AnchorIsTheExtremesOfEveryProjectedCorner) {
  state::ClientState s = overlay_state();
  ui2d::RecordingCanvas canvas;
  struct Case {
    float range, bearing, elevation;
    std::int32_t pitch, roll, yaw;
    const char* profile;
  };
  const Case cases[] = {{60000, 0, 0, 0, 0, 0, "aircraft/type_a"},
                        {325000, -20, 3, 0, 0, 0, "aircraft/type_b"},
                        {90000, 12, -7, 15000, -40000, 91000, "aircraft/type_a"},
                        {150000, -31, 11, -80000, 170000, -45000, "aircraft/type_b"},
                        {3000, 0, 0, 0, 0, 90000, "aircraft/type_a"},  // astride the near plane
                        {9000, 70, 0, 5000, 0, 0, "aircraft/type_b"},
                        {20000, 179, 0, 0, 0, 0, "aircraft/type_a"},  // behind: no box
                        {1234567, 1.5f, -0.5f, 33333, 44444, 55555, "aircraft/no_such_profile"}};
  // Counts the cases that give a box, since two empty results also compare as equal.
  int boxes = 0;
  for (const Case& c : cases) {
    add_aircraft_at(s, "x", c.range, c.bearing, c.elevation, "x");
    protocol::AircraftSnapshot& a = s.fleet.aircraft.at("x");
    a.attitude = {c.pitch, c.roll, c.yaw};
    // With the orientation cleared, the attitude set above is the only turn the snapshot carries
    // into aircraft_frame.
    a.orientation.reset();
    a.aircraft_profile_id = c.profile;
    const ViewFrameContext frame = cockpit_frame(canvas, s);
    const AircraftFrame f = aircraft_frame(a);
    std::vector<std::array<float, 3>> corners;
    float scale = 1;
    const auto* set = client_assets::find_aircraft_assets(*frame.assets, a.aircraft_profile_id);
    // The made-up profile id in the last case has to find a set as well, so the lookup must fall
    // back for unknown ids.
    ASSERT_NE(set, nullptr);
    // The near mesh is used if it has any edge or triangle, otherwise the middle one. The scale is
    // read from the mesh chosen, as each carries its own.
    const auto& mesh =
        !set->mesh_near.mesh.edges.empty() || !set->mesh_near.mesh.triangles.empty() ? set->mesh_near : set->mesh_mid;
    scale = mesh.scale;
    // Corners shared by several edges or triangles are collected repeatedly, which is harmless
    // because only the extremes count.
    for (const auto& e : mesh.mesh.edges) {
      for (const auto& p : {e.a, e.b}) corners.push_back({p.x, p.y, p.z});
    }
    for (const auto& t : mesh.mesh.triangles) {
      for (const auto& p : {t.a, t.b, t.c}) corners.push_back({p.x, p.y, p.z});
    }
    // An empty outline would leave both sides without a box, and the comparison would then prove
    // nothing.
    ASSERT_GT(corners.size(), 8u);
    std::optional<NameplateAnchor> want;
    float min_x = 0, max_x = 0, min_y = 0;
    for (const auto& m : corners) {
      // Model x runs along the aircraft's right, y along its forward and z along its up axis.
      // Float sums round at each step, so the order of scaling and adding is part of an exact
      // match.
      const Vec3 p = vadd(vadd(vadd(f.position, vscale(f.right, scale * m[0])), vscale(f.forward, scale * m[1])),
                          vscale(f.up, scale * m[2]));
      float x = 0, y = 0;
      // A point that cannot be projected is left out by itself. An aircraft astride the near plane
      // therefore keeps a box made from its remaining points.
      if (!project_overlay_float(frame.projection, p, x, y)) continue;
      // std::min and std::max give a result that depends on argument order when one value is not a
      // number, so such values must be ruled out first.
      ASSERT_FALSE(std::isnan(x) || std::isnan(y));
      // While want is empty this is the first projected point, and it seeds all three extremes;
      // starting from the zeros above would pull the screen origin into the box.
      min_x = want ? std::min(min_x, x) : x;
      max_x = want ? std::max(max_x, x) : x;
      min_y = want ? std::min(min_y, y) : y;
      // Set only after the three updates, because they read it to tell the first point from later
      // ones. The values are filled in after the loop.
      want = NameplateAnchor{};
    }
    // Rounding comes once, after the extremes are known. No lower edge is kept, as the label is
    // placed from the top of the box.
    if (want) *want = {round_screen(min_x), round_screen(max_x), round_screen(min_y)};
    boxes += want.has_value();
    EXPECT_EQ(nameplate_anchor(frame, a), want) << c.range << " " << c.bearing;
  }
  // Of the eight cases one lies behind the view and has no box; requiring six makes sure that most
  // of the comparisons had real numbers in them.
  EXPECT_GE(boxes, 6);
}

TEST(ViewOverlayNameplate, RangeBoundaryWithoutAWorld) {
  // The limit is inclusive: 360000 is still drawn and 360001 is not.
  for (const auto& [range, drawn] : {std::pair{360000.0f, true}, {360001.0f, false}, {20000.0f, true}}) {
    state::ClientState s = overlay_state();
    add_aircraft_at(s, "far", range, 0, 0, "bandit");
    const protocol::FixedVec3 p = s.fleet.aircraft.at("far").position;
    // The stored position is checked first, because a rounding error of one unit would move the
    // aircraft across the limit under test.
    ASSERT_DOUBLE_EQ(
        std::hypot(double(p.x - testing::kOwnX), double(p.y - testing::kOwnY), double(p.z - testing::kOwnZ)), range);
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.options = cockpit_options({&ViewOptions::nameplates});
    ASSERT_TRUE(draw_nameplates(frame, 0));
    EXPECT_EQ(fills_in(canvas, kCore) > 0, drawn) << range;
    // Each core square comes with two glow squares. The check also holds beyond the limit, where
    // both counts are zero.
    EXPECT_EQ(fills_in(canvas, kGlow) == 2 * fills_in(canvas, kCore), true);
    frame.options = cockpit_options();
    ui2d::RecordingCanvas off;
    // A fresh canvas is needed here, since the first one already holds the calls of the nameplate
    // just drawn.
    frame.canvas = &off;
    ASSERT_TRUE(draw_nameplates(frame, 0));
    EXPECT_EQ(off.call_count(), 0u);
  }
}

TEST(ViewOverlayFlash, ReadsBackWithTheCounterAlpha) {
  // The pairs fit 200 * counter / 12 cut to a whole number: 1 gives 16, 6 gives 100 and 12 gives
  // 200, where it stays for 40.
  for (const auto& [counter, alpha] : {std::pair{1u, 16}, {6u, 100}, {12u, 200}, {40u, 200}}) {
    testing_canvas::SoftwareCanvas canvas(200, 150);
    // The canvas starts fully transparent, so the alpha read back under a single bar is the bar's
    // own alpha.
    SDL_SetRenderDrawColor(canvas.renderer(), 0, 0, 0, 0);
    SDL_RenderClear(canvas.renderer());
    EXPECT_EQ(damage_flash_alpha(counter), alpha);
    ASSERT_TRUE(draw_damage_flash(canvas.canvas(), {4, 2, 190, 140}, counter));
    // Where one bar lies (the corners take two).
    for (const auto& [x, y] : {std::pair{100, 2}, {100, 19}, {100, 141}, {4, 75}, {193, 75}}) {
      EXPECT_EQ(canvas.at(x, y) >> 24, static_cast<std::uint32_t>(alpha)) << counter << " at " << x << "," << y;
    }
    EXPECT_EQ(canvas.at(100, 20), 0u);  // inside the bars
    EXPECT_EQ(canvas.at(100, 1), 0u);   // outside the viewport
  }
  ui2d::RecordingCanvas none;
  ASSERT_TRUE(draw_damage_flash(none, {0, 0, 10, 10}, 0));
  EXPECT_EQ(none.call_count(), 0u);

  ui2d::RecordingCanvas bars;
  ASSERT_TRUE(draw_damage_flash(bars, {10, 20, 0, 100}, 3));
  std::vector<SDL_Rect> rects;
  for (const auto& call : bars.calls()) {
    if (call.kind == CanvasCallKind::FillRect) rects.push_back(call.rect);
  }
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].w, 1);  // width 0 counts as 1
  EXPECT_EQ(rects[1].y, 20 + 100 - 18);
  // The thickness is not reduced for a narrow viewport: with a width of 1 the right bar starts at
  // -7, left of the viewport's own edge at 10.
  EXPECT_EQ(rects[3].x, 10 + 1 - 18);
  // Without blending the partial alpha would replace the picture below instead of tinting it.
  EXPECT_EQ(bars.current_blend_mode(), SDL_BLENDMODE_BLEND);
}

// Stands in for the overlay services and writes down each call in order. The functions it hands
// out capture this object, so it must stay alive and in place for as long as they are used.
struct CockpitCalls {
  std::vector<std::string> calls;
  // Holds the address of the bitmap that was passed, not a copy, so a test can tell which asset
  // was chosen.
  const client_assets::OverlayBitmap* overlay = nullptr;
  ViewOverlayServices services() {
    ViewOverlayServices s;
    s.choose_reaction_source = [this](std::span<const MuzzleFlashMark> marks) -> std::optional<ReactionSource> {
      calls.push_back("choose");
      // Without marks there is no source, which is how a test makes the step leave out the
      // reaction.
      if (marks.empty()) return std::nullopt;
      return ReactionSource{.x = marks[0].x, .y = marks[0].y, .alpha = 255};
    };
    s.forward_overlay_texture = [this](OverlayTextureCache&, ui2d::Canvas2D&, const ViewportRect&,
                                       const client_assets::OverlayBitmap& o) -> PresentResult {
      calls.push_back("overlay");
      overlay = &o;
      return {};
    };
    s.cockpit_reaction_texture = [this](OverlayTextureCache&, ui2d::Canvas2D&, const ViewportRect&,
                                        const client_assets::OverlayBitmap&, const ReactionSource&,
                                        std::uint8_t alpha) -> PresentResult {
      // This is the separate alpha argument; the tests expect 255, the same as the alpha of the
      // source chosen above.
      calls.push_back("reaction " + std::to_string(alpha));
      return {};
    };
    s.draw_instrument_panel = [this](ui2d::Canvas2D&, const ViewportRect&, const scene::ViewScene&,
                                     const client_assets::CockpitGlyphSheetMap&,
                                     std::uint8_t variant) -> PresentResult {
      calls.push_back("panel " + std::to_string(variant));
      return {};
    };
    return s;
  }
};

TEST(ViewOverlayCockpit, LookDirectionsChooseTheOverlayAndThePanel) {
  const auto& assets = testing::builtin_assets();
  const client_assets::AircraftAssetSet& set = assets.aircraft.at("aircraft/type_a");
  struct Case {
    std::uint8_t look;
    // A null pointer means that no overlay is expected. It differs from an empty optional, which
    // would mean that the asset itself is absent and fails the test.
    const std::optional<client_assets::OverlayBitmap>* overlay;
    std::vector<std::string> calls;
  };
  // Only look 6 also brings up the instrument panel. Looks 3, 4 and 5 end the step before a
  // reaction source is even asked for.
  const Case cases[] = {
      {6, &set.overlay_forward, {"choose", "overlay", "reaction 255", "panel 2"}},
      {1, &set.overlay_left, {"choose", "overlay", "reaction 255"}},
      {2, &set.overlay_right, {"choose", "overlay", "reaction 255"}},
      {0, &set.overlay_rear_down, {"choose", "overlay", "reaction 255"}},
      {3, nullptr, {}},
      {4, nullptr, {}},
      {5, nullptr, {}},
  };
  state::ClientState s = overlay_state();
  for (const Case& c : cases) {
    ui2d::RecordingCanvas canvas;
    OverlayTextureCache cache;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    frame.cache = &cache;
    frame.options = cockpit_options();
    frame.options.look_direction = c.look;
    frame.options.panel_variant = 2;
    // One mark is enough for the fake to return a source, so the reaction appears wherever an
    // overlay is drawn.
    frame.muzzle_flashes.push_back(MuzzleFlashMark{});
    CockpitCalls fake;
    ASSERT_TRUE(draw_cockpit_overlay(frame, fake.services()));
    EXPECT_EQ(fake.calls, c.calls) << int(c.look);
    if (c.overlay != nullptr) {
      ASSERT_TRUE(c.overlay->has_value());
      // Comparing addresses demands the asset's own bitmap and not an equal copy. It also relies
      // on the frame using the same built-in asset set that the cases point into.
      EXPECT_EQ(fake.overlay, &**c.overlay);
    }
  }
}

TEST(ViewOverlayCockpit, OnlyInTheCockpitCameraAndFailuresEndTheStep) {
  state::ClientState s = overlay_state();
  OverlayTextureCache cache;
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  frame.cache = &cache;
  CockpitCalls fake;
  ViewOverlayServices services = fake.services();

  frame.effective_kind = CameraKind::Chase;
  ASSERT_TRUE(draw_cockpit_overlay(frame, services));
  EXPECT_TRUE(fake.calls.empty());

  frame.effective_kind = CameraKind::Pov;
  ASSERT_TRUE(draw_cockpit_overlay(frame, services));  // no marks: no reaction
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"choose", "overlay", "panel 0"}));

  // Only this service is replaced; the others still write to the same fake.
  services.forward_overlay_texture = [](auto&, auto&, auto&, auto&) -> PresentResult {
    return std::unexpected("texture lost");
  };
  fake.calls.clear();
  const auto r = draw_cockpit_overlay(frame, services);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "texture lost");
  // There are no marks, so the reaction would be missing anyway; it is the missing panel that
  // shows the step ended at the failure.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"choose"}));

  // Empty services draw nothing and succeed.
  ASSERT_TRUE(draw_cockpit_overlay(frame, ViewOverlayServices{}));

  // No asset set at all: nothing, and the frame goes on.
  client_assets::ClientAssetSet no_assets;
  frame.assets = &no_assets;
  fake.calls.clear();
  // The services are taken anew because the earlier set still holds the failing overlay call.
  ASSERT_TRUE(draw_cockpit_overlay(frame, fake.services()));
  EXPECT_TRUE(fake.calls.empty());
}

TEST(ViewOverlayPanel, TitlesAndHint) {
  EXPECT_EQ(view_text_panel_title(true, true), "3D AUTH WORLD");
  // The second flag matters only when the first is true; without a world both values give the
  // fallback title.
  EXPECT_EQ(view_text_panel_title(true, false), "3D BUNDLE WORLD");
  EXPECT_EQ(view_text_panel_title(false, true), "3D FALLBACK");
  EXPECT_EQ(view_text_panel_title(false, false), "3D FALLBACK");

  state::ClientState s = overlay_state();
  ui2d::RecordingCanvas off;
  ViewFrameContext frame = cockpit_frame(off, s);
  ASSERT_TRUE(draw_view_text_panel_step(frame));
  EXPECT_EQ(off.call_count(), 0u);

  ui2d::RecordingCanvas on;
  ui2d::RecordingCanvas reference;
  frame.canvas = &on;
  frame.options = cockpit_options({&ViewOptions::text_panel});
  ASSERT_TRUE(draw_view_text_panel_step(frame));
  ASSERT_TRUE(
      ui2d::draw_view_text_panel(reference, frame.viewport.screen, "3D FALLBACK", kViewTextPanelHint, std::nullopt));
  // A panel drawn directly supplies the expected number of calls, so no fixed count has to follow
  // changes in font or layout.
  ASSERT_EQ(on.calls().size(), reference.calls().size());
  EXPECT_GT(on.calls().size(), 0u);
}

}  // namespace
}  // namespace tavu::view3d
