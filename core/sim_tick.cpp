/*
 * Advances the world by one tick and decides who is credited for each crash. step_sim_world runs
 * the commands, flight, bombs, static collisions, aircraft collisions and due hits in that order,
 * all adding to one event list. After each stage the new damage events are turned into credits.
 * Only then does process_kills rebuild the list with kill and assist events ahead of each crash,
 * so credits from all stages count. world.tick keeps its old value until that is done.
 */
#include "core/sim_tick.h"

#include <algorithm>

#include "core/collisions.h"
#include "core/damage_model.h"
#include "core/flight_model.h"
#include "core/projectiles.h"

namespace tavu::core {

namespace {

std::uint64_t credit_expiry(std::uint64_t tick) {
  // A credit from tick 100 expires at 1900: it still counts at 1900 and is pruned at 1901. The
  // test keeps the sum from wrapping near the maximum.
  return tick > UINT64_MAX - kCreditLifetimeTicks ? UINT64_MAX : tick + kCreditLifetimeTicks;
}

void prune_credits(SimWorld& world, std::uint64_t now) {
  std::erase_if(world.damage_credits, [&](const SimDamageCredit& c) { return credit_expiry(c.tick) < now; });
}

// Engine at 7 or more, or a wing, fin or tailplane at 18 or more.
bool shows_effective_damage(std::uint32_t word) {
  if (damage_part(word, kPartEngine) >= 7) return true;
  // Relies on the part numbers from right wing to tailplane being consecutive.
  for (std::uint8_t part = kPartRightWing; part <= kPartTailplane; ++part) {
    if (damage_part(word, part) >= 18) return true;
  }
  return false;
}

// Kill and assist events for a crash of `victim`, appended before the crash
// event itself.
void credit_crash(SimWorld& world, std::uint64_t victim, std::uint64_t tick_at_entry, std::vector<SimEvent>& out) {
  std::vector<std::uint64_t> attackers;
  // Walks from newest to oldest, so the first attacker found is the one who did damage last.
  // Credits in the order A, B, A make A the killer and B the assistant.
  for (auto it = world.damage_credits.rbegin(); it != world.damage_credits.rend(); ++it) {
    if (it->victim != victim || it->attacker == victim || credit_expiry(it->tick) < tick_at_entry) continue;
    if (std::find(attackers.begin(), attackers.end(), it->attacker) == attackers.end()) {
      attackers.push_back(it->attacker);
    }
  }
  if (!attackers.empty()) {
    const std::uint64_t killer = attackers.front();
    out.emplace_back(SimKillEvent{killer, victim});
    const SimAircraft* victim_aircraft = find_aircraft(world, victim);
    for (std::size_t i = 1; i < attackers.size(); ++i) {
      const SimAircraft* assistant = find_aircraft(world, attackers[i]);
      // Team mates of the victim get no assist. An attacker without an aircraft record cannot be
      // compared and keeps it.
      if (assistant != nullptr && victim_aircraft != nullptr && same_team(*assistant, *victim_aircraft)) continue;
      out.emplace_back(SimAssistEvent{attackers[i], victim});
    }
    SimAircraft* killer_aircraft = find_aircraft(world, killer);
    // Only the lowest bit of team_kill_penalty switches this on, and the killer must still be
    // live.
    if ((world.team_kill_penalty & 1) != 0 && killer_aircraft != nullptr && victim_aircraft != nullptr &&
        same_team(*killer_aircraft, *victim_aircraft) && is_live(*killer_aircraft)) {
      make_fatal(*killer_aircraft);
      out.emplace_back(SimKillEvent{std::nullopt, killer});
      // The killer's loss has just been reported with no killer named, so earlier damage to it
      // must not earn another kill when it crashes.
      forget_damage_credits(world, killer);
    }
  }
  forget_damage_credits(world, victim);
}

std::vector<SimEvent> process_kills(SimWorld& world, std::vector<SimEvent> events, std::uint64_t tick_at_entry) {
  std::vector<SimEvent> out;
  out.reserve(events.size());
  for (SimEvent& e : events) {
    if (const auto* crashed = std::get_if<SimCrashedEvent>(&e))
      credit_crash(world, crashed->aircraft_id, tick_at_entry, out);
    // Moved only after credit_crash has read the event; the original order is kept.
    out.push_back(std::move(e));
  }
  return out;
}

void apply_due_hits(SimWorld& world, std::uint64_t next_tick, std::vector<SimEvent>& events) {
  // The list is taken out first so that hits not yet due can be put back, in order, while looping.
  // The clear gives the moved-from vector a defined empty state.
  std::vector<SimDelayedHit> hits = std::move(world.delayed_hits);
  world.delayed_hits.clear();
  for (const SimDelayedHit& hit : hits) {
    if (hit.due_tick > next_tick) {
      world.delayed_hits.push_back(hit);
      continue;
    }
    // A hit whose target has no record is dropped.
    if (const std::optional<std::size_t> index = find_aircraft_index(world, hit.target)) {
      apply_sim_hit(world, hit.source, *index, hit.part, events);
    }
  }
}

}  // namespace

void record_damage_credits(SimWorld& world, const std::vector<SimEvent>& events, std::size_t start) {
  for (std::size_t i = start; i < events.size(); ++i) {
    const auto* damage = std::get_if<SimDamageEvent>(&events[i]);
    if (damage == nullptr || damage->source == 0 || damage->source == damage->target || damage->amount == 0) continue;
    const SimAircraft* target = find_aircraft(world, damage->target);
    // The target is judged as it stands after the stage, so damage from the stage in which it
    // crashed adds no credit.
    if (target == nullptr || target->active == 0 || target->crashed != 0) continue;
    // Looks at the total damage, not at this event's amount: a light hit on an engine already at 7
    // counts.
    if (target->fatal == 0 && !shows_effective_damage(target->damage_word)) continue;
    const auto& fatal_list = world.fatal_at_tick_start;
    // An aircraft already fatal when the tick began gives no further credits, so late hits cannot
    // take over the kill.
    if (std::find(fatal_list.begin(), fatal_list.end(), target->aircraft_id) != fatal_list.end()) continue;
    world.damage_credits.push_back(SimDamageCredit{damage->source, damage->target, world.tick});
  }
  prune_credits(world, world.tick);
}

SimStepResult step_sim_world(SimWorld& world, const std::vector<SimCommand>& commands) {
  const std::uint64_t tick = world.tick;
  // Taken before the commands run, so an aircraft that turns fatal during this step can still give
  // credit for it.
  world.fatal_at_tick_start.clear();
  for (const SimAircraft& a : world.aircraft) {
    if (a.fatal == 1) world.fatal_at_tick_start.push_back(a.aircraft_id);
  }

  std::vector<SimEvent> events = apply_sim_commands(world, commands);
  record_damage_credits(world, events, 0);

  // Index of the first event not yet scanned; moving it after each stage makes every event count
  // once.
  std::size_t mark = events.size();
  const auto record_since_mark = [&] {
    record_damage_credits(world, events, mark);
    mark = events.size();
  };

  for (SimAircraft& a : world.aircraft) {
    // Fatal aircraft keep flying until they crash; only inactive and crashed ones are skipped.
    if (a.active != 0 && a.crashed == 0) flight_step(a, world.terrain, world.flight_tuning, tick, events);
  }
  record_since_mark();
  step_bombs(world, events);
  record_since_mark();
  resolve_static_collisions(world.aircraft, world.terrain.static_objects, events);
  record_since_mark();
  resolve_aircraft_collisions(world.aircraft, world.friendly_fire, events);
  record_since_mark();
  const std::uint64_t next_tick = tick + 1;
  // Compares with the coming tick, so a hit due at 101 lands in the step that starts at 100.
  apply_due_hits(world, next_tick, events);
  record_since_mark();

  SimStepResult result;
  // Uses the tick from the start of the step, so a credit expiring exactly then still counts; the
  // prune below uses the new tick.
  result.events = process_kills(world, std::move(events), tick);
  world.tick = next_tick;
  prune_credits(world, next_tick);
  result.tick = world.tick;
  // Counts all commands passed in, including those that had no effect.
  result.commands = commands.size();
  result.live_aircraft = static_cast<std::size_t>(
      std::count_if(world.aircraft.begin(), world.aircraft.end(), [](const SimAircraft& a) { return is_live(a); }));
  return result;
}

}  // namespace tavu::core
