/*
 * Keeps an aircraft's damage in the bit fields of one word and works out what it costs in flight.
 * Hits raise one field by a step, blasts fill a group of fields, and decode_damage_word scales a
 * base flight profile by the result. The damage level is derived from the word and must be
 * refreshed after a change: apply_sim_hit does so itself, while apply_blast_damage leaves it to
 * the caller.
 */
#include "core/damage_model.h"

#include <algorithm>

namespace tavu::core {

namespace {

struct FieldLayout {
  std::uint32_t shift;
  std::uint32_t max;
};
// Indexed by part number. Each maximum is all ones in binary and so doubles as the field's mask;
// the fields sit side by side and fill all 32 bits.
constexpr FieldLayout kFields[8] = {{0, 15}, {4, 15}, {8, 3}, {10, 3}, {12, 31}, {17, 31}, {22, 31}, {27, 31}};

constexpr std::int32_t scaled(std::int32_t base, std::int64_t factor_per_mille) {
  return clamp_i32(std::int64_t{base} * factor_per_mille / 1000);
}

// Lift and drag lost by a wing, per mille, from its field value.
constexpr std::int64_t wing_loss(std::uint32_t v) { return v >= 18 ? std::int64_t(v - 17) * 500 / 7 : 0; }

}  // namespace

std::uint32_t damage_part_max(std::uint8_t part) { return kFields[part & 7].max; }

std::uint32_t damage_part(std::uint32_t word, std::uint8_t part) {
  const FieldLayout f = kFields[part & 7];
  return (word >> f.shift) & f.max;
}

std::uint32_t with_damage_part(std::uint32_t word, std::uint8_t part, std::uint32_t value) {
  const FieldLayout f = kFields[part & 7];
  // Clamping keeps an oversized value from spilling into the next field.
  return (word & ~(f.max << f.shift)) | ((std::min(value, f.max)) << f.shift);
}

std::uint32_t damage_part_permille(std::uint8_t part, std::uint32_t value) {
  const std::uint32_t m = damage_part_max(part);
  // Half the maximum is added to round to nearest: 1 of 15 gives 1007 / 15 = 67.
  return (value * 1000 + m / 2) / m;
}

std::uint16_t damage_level_of(std::uint32_t word) {
  std::uint32_t best = 0;
  for (std::uint8_t p = 0; p < 8; ++p) best = std::max(best, damage_part_permille(p, damage_part(word, p)));
  return static_cast<std::uint16_t>(best);
}

std::uint32_t raise_damage_part(std::uint32_t word, std::uint8_t part, std::uint32_t by) {
  const std::uint32_t v = damage_part(word, part);
  const std::uint32_t m = damage_part_max(part);
  // Comparing with the room left avoids an overflow in v + by.
  return with_damage_part(word, part, by >= m - v ? m : v + by);
}

FlightProfile decode_damage_word(const FlightProfile& base, std::uint32_t word) {
  FlightProfile p = base;
  const std::int64_t right_loss = wing_loss(damage_part(word, kPartRightWing));
  const std::int64_t left_loss = wing_loss(damage_part(word, kPartLeftWing));
  // Values up to 17 cost nothing, 24 leaves 1000 - 7 * 500 / 7 = 500, and 31 leaves 0. The wings
  // follow the same curve through wing_loss.
  const auto surface_factor = [](std::uint32_t v) { return v >= 18 ? 1000 - std::int64_t(v - 17) * 500 / 7 : 1000; };
  const std::int64_t fin = surface_factor(damage_part(word, kPartFin));
  const std::int64_t tail = surface_factor(damage_part(word, kPartTailplane));
  const std::uint32_t e = damage_part(word, kPartEngine);
  // Thrust is whole up to 8, then 12 leaves 1000 - 571 = 429 and 15 leaves none.
  const std::int64_t engine = e < 9 ? 1000 : 1000 - std::int64_t(e - 8) * 1000 / 7;

  p[kProfThrust] = scaled(base[kProfThrust], engine);
  p[kProfRightLift] = scaled(base[kProfRightLift], 1000 - right_loss);
  p[kProfRightDrag] = scaled(base[kProfRightDrag], 1000 - right_loss);
  p[kProfLeftLift] = scaled(base[kProfLeftLift], 1000 - left_loss);
  p[kProfLeftDrag] = scaled(base[kProfLeftDrag], 1000 - left_loss);
  p[kProfRudder] = scaled(base[kProfRudder], fin);
  p[kProfElevator] = scaled(base[kProfElevator], tail);
  p[kProfPitchTrim] = scaled(base[kProfPitchTrim], tail);
  p[kProfGroundTrim] = scaled(base[kProfGroundTrim], tail);
  // A full airframe field overrides the scaling above. The loop clears every entry between its two
  // indices, so reordering the profile changes what is lost.
  if (damage_part(word, kPartAirframe) == 15) {
    p[kProfThrust] = 0;
    for (std::size_t i = kProfRightLift; i <= kProfGroundTrim; ++i) p[i] = 0;
  }
  return p;
}

void make_fatal(SimAircraft& a) {
  a.fatal = 1;
  a.damage_level = 1000;
  a.throttle_command = 0;
  a.ignition_on = 0;
  a.controls = SimControls{};
}

void apply_sim_hit(SimWorld& world, std::uint64_t source, std::size_t target_index, std::uint8_t part_byte,
                   std::vector<SimEvent>& events) {
  SimAircraft& a = world.aircraft[target_index];
  if (world.friendly_fire == 0) {
    const SimAircraft* s = find_aircraft(world, source);
    // A source that is not found does not count as a team mate, so its hit still lands.
    if (s != nullptr && same_team(*s, a)) return;
  }
  if (a.active == 0 || a.crashed != 0) return;
  if (a.fatal != 0) {
    events.emplace_back(SimDamageEvent{source, a.aircraft_id, 0});
    return;
  }
  // The hit byte numbers parts in reverse: 0 is the tailplane, 7 the engine. Larger bytes fall
  // back to the tailplane.
  const std::uint8_t part = part_byte < 8 ? static_cast<std::uint8_t>(7 - part_byte) : std::uint8_t{kPartTailplane};
  const std::uint32_t before = damage_part(a.damage_word, part);
  a.damage_word = raise_damage_part(a.damage_word, part, 1);
  const std::uint32_t after = damage_part(a.damage_word, part);
  a.damage_level = damage_level_of(a.damage_word);
  const bool surface = part >= kPartRightWing;
  // Must follow the level update, which would otherwise overwrite the 1000 set by make_fatal. Gear
  // and guns stop at 3 and cannot be fatal here.
  if ((surface && after >= 27) || (part <= kPartAirframe && after >= 14)) make_fatal(a);
  events.emplace_back(
      SimDamageEvent{source, a.aircraft_id, damage_part_permille(part, after) - damage_part_permille(part, before)});
}

bool apply_blast_damage(std::uint32_t& word, const SimVec3& point, const SimVec3& position, const SimBasis& basis) {
  const SimVec3 d = sat_sub(point, position);
  if (length32(d) > 29970) return false;
  const std::uint32_t before = word;
  std::uint32_t w = word;
  // Less than one whole unit to the right counts as left, so a blast at the aircraft's exact
  // position takes the left group.
  if (dot64(d, basis.right) >= kMillion) {
    w = with_damage_part(w, kPartEngine, 15);
    w = with_damage_part(w, kPartAirframe, 15);
    w = with_damage_part(w, kPartRightWing, 31);
  } else {
    w = with_damage_part(w, kPartGear, 3);
    w = with_damage_part(w, kPartGuns, 3);
    w = with_damage_part(w, kPartLeftWing, 31);
  }
  const bool behind = dot64(d, basis.forward) < kMillion;
  const bool below = dot64(d, basis.up) < kMillion;
  // The fin takes blasts from behind and below or from ahead and above; the two mixed cases go to
  // the tailplane.
  w = with_damage_part(w, behind == below ? kPartFin : kPartTailplane, 31);
  word = w;
  return w != before;
}

}  // namespace tavu::core
