/*
 * Keeps the smoke lists moving by one step per call of advance_smoke_effects. A step ages the
 * existing puffs and plumes first and queues new ones afterwards, so a new puff stays at age 0
 * until the next step. A crash enters as a burst plus a plume that later feeds wreck puffs, while
 * trails are timed by a counter per aircraft. All of them end in queue_timed_effect, which hashes
 * the current list length into the look of the puff, so the order of queueing is part of the
 * result.
 */
#include "client/state/smoke_effects.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/protocol/tick_time.h"
#include "client/state/session_queries.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

constexpr std::uint32_t kGolden = 0x9E3779B9U;

std::uint32_t kind_constant(SmokePuffKind kind) {
  switch (kind) {
    case SmokePuffKind::DamageTrail: return kSmokeKindDamageTrail;
    case SmokePuffKind::FatalTrail: return kSmokeKindFatalTrail;
    case SmokePuffKind::Wreck: return kSmokeKindWreck;
    case SmokePuffKind::CrashBurst: return kSmokeKindCrashBurst;
  }
  return kSmokeKindDamageTrail;
}

std::int32_t abs_sat(std::int32_t v) { return core::abs32_sat(v); }

}  // namespace

// The finalizer of 32-bit MurmurHash3. Each step can be undone, so two different inputs never give
// the same output, and 0 stays 0.
std::uint32_t smoke_fmix(std::uint32_t h) {
  h ^= h >> 16U;
  h *= 0x85EBCA6BU;
  h ^= h >> 13U;
  h *= 0xC2B2AE35U;
  h ^= h >> 16U;
  return h;
}

// The coordinates become unsigned so that negative values and overflow wrap in a defined way. The
// multiplications between them make their order count. The result is never 0.
std::uint32_t smoke_seed(std::uint32_t tick, std::uint32_t n, std::uint32_t kind_constant, std::int32_t x,
                         std::int32_t y, std::int32_t z) {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  const auto uz = static_cast<std::uint32_t>(z);
  std::uint32_t s = std::rotl(tick, 11) ^ (n * kGolden) ^ kind_constant ^ std::rotl(ux, 3);
  s = (s * 0x85EBCA6BU) ^ std::rotl(uy, 13);
  s = (s * 0xC2B2AE35U) ^ std::rotl(uz, 23);
  s ^= s >> 16U;
  return s == 0 ? 1 : s;
}

std::uint32_t smoke_pick(std::uint32_t seed, std::uint32_t k) { return smoke_fmix(seed ^ (k * kGolden)); }

void queue_timed_effect(EffectsRecord& effects, const SessionRecord& session, FixedVec3 position, SmokePuffKind kind,
                        std::int32_t height) {
  const auto n = static_cast<std::uint32_t>(effects.smoke_puffs.size());
  const std::uint32_t s = smoke_seed(session.tick, n, kind_constant(kind), position.x, position.y, position.z);
  const std::uint32_t g = smoke_pick(s, 1) % 100;
  // v is twice the starting size. A trail gets 5400 to 8370, a wreck 10800 to 16740 and a burst
  // 13500 to 41010, so v / 2 is at most 20505 and fits 16 bits.
  std::uint32_t v = 0;
  switch (kind) {
    case SmokePuffKind::DamageTrail:
    case SmokePuffKind::FatalTrail: v = 5400 + 30 * g; break;
    case SmokePuffKind::Wreck: v = 10800 + 60 * g; break;
    case SmokePuffKind::CrashBurst: v = ((smoke_pick(s, 2) % 25) + 25) * (g + 180) / 10 * 30; break;
  }
  SmokePuff puff;
  puff.position = position;
  puff.lifetime = 600 + 3 * (smoke_pick(s, 3) % 100);
  puff.seed = s;
  const std::int32_t h = height > 0 ? height : 0;
  // Smoke that starts higher rises more slowly: height 0 gives 24000 * 3 / 16 + 1000 = 5500,
  // height 8000 gives 4000, and from 24000 on the rate stays at 1000.
  const std::int32_t above = 24000 - h > 0 ? 24000 - h : 0;
  puff.rise_rate = above * 3 / 16 + 1000;
  puff.base_size = puff.size = static_cast<std::uint16_t>(v / 2);
  puff.shade_rate = static_cast<std::uint16_t>(900 + 8 * (smoke_pick(s, 4) % 10));
  puff.base_shade = puff.shade = kind == SmokePuffKind::DamageTrail ? 22 : 16;
  puff.kind = kind;
  effects.smoke_puffs.push_back(puff);
  if (effects.smoke_puffs.size() > kSmokePuffLimit) {
    effects.smoke_puffs.erase(effects.smoke_puffs.begin(),
                              effects.smoke_puffs.end() - static_cast<std::ptrdiff_t>(kSmokePuffLimit));
  }
}

void queue_labelled_effect_burst(EffectsRecord& effects, const SessionRecord& session, std::string_view label,
                                 FixedVec3 p) {
  effects.crash_plumes.push_back(CrashPlume{std::string(label), p, 0, kCrashPlumeInterval});
  // The offsets hash the loop index, while queue_timed_effect hashes the list length. x and y move
  // by -1200 to 1199, z only upward by 0 to 1799.
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::uint32_t s = smoke_seed(session.tick, i, kSmokeKindCrashBurst, p.x, p.y, p.z);
    const auto dx = static_cast<std::int32_t>(smoke_pick(s, 5) % 2400) - 1200;
    const auto dy = static_cast<std::int32_t>(smoke_pick(s, 6) % 2400) - 1200;
    const auto dz = static_cast<std::int32_t>(smoke_pick(s, 7) % 1800);
    queue_timed_effect(effects, session, {core::sat_add32(p.x, dx), core::sat_add32(p.y, dy), core::sat_add32(p.z, dz)},
                       SmokePuffKind::CrashBurst, 0);
  }
}

