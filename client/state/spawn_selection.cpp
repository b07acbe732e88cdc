/*
 * Works out which side or field to propose next and which field counts as selected, without
 * changing the session. Both cycling functions give nothing while the player has an aircraft, find
 * the current choice in a list and step around its ends. The label, name and full test all start
 * from selected_spawn_field, so they describe the same field.
 */
#include "client/state/spawn_selection.h"

#include <fmt/format.h>

#include "client/state/session_queries.h"
#include "support/text.h"

namespace tavu::state {

std::optional<std::string> cycle_side_selection(const SessionRecord& session, const AircraftRecord& fleet,
                                                std::int32_t direction) {
  const auto& sides = session.world.sides;
  if (has_local_aircraft(session, fleet) || sides.empty()) return std::nullopt;
  const bool forward = direction >= 0;
  const std::size_t count = sides.size();
  // The start index for a player without a known side, chosen so that one step lands on an end of
  // the list. With three sides, forward starts at 2 and proposes index 0, while backward starts at
  // 0 and proposes index 2.
  std::size_t c = forward ? count - 1 : 0;
  const SessionMemberSnapshot* member = local_member(session);
  if (member != nullptr && member->side_id) {
    for (std::size_t i = 0; i < count; ++i) {
      if (sides[i].side_id == *member->side_id) {
        c = i;
        break;
      }
    }
  }
  if (forward) return sides[(c + 1) % count].side_id;
  return sides[c == 0 ? count - 1 : c - 1].side_id;
}

// The pointers lead into `fields` and hold only while that vector is unchanged. A field without a
// side is open to all, and a player without a side gets only such fields. Free slots are not
// looked at, so a full field stays in the list.
std::vector<const WorldRuntimeFieldSnapshot*> eligible_spawn_fields(
    const std::vector<WorldRuntimeFieldSnapshot>& fields, const std::optional<std::string>& member_side) {
  std::vector<const WorldRuntimeFieldSnapshot*> out;
  for (const auto& f : fields) {
    if (!f.is_operational || f.spawn_slots.empty()) continue;
    if (f.side_id && (!member_side || *member_side != *f.side_id)) continue;
    out.push_back(&f);
  }
  return out;
}

std::optional<std::string> cycle_field_selection(const SessionRecord& session, const AircraftRecord& fleet,
                                                 std::int32_t direction) {
  if (has_local_aircraft(session, fleet)) return std::nullopt;
  const SessionMemberSnapshot* member = local_member(session);
  const std::optional<std::string> side = member != nullptr ? member->side_id : std::nullopt;
  const auto eligible = eligible_spawn_fields(session.world.fields, side);
  if (eligible.empty()) return std::nullopt;
  std::optional<std::string> current;
  if (member != nullptr && member->selected_spawn_field_id) {
    current = member->selected_spawn_field_id;
  } else {
    current = session.world.default_spawn_field_id;
  }
  // A current field that is unset or not eligible counts as the first one: forward then proposes
  // the second and backward the last. With a single eligible field, both directions return it.
  std::size_t e = 0;
  if (current) {
    for (std::size_t i = 0; i < eligible.size(); ++i) {
      if (eligible[i]->field_id == *current) {
        e = i;
        break;
      }
    }
  }
  const std::size_t n = eligible.size();
  if (direction >= 0) return eligible[e + 1 == n ? 0 : e + 1]->field_id;
  return eligible[e == 0 ? n - 1 : e - 1]->field_id;
}

namespace {

const WorldRuntimeFieldSnapshot* field_by_id(const std::vector<WorldRuntimeFieldSnapshot>& fields,
                                             std::string_view id) {
  for (const auto& f : fields) {
    if (f.field_id == id) return &f;
  }
  return nullptr;
}

}  // namespace

// An id that is not in the field list falls through to the next choice. Neither side nor
// operational state is tested, so the result can be a field that is down. Null means the world has
// no fields.
const WorldRuntimeFieldSnapshot* selected_spawn_field(const SessionRecord& session) {
  const auto& fields = session.world.fields;
  const SessionMemberSnapshot* member = local_member(session);
  if (member != nullptr && member->selected_spawn_field_id) {
    if (const auto* f = field_by_id(fields, *member->selected_spawn_field_id)) return f;
  }
  if (session.world.default_spawn_field_id) {
    if (const auto* f = field_by_id(fields, *session.world.default_spawn_field_id)) return f;
  }
  return fields.empty() ? nullptr : &fields.front();
}

std::string field_status_label(const SessionRecord& session) {
  const WorldRuntimeFieldSnapshot* f = selected_spawn_field(session);
  if (f == nullptr) return "NO FIELD";
  if (!f->is_operational) return "RUNWAY DOWN";
  // Capacity 0 means no slot count applies, so the field is open whatever the available count
  // says. With a capacity of 4 and none free, the text is "SLOTS 0/4 FULL".
  if (f->spawn_slot_capacity == 0) return "OPEN";
  return fmt::format("SLOTS {}/{} {}", f->available_spawn_slot_count, f->spawn_slot_capacity,
                     f->available_spawn_slot_count != 0 ? "OPEN" : "FULL");
}

// True in just those cases where field_status_label ends in FULL.
bool selected_field_is_full(const SessionRecord& session) {
  const WorldRuntimeFieldSnapshot* f = selected_spawn_field(session);
  return f != nullptr && f->is_operational && f->spawn_slot_capacity != 0 && f->available_spawn_slot_count == 0;
}

std::string selected_field_name_text(const SessionRecord& session) {
  const WorldRuntimeFieldSnapshot* f = selected_spawn_field(session);
  if (f == nullptr) return "NONE";
  std::string text = support::ascii_upper(f->display_name);
  if (!f->is_operational) text += " DOWN";
  return text;
}

}  // namespace tavu::state
