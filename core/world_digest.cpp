/*
 * Folds a world into one running hash: digest_sim_world walks the players, aircraft, hits, bombs,
 * credits and terrain and feeds their fields to a Digest, whose typed helpers all end in byte().
 * That single 64-bit state is carried through the whole walk, so the order of the calls is part of
 * the result. A field that isn't fed here can differ between two worlds without changing the
 * digest. Feeding values instead of raw structs keeps padding and host byte order out of the hash.
 */
#include "core/world_digest.h"

namespace tavu::core {

namespace {

// FNV-1a over the little-endian bytes of each value.
class Digest {
 public:
  // Shifting takes the lowest byte first on any host: 0x0102 goes in as 02, 01 and then six zero
  // bytes.
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // The cast zero-extends, so -1 is hashed as 0x00000000ffffffff, not as eight ff bytes.
  void i32(std::int32_t v) { u64(static_cast<std::uint32_t>(v)); }
  // The flag keeps an absent value apart from a present 0: the pairs are (0, 0) and (1, 0).
  void opt(const std::optional<std::uint64_t>& v) {
    u64(v.has_value() ? 1 : 0);
    u64(v.value_or(0));
  }
  void vec(const SimVec3& v) {
    i32(v.x);
    i32(v.y);
    i32(v.z);
  }
  // The length goes in ahead of a list's elements, so an item moved from the end of one list to
  // the start of the next still changes the hashed bytes.
  template <typename T>
  void size(const T& list) {
    u64(list.size());
  }
  std::uint64_t value() const { return h_; }

 private:
  // FNV-1a needs the xor before the multiply; the unsigned product wraps modulo 2^64.
  void byte(std::uint8_t b) {
    h_ ^= b;
    h_ *= 0x100000001b3ULL;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

void add_aircraft(Digest& d, const SimAircraft& a) {
  d.opt(a.team);
  d.opt(a.hard_landing);
  d.i32(a.height_above_ground_mm);
  d.u64(a.crashed);
  d.u64(a.flight_state);
  d.u64(a.ground_contact_probe_mask);
  d.u64(a.damage_word);
  d.u64(a.damage_level);
  d.u64(a.fatal);
  d.u64(a.aircraft_id);
  d.u64(a.player_id);
  d.i32(a.throttle_command);
  d.i32(a.engine_spool_power_milli);
  d.u64(a.ignition_on);
  d.i32(a.controls.pitch);
  d.i32(a.controls.roll);
  d.i32(a.controls.yaw);
  d.u64(a.controls.throttle);
  d.u64(a.controls.fire_primary);
  d.u64(a.controls.fire_secondary);
  d.u64(a.controls.toggle_ignition);
  d.i32(a.buffet.a);
  d.i32(a.buffet.b);
  d.i32(a.buffet.c);
  d.i32(a.buffet.d);
  d.u64(a.buffet.pending);
  d.vec(a.position);
  d.vec(a.orientation.right);
  d.vec(a.orientation.forward);
  d.vec(a.orientation.up);
  d.i32(a.attitude.pitch);
  d.i32(a.attitude.roll);
  d.i32(a.attitude.heading);
  d.vec(a.velocity);
  d.i32(a.rates.pitch);
  d.i32(a.rates.roll);
  d.i32(a.rates.yaw);
  d.u64(a.primary_fire_count);
  d.u64(a.secondary_release_count);
  d.i32(a.fuel_remaining_milli);
  d.i32(a.fuel_burn_remainder);
  d.u64(a.primary_ammo_remaining);
  d.u64(a.active);
  d.u64(a.aircraft_type);
  d.u64(a.bombs_remaining);
}

}  // namespace

std::uint64_t digest_sim_world(const SimWorld& w) {
  Digest d;
  d.size(w.players);
  for (const SimPlayer& p : w.players) {
    d.opt(p.bound_aircraft);
    d.u64(p.player_id);
    d.u64(p.flag_a);
    d.u64(p.flag_b);
  }
  d.size(w.aircraft);
  for (const SimAircraft& a : w.aircraft) add_aircraft(d, a);
  d.size(w.delayed_hits);
  for (const SimDelayedHit& h : w.delayed_hits) {
    d.u64(h.source);
    d.u64(h.target);
    d.u64(h.due_tick);
    d.u64(h.part);
    d.u64(h.immediate);
  }
  d.size(w.bombs);
  for (const SimBomb& b : w.bombs) {
    d.u64(b.bomb_id);
    d.u64(b.owner);
    d.u64(b.age);
    d.vec(b.position);
    d.vec(b.velocity);
  }
  d.u64(w.last_bomb_id);
  d.size(w.damage_credits);
  for (const SimDamageCredit& c : w.damage_credits) {
    d.u64(c.attacker);
    d.u64(c.victim);
    d.u64(c.tick);
  }
  d.size(w.fatal_at_tick_start);
  for (std::uint64_t id : w.fatal_at_tick_start) d.u64(id);
  d.u64(w.tick);
  d.u64(w.host_tag);
  d.u64(w.friendly_fire);
  d.u64(w.team_kill_penalty);
  d.u64(w.flight_tuning);
  const SimTerrain& t = w.terrain;
  d.size(t.heights);
  for (std::int32_t h : t.heights) d.i32(h);
  d.size(t.diagonal_selectors);
  for (std::uint8_t s : t.diagonal_selectors) d.u64(s);
  d.size(t.flattening_zones);
  for (const SimFlattenZone& z : t.flattening_zones) {
    for (std::int32_t v :
         {z.reference_x, z.reference_y, z.centre_x, z.centre_y, z.half_extent_x, z.half_extent_y, z.blend_distance}) {
      d.i32(v);
    }
  }
  d.size(t.static_objects);
  for (const SimStaticObject& o : t.static_objects) {
    for (const SimVec3* v : {&o.centre, &o.axis0, &o.axis1, &o.axis2}) d.vec(*v);
    d.i32(o.half_extent0);
    d.i32(o.half_extent1);
    d.i32(o.half_extent2);
  }
  d.u64(t.label.has_value() ? 1 : 0);
  // Going through unsigned char gives the same digest whether plain char is signed or not: byte
  // 0xe9 is hashed as 233, never sign-extended.
  for (char c : t.label.value_or("")) d.u64(static_cast<unsigned char>(c));
  d.u64(t.width);
  d.u64(t.height);
  d.i32(t.cell_size);
  d.i32(t.x_bias);
  d.i32(t.y_bias);
  d.i32(t.extra0);
  d.i32(t.extra1);
  return d.value();
}

}  // namespace tavu::core