bool keep_crash_plume(const CrashPlume& plume, const presentation::TextKeySet& crashed) {
  return plume.age < kCrashPlumeSteps || (plume.label && crashed.contains(*plume.label));
}

void advance_smoke_effects(EffectsRecord& effects, const AircraftRecord& fleet, const PresentationRecord& presented,
                           const SessionRecord& session) {
  for (SmokePuff& puff : effects.smoke_puffs) {
    core::increment_saturating(puff.age);
    const std::int64_t age = puff.age;
    // A puff swells until step 240 and then shrinks by 10 per step: growth is 2800 at 240, 0 at
    // 520 and -3770 at 897. The clamp holds a small puff at size 1, where the 16-bit size would
    // otherwise wrap.
    const std::int64_t growth = age < 240 ? age * 700 / protocol::kTickRateHz : 5200 - 10 * age;
    puff.size = static_cast<std::uint16_t>(std::clamp<std::int64_t>(puff.base_size + growth, 1, 65535));
    const std::int32_t r = core::sat_add32(puff.rise_rate, puff.rise_remainder);
    puff.position.z = core::sat_add32(puff.position.z, r / protocol::kTickRateHz);
    // Carries what the division dropped, so the steps still add up to rise_rate over kTickRateHz
    // steps.
    puff.rise_remainder = r - protocol::kTickRateHz * (r / protocol::kTickRateHz);
    const std::uint64_t shade_growth = std::min<std::uint64_t>(255, age * puff.shade_rate / 60000);
    puff.shade = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, puff.base_shade + shade_growth));
  }
  std::erase_if(effects.smoke_puffs, [](const SmokePuff& p) { return p.age >= p.lifetime; });

  presentation::TextKeySet crashed;
  for (const auto& [id, a] : fleet.aircraft) {
    if (a.status.crashed) crashed.insert(id);
  }
  std::vector<FixedVec3> wreck_points;
  for (CrashPlume& plume : effects.crash_plumes) {
    core::increment_saturating(plume.age);
    const std::uint32_t c = plume.countdown;
    if (plume.countdown > 0) --plume.countdown;
    // c is the countdown before this step, so 1 fires and the period is 60 steps. A plume whose
    // aircraft is not crashed in the fleet emits at ages 60 to 540, nine puffs, and is dropped at
    // 600.
    if (c < 2 && (plume.age < kCrashPlumeSteps || (plume.label && crashed.contains(*plume.label)))) {
      wreck_points.push_back(plume.position);
      plume.countdown = kCrashPlumeInterval;
    }
  }
  std::erase_if(effects.crash_plumes, [&](const CrashPlume& p) { return !keep_crash_plume(p, crashed); });
  for (const FixedVec3& p : wreck_points) queue_timed_effect(effects, session, p, SmokePuffKind::Wreck, 0);

  std::erase_if(effects.smoke_emission_counters, [&](const auto& e) { return !fleet.aircraft.contains(e.first); });
  std::optional<std::string> local_id;
  if (auto id = local_aircraft_id(session)) local_id = std::string(*id);

  struct TrailPuff {
    FixedVec3 position;
    SmokePuffKind kind;
    std::int32_t height;
  };
  std::vector<TrailPuff> trail;
  for (const auto& [id, a] : fleet.aircraft) {
    // Dropping the counter makes a trail that starts again wait a full interval.
    if (!a.status.smoke_present || a.status.crashed) {
      effects.smoke_emission_counters.erase(id);
      continue;
    }
    const std::int32_t sum = core::sat_add32(
        core::sat_add32(abs_sat(a.linear_velocity.x), abs_sat(a.linear_velocity.y)), abs_sat(a.linear_velocity.z));
    std::int32_t q = sum / 10 * 3 / 1000;
    if (q < 5) q = 4;
    // This is 40 / q rounded, the number of steps between puffs. A velocity sum of 50000 gives q =
    // 15 and (22 + 120) / 45 = 3. A slow aircraft has q = 4 and waits 10 steps. From q = 81 the
    // interval is 0, which emits on each step.
    const std::int32_t interval = (3 * q / 2 + 120) / (3 * q);
    auto [it, inserted] = effects.smoke_emission_counters.try_emplace(id, 0);
    it->second = core::sat_add_u32(it->second, 1);
    if (static_cast<std::int64_t>(it->second) < interval) continue;
    it->second = 0;
    const bool is_local = local_id && *local_id == id;
    // Under a presentation delay, smoke of other aircraft is queued with its tick instead of drawn
    // now. The local aircraft is not delayed.
    if (!presented.delay || is_local) {
      trail.push_back({a.position, a.status.fatal ? SmokePuffKind::FatalTrail : SmokePuffKind::DamageTrail,
                       a.height_above_ground_mm});
    } else {
      effects.deferred_presentation_events.emplace_back(
          SmokeEmission{a.aircraft_id, session.tick, a.height_above_ground_mm, a.status.fatal});
    }
  }
  for (const TrailPuff& t : trail) queue_timed_effect(effects, session, t.position, t.kind, t.height);
}

}  // namespace tavu::state
