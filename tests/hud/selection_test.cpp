// Side and spawn-field choice: stepping through sides and eligible fields,
// the selected field's fallbacks, and the status texts.
#include <gtest/gtest.h>

#include "client/state/spawn_selection.h"
#include "tests/hud/frame_fixture.h"

namespace tavu::hud {
namespace {

using testing::field;
using testing::session;
using testing::side;

class Selection : public ::testing::Test {
 protected:
  // Kept as a member so that it lives as long as the test that uses the session.
  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
};

TEST_F(Selection, SidesWrapBothWays) {
  struct Case {
    std::optional<std::string> current;
    std::optional<std::string> forward;
    std::optional<std::string> backward;
  };
  // With two sides, both directions lead to the other one. When the current side is missing or not
  // in the list, forward starts at the first side and backward at the last.
  const Case cases[] = {
      {"side_b", "side_a", "side_a"},
      {"side_a", "side_b", "side_b"},
      {std::nullopt, "side_a", "side_b"},
      {"side_unknown", "side_a", "side_b"},
  };
  for (const Case& c : cases) {
    auto s = session(c.current);
    s.session.world.sides = {side("side_a", "Red"), side("side_b", "Blue")};
    EXPECT_EQ(cycle_side_selection(s.session, s.fleet, 1), c.forward) << c.current.value_or("none");
    EXPECT_EQ(cycle_side_selection(s.session, s.fleet, -1), c.backward) << c.current.value_or("none");
  }
  auto s = session("side_a");
  // The session starts with an empty side list, so there is nothing to step to and the result is
  // empty.
  EXPECT_EQ(cycle_side_selection(s.session, s.fleet, 1), std::nullopt);  // no sides
  s.session.local_player_id.reset();
  s.session.world.sides = {side("side_a", "Red"), side("side_b", "Blue")};
  EXPECT_EQ(cycle_side_selection(s.session, s.fleet, 5), "side_a");  // no local member, any positive step is forward
}

TEST_F(Selection, FieldsStepThroughTheEligibleOnes) {
  auto s = session("side_a");
  // Each of these breaks one rule: C is not operational, N has an empty list of spawn slots, and X
  // below belongs to the other side. That leaves F1, F2 and F3, in list order, for a member of
  // side_a; a field without a side is open to that member too.
  auto closed = field("C", "Closed", std::nullopt);
  closed.is_operational = false;
  auto no_slots = field("N", "Empty", std::nullopt);
  no_slots.spawn_slots.clear();
  s.session.world.fields = {field("F1", "One", "side_a"),   closed,   field("F2", "Two", std::nullopt),
                            field("X", "Theirs", "side_b"), no_slots, field("F3", "Three", "side_a")};
  struct Case {
    std::optional<std::string> current;
    std::string forward;
    std::string backward;
  };
  // Stepping wraps inside the eligible list, not the full one. A current field outside it counts
  // as index 0, so forward gives index 1, F2, and backward wraps to F3. Side stepping differs:
  // there an unknown start gives the first side.
  const Case cases[] = {
      {"F2", "F3", "F1"},
      {"F3", "F1", "F2"},
      {"F1", "F2", "F3"},
      // Not eligible (closed, no slots, other side) or unknown: counting starts at index 0.
      {"C", "F2", "F3"},
      {"N", "F2", "F3"},
      {"X", "F2", "F3"},
      {std::nullopt, "F2", "F3"},
  };
  for (const Case& c : cases) {
    s.session.members["p1"].selected_spawn_field_id = c.current;
    EXPECT_EQ(cycle_field_selection(s.session, s.fleet, 1), c.forward) << c.current.value_or("none");
    EXPECT_EQ(cycle_field_selection(s.session, s.fleet, -1), c.backward) << c.current.value_or("none");
  }
  // The default field stands in for a member without a choice.
  s.session.members["p1"].selected_spawn_field_id.reset();
  s.session.world.default_spawn_field_id = "F3";
  // F3 is the last eligible field, so a step forward from it wraps to F1.
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, 1), "F1");
  // A member without a side may only take fields without a side.
  s.session.members["p1"].side_id.reset();
  // F2 is now the sole eligible field and the default F3 is not, so both directions end on F2.
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, 1), "F2");
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, -1), "F2");
}

