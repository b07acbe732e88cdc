/*
 * Checks how a field's surroundings are reduced to one flatten zone: a box is grown over the
 * rectangle, detail area, service slots, nearby constructs and layout pad, then its edges are
 * snapped to the terrain grid. Expected zones list the reference point, the box centre, the half
 * extents and the blend width, which is three cells (450000 for a cell of 150000). The small
 * builders make a definition, field or slot with just the values a test needs, and most tests pass
 * them straight to flatten_zone_for_field. The last tests run whole field lists through
 * rebuild_flatten_zones and collect_flatten_zones.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/flatten_zones.h"

namespace tavu::assets {
namespace {

// The tests vary the cell size because both the snapping and the blend width depend on it.
CanonicalWorldDefinition grid_definition(std::int32_t cell, std::int32_t bias_x = 0, std::int32_t bias_y = 0) {
  CanonicalWorldDefinition d;
  d.terrain.width = 641;
  d.terrain.height = 481;
  d.terrain.cell_size_mm = cell;
  d.terrain.world_x_bias_mm = bias_x;
  d.terrain.world_y_bias_mm = bias_y;
  return d;
}

// Sets only the id and centre. Such a field has nothing to measure and gives no zone until a test
// adds an extent, slot, construct or pad.
WorldFieldDefinition field(std::string id, std::int32_t x, std::int32_t y) {
  WorldFieldDefinition f;
  f.field_id = std::move(id);
  f.center_mm = {x, y};
  return f;
}

// The offset is relative to the field's centre, not a world position.
WorldFieldServiceSlot slot(std::int32_t x, std::int32_t y) {
  WorldFieldServiceSlot s;
  s.offset_mm = {x, y, 0};
  return s;
}

TEST(FlattenZones, DetailAreaSnapping) {
  struct Case {
    Int32Pair centre, half;
    FlattenZone zone;
  };
  // In the first case the snapped x range [0, 300000] gives centre 150000 and half extent 150000,
  // while y gives 75000 for both. In the second, 140000 and 160000 would both land on 150000 and
  // leave no width. The reference point stays at the field's centre in both.
  const Case cases[] = {
      // [-20000, 220000] x [60000, 140000] snaps outwards to [0, 300000] x [0, 150000].
      {{100000, 100000}, {120000, 40000}, {100000, 100000, 150000, 75000, 150000, 75000, 450000}},
      // A box that would vanish on both axes stays unsnapped.
      {{150000, 150000}, {10000, 10000}, {150000, 150000, 150000, 150000, 10000, 10000, 450000}},
  };
  const CanonicalWorldDefinition d = grid_definition(150000);
  for (const Case& c : cases) {
    WorldFieldDefinition f = field("f", c.centre[0], c.centre[1]);
    f.detail_half_extents_mm = c.half;
    EXPECT_EQ(flatten_zone_for_field(d, nullptr, f), c.zone) << c.centre[0];
  }
}

TEST(FlattenZones, EmptyRectangleSuppressesTheDetailArea) {
  const CanonicalWorldDefinition d = grid_definition(150000);
  WorldFieldDefinition f = field("f", 0, 0);
  f.rectangle_min_mm = Int32Pair{-50, -50};
  // A rectangle that is present but has no width ends the measuring. The detail area below would
  // give a zone on its own, as the same extents do for field a in ConstructsGoToTheNearestField.
  f.rectangle_size_mm = Int32Pair{0, 100};
  f.detail_half_extents_mm = Int32Pair{1000, 1000};
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, f), std::nullopt);
  // A field with nothing to measure has no zone either.
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, field("g", 0, 0)), std::nullopt);
}

TEST(FlattenZones, SingleServiceSlot) {
  WorldFieldDefinition f = field("f", 0, 0);
  // The box spans the field's centre and the slot: [0, 10] x [-20, 0], so centre (5, -10) and half
  // extents (5, 10). At a cell of 150000 both axes would shrink to nothing, so they stay as
  // measured.
  f.service_slots = {slot(10, -20)};
  EXPECT_EQ(flatten_zone_for_field(grid_definition(150000), nullptr, f), (FlattenZone{0, 0, 5, -10, 5, 10, 450000}));
  // Cell 1: t = 0, so each edge moves one cell outwards.
  EXPECT_EQ(flatten_zone_for_field(grid_definition(1), nullptr, f), (FlattenZone{0, 0, 5, -10, 6, 11, 3}));
  // A cell size below 2 counts as 1.
  EXPECT_EQ(flatten_zone_for_field(grid_definition(0), nullptr, f), (FlattenZone{0, 0, 5, -10, 6, 11, 3}));
  EXPECT_EQ(flatten_zone_for_field(grid_definition(-7), nullptr, f), (FlattenZone{0, 0, 5, -10, 6, 11, 3}));
}

// With the anchor at 400000 the construct is 400000 from a and 200000 from b, so it widens b
// alone.
TEST(FlattenZones, ConstructsGoToTheNearestField) {
  CanonicalWorldDefinition d = grid_definition(150000);
  WorldFieldDefinition a = field("a", 0, 0);
  WorldFieldDefinition b = field("b", 600000, 0);
  a.detail_half_extents_mm = b.detail_half_extents_mm = Int32Pair{1000, 1000};
  d.fields = {a, b};
  WorldConstructParentDefinition c;
  c.anchor_mm = {400000, 0, 0};
  d.constructs = {c};
  // The x range [400000, 601000] snaps to [300000, 600000], which gives centre 450000 and half
  // extent 150000. The y range [-1000, 1000] would vanish, so it stays unsnapped; each axis is
  // decided by itself.
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, b), (FlattenZone{600000, 0, 450000, 0, 150000, 1000, 450000}));
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, a), (FlattenZone{0, 0, 0, 0, 1000, 1000, 450000}));
  // Equally far from both: it counts for both.
  d.constructs[0].anchor_mm = {300000, 0, 0};
  // The construct stretches a to [-1000, 300000], snapped to [0, 300000], and b to [300000,
  // 601000], snapped to [300000, 600000].
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, a), (FlattenZone{0, 0, 150000, 0, 150000, 1000, 450000}));
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, b), (FlattenZone{600000, 0, 450000, 0, 150000, 1000, 450000}));
}

// A construct counts up to and including 500000 from the field's centre. The z values 99 and 5
// have no influence on the zone.
TEST(FlattenZones, ConstructRangeAndChildren) {
  CanonicalWorldDefinition d = grid_definition(150000);
  WorldFieldDefinition f = field("f", 0, 0);
  d.fields = {f};
  WorldConstructParentDefinition c;
  c.anchor_mm = {500001, 0, 0};
  d.constructs = {c};
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, f), std::nullopt);  // just out of range
  d.constructs[0].anchor_mm = {500000, 0, 99};
  WorldConstructChildDefinition child;
  // A child's offset is added to its parent's anchor: 500000 - 700000 = -200000. In x the box then
  // snaps to [-300000, 600000], which gives centre 150000 and half extent 450000.
  child.offset_mm = {-700000, 20, 5};
  d.constructs[0].children = {child};
  // Box [-200000, 500000] x [0, 20] before snapping.
  EXPECT_EQ(flatten_zone_for_field(d, nullptr, f), (FlattenZone{0, 0, 150000, 10, 450000, 10, 450000}));
}

// Puts the competing layout and the prefix assignment ahead of the exact ones, so a lookup that
// simply took the first match would choose the 2 x 2 pad for field/x and fail.
WorldScaleContractDefinition contract_with_pad(std::int32_t px, std::int32_t py) {
  WorldScaleContractDefinition c;
  WorldFieldLayoutDefinition layout;
  layout.layout_id = "pad";
  layout.field_pad_size_mm = {px, py};
  WorldFieldLayoutDefinition other = layout;
  other.layout_id = "other";
  other.field_pad_size_mm = {2, 2};
  c.layout_families = {other, layout};
  WorldFieldLayoutAssignment by_prefix;
  by_prefix.layout_id = "other";
  by_prefix.field_id_prefixes = {"field/"};
  WorldFieldLayoutAssignment exact;
  exact.layout_id = "pad";
  exact.field_ids = {"field/x"};
  c.field_layout_assignments = {by_prefix, exact};
  return c;
}

TEST(FlattenZones, LayoutPadExactMatchBeatsEarlierPrefix) {
  const CanonicalWorldDefinition d = grid_definition(150000);
  const WorldFieldDefinition f = field("field/x", 0, 0);
  const WorldScaleContractDefinition c = contract_with_pad(601, 301);
  // Pad halves rounded down: [-300, 300] x [-150, 150], no snap at cell 150000.
  EXPECT_EQ(flatten_zone_for_field(d, &c, f), (FlattenZone{0, 0, 0, 0, 300, 150, 450000}));
  // A prefix match picks the other layout.
  EXPECT_EQ(flatten_zone_for_field(d, &c, field("field/y", 0, 0)), (FlattenZone{0, 0, 0, 0, 1, 1, 450000}));
  // No assignment, a pad below 1, or no such layout: no pad.
  EXPECT_EQ(flatten_zone_for_field(d, &c, field("other/z", 0, 0)), std::nullopt);
  // One side below 1 is enough to discard the pad, even though the other side is 300.
  const WorldScaleContractDefinition empty_pad = contract_with_pad(0, 300);
  EXPECT_EQ(flatten_zone_for_field(d, &empty_pad, f), std::nullopt);
  WorldScaleContractDefinition missing_layout = c;
  // The assignment still names "pad", but no layout of that id is left to give a size.
  missing_layout.layout_families.clear();
  EXPECT_EQ(flatten_zone_for_field(d, &missing_layout, f), std::nullopt);
}

// The built-in world's airfield shape: rectangle, detail area, eight slots, a
// hangar construct at the centre and the contract's 600 x 300 m pad.
CanonicalWorldDefinition release_like_world() {
  // The biases are half the grid's span, 640 * 150000 / 2 and 480 * 150000 / 2, which puts the
  // world origin in the middle of the grid.
  CanonicalWorldDefinition d = grid_definition(150000, 48000000, 36000000);
  const std::pair<const char*, Int32Pair> centres[] = {{"field/amanty", {-2400000, -3150000}},
                                                       {"field/coincy", {9900000, 150000}}};
  for (const auto& [id, c] : centres) {
    WorldFieldDefinition f = field(id, c[0], c[1]);
    f.rectangle_size_mm = Int32Pair{600000, 300000};
    f.rectangle_min_mm = Int32Pair{c[0] - 300000, c[1] - 150000};
    // Reaches 3000 further in y than the rectangle. The field centres lie on grid lines, so
    // snapping pulls that excess back and the half extent ends at 150000.
    f.detail_half_extents_mm = Int32Pair{300000, 153000};
    WorldConstructParentDefinition hangars;
    hangars.anchor_mm = {c[0], c[1], 0};
    for (std::int32_t row : {-95000, 95000})
      for (std::int32_t x : {-180000, -60000, 60000, 180000}) {
        f.service_slots.push_back(slot(x, row));
        // Two children per slot make sixteen per field. The outermost is 181200 from the centre in
        // x, well inside the rectangle, so slots and hangars don't widen the zone.
        for (std::int32_t side : {-1200, 1200}) {
          WorldConstructChildDefinition child;
          child.offset_mm = {x + side, row, 0};
          hangars.children.push_back(child);
        }
      }
    d.fields.push_back(f);
    d.constructs.push_back(hangars);
  }
  return d;
}

TEST(FlattenZones, ReleaseLikeFieldsWithAndWithoutContract) {
  CanonicalWorld world;
  world.definition = release_like_world();
  WorldScaleContractDefinition contract = contract_with_pad(600000, 300000);
  // The field ids here match only the prefix assignment, which contract_with_pad points at
  // "other". Without this change the 600000 x 300000 pad would never be used.
  contract.field_layout_assignments[0].layout_id = "pad";
  // The pad covers the same area as the rectangle, so both passes expect equal zones. The casts
  // give the list one element type, which nullptr and an address would not share by themselves.
  for (const WorldScaleContractDefinition* c : {static_cast<const WorldScaleContractDefinition*>(nullptr),
                                                static_cast<const WorldScaleContractDefinition*>(&contract)}) {
    world.flatten_zones = {FlattenZone{}};  // replaced, not appended to
    rebuild_flatten_zones(world, c);
    ASSERT_EQ(world.flatten_zones.size(), 2u);
    EXPECT_EQ(world.flatten_zones[0], (FlattenZone{-2400000, -3150000, -2400000, -3150000, 300000, 150000, 450000}));
    EXPECT_EQ(world.flatten_zones[1], (FlattenZone{9900000, 150000, 9900000, 150000, 300000, 150000, 450000}));
  }
}

// The middle field has nothing to measure, so the zone at index 1 belongs to the field at index 2.
// Zone and field indexes must not be assumed to match.
TEST(FlattenZones, CollectKeepsFieldOrderAndSkipsFieldsWithoutZone) {
  CanonicalWorldDefinition d = grid_definition(150000);
  WorldFieldDefinition first = field("1", 0, 0);
  first.service_slots = {slot(10, 10)};
  WorldFieldDefinition third = field("3", 1000, 0);
  third.service_slots = {slot(10, 10)};
  d.fields = {first, field("2", 500, 0), third};
  const auto zones = collect_flatten_zones(d.fields, d, nullptr);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].reference_x_mm, 0);
  EXPECT_EQ(zones[1].reference_x_mm, 1000);
  // d still holds three fields here, so the list passed first alone decides which fields are
  // visited.
  EXPECT_TRUE(collect_flatten_zones({}, d, nullptr).empty());
}

}  // namespace
}  // namespace tavu::assets