TEST_F(Selection, SingleFieldAndNothingWhileSpawned) {
  auto s = session("side_a");
  s.session.world.sides = {side("side_a", "Red"), side("side_b", "Blue")};
  s.session.world.fields = {field("F1", "One", "side_a")};
  s.session.members["p1"].selected_spawn_field_id = "F1";
  // A lone field is returned again, not an empty result; empty means that no change is possible.
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, 1), "F1");
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, -1), "F1");
  testing::spawn_local(s);
  // The sides and the field are still there, so it is the local spawn alone that stops both kinds
  // of stepping.
  EXPECT_EQ(cycle_field_selection(s.session, s.fleet, 1), std::nullopt);
  EXPECT_EQ(cycle_side_selection(s.session, s.fleet, 1), std::nullopt);
  EXPECT_EQ(cycle_side_selection(s.session, s.fleet, -1), std::nullopt);
}

TEST_F(Selection, SelectedFieldFallsBack) {
  auto s = session("side_a");
  // With no fields the pointer is null, so callers must check it; the two text functions handle
  // that themselves with fixed words.
  EXPECT_EQ(selected_spawn_field(s.session), nullptr);
  EXPECT_EQ(selected_field_name_text(s.session), "NONE");
  EXPECT_EQ(field_status_label(s.session), "NO FIELD");
  s.session.world.fields = {field("F1", "One", "side_b"), field("F2", "Two", std::nullopt)};
  s.session.members["p1"].selected_spawn_field_id = "gone";
  // The search goes from the member's choice to the world's default and then to the first field.
  // F1 belongs to side_b, so the stepping rules for sides do not apply here.
  EXPECT_EQ(selected_spawn_field(s.session)->field_id, "F1");  // no default: the first
  s.session.world.default_spawn_field_id = "F2";
  EXPECT_EQ(selected_spawn_field(s.session)->field_id, "F2");
  // Now both ids point to nothing, which must still end at the first field and not at null.
  s.session.world.default_spawn_field_id = "also-gone";
  EXPECT_EQ(selected_spawn_field(s.session)->field_id, "F1");
  s.session.members["p1"].selected_spawn_field_id = "F2";
  EXPECT_EQ(selected_spawn_field(s.session)->field_id, "F2");  // another side's field is still shown
}

TEST_F(Selection, StatusTextsAndFullness) {
  auto s = session("side_a");
  s.session.world.fields = {field("F1", "North Strip", "side_a")};
  // The reference stays valid because the field list is not resized after this.
  auto& f = s.session.world.fields[0];
  struct Case {
    bool operational;
    std::uint32_t capacity;
    std::uint32_t available;
    std::string label;
    bool full;
    std::string name;
  };
  // Full needs three things together: an operational field, a capacity above 0 and no free slot.
  // With capacity 0 the label is a plain "OPEN", and a closed field reports its runway instead of
  // its slots.
  const Case cases[] = {
      {true, 8, 3, "SLOTS 3/8 OPEN", false, "NORTH STRIP"},
      {true, 8, 0, "SLOTS 0/8 FULL", true, "NORTH STRIP"},
      {true, 0, 0, "OPEN", false, "NORTH STRIP"},
      {false, 8, 0, "RUNWAY DOWN", false, "NORTH STRIP DOWN"},
  };
  for (const Case& c : cases) {
    f.is_operational = c.operational;
    f.spawn_slot_capacity = c.capacity;
    f.available_spawn_slot_count = c.available;
    EXPECT_EQ(field_status_label(s.session), c.label);
    EXPECT_EQ(selected_field_is_full(s.session), c.full) << c.label;
    EXPECT_EQ(selected_field_name_text(s.session), c.name);
  }
  // Only ASCII letters are upper-cased.
  f.display_name = "\xC3\xA9t\xC3\xA9 nord";
  // The field is still closed from the last case, hence DOWN. The two-byte letters pass through
  // unchanged, while the plain t between them becomes T.
  EXPECT_EQ(selected_field_name_text(s.session), "\xC3\xA9T\xC3\xA9 NORD DOWN");
}

}  // namespace
}  // namespace tavu::hud
