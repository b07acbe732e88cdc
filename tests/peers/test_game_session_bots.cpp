// The session's other aircraft: spawned in the air near the pilot's field,
// flown by a small altitude hold around a gentle turn, firing a burst every
// two seconds, and started again in the air when they crash, die or run out
// of rounds, so a long run always has company.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/fixed_math.h"
#include "core/terrain_contact.h"
#include "tests/peers/test_game_session.h"
#include "tests/peers/test_game_session_downlink.h"

namespace tavu::peers {
namespace {

constexpr std::uint64_t kFirstBotId = 100;              // simulation ids of players and aircraft
constexpr std::int32_t kBotHeightMm = 400'000;          // above the field's ground
constexpr std::int32_t kBotRingMm = 1'500'000;          // from the field centre
constexpr std::int32_t kBotSpeedMmS = 70'000;           // at the spawn
constexpr std::uint64_t kBurstEveryTicks = 120;         // a burst every two seconds
constexpr std::uint64_t kBurstTicks = 24;               // of which the trigger is held this long
constexpr std::uint64_t kRoundEveryTicks = 3;           // a round every third tick of a burst
constexpr std::uint64_t kChatEveryTicks = 600;          // one bot speaks every ten seconds
constexpr std::uint64_t kLongestFlightTicks = 90 * 60;  // then it starts again
constexpr std::int16_t kTurnRoll = 6;                   // within the core's +-50
constexpr std::int16_t kMaxPitch = 25;

}  // namespace

void TestGameSession::spawn_bot(Bot& bot, std::size_t index) {
  if (core::find_aircraft(sim_, bot.sim_id) != nullptr)
    core::apply_sim_commands(sim_, {core::SimDespawnAircraft{bot.sim_id}});
  const SessionField* field = spawn_field();
  const std::int32_t cx = field ? field->center_x_mm : 0, cy = field ? field->center_y_mm : 0;
  const double angle = 2.0 * M_PI * static_cast<double>(index) / std::max<std::size_t>(1, bots_.size());
  core::SimPose pose;
  pose.x = core::sat_add32(cx, static_cast<std::int32_t>(kBotRingMm * std::cos(angle)));
  pose.y = core::sat_add32(cy, static_cast<std::int32_t>(kBotRingMm * std::sin(angle)));
  pose.z = core::sat_add32(core::terrain_height_mm(sim_.terrain, pose.x, pose.y), kBotHeightMm);
  // Tangent to the ring, so the turn keeps them near the field.
  const double heading = angle + M_PI / 2.0;
  pose.heading = static_cast<std::int32_t>(std::fmod(heading * 180.0 / M_PI + 360.0, 360.0) * 1000.0);
  pose.vx = static_cast<std::int32_t>(kBotSpeedMmS * std::sin(heading));
  pose.vy = static_cast<std::int32_t>(kBotSpeedMmS * std::cos(heading));
  core::apply_sim_commands(sim_, {core::SimJoin{bot.sim_id}, core::SimSpawnAtPose{pose, bot.sim_id, bot.sim_id},
                                  core::SimToggleIgnition{bot.sim_id}});
  bot.spawned_tick = sim_.tick;
  bot.hold_z_mm = pose.z;
  ++record_.bot_spawns;
}

void TestGameSession::bot_commands(std::vector<core::SimCommand>& commands) {
  if (bots_.empty() && options_.bots > 0 && joined_) {
    bots_.resize(options_.bots);
    for (std::size_t i = 0; i < bots_.size(); ++i) {
      Bot& b = bots_[i];
      b.sim_id = kFirstBotId + i;
      b.aircraft_id = fmt::format("b{}", i + 1);
      b.player_id = fmt::format("bp{}", i + 1);
      b.callsign = fmt::format("bot{}", i + 1);
    }
    for (std::size_t i = 0; i < bots_.size(); ++i) spawn_bot(bots_[i], i);
  }
  for (std::size_t i = 0; i < bots_.size(); ++i) {
    Bot& bot = bots_[i];
    const core::SimAircraft* a = core::find_aircraft(sim_, bot.sim_id);
    if (a == nullptr || !core::is_live(*a) || a->primary_ammo_remaining == 0 ||
        sim_.tick - bot.spawned_tick > kLongestFlightTicks) {
      spawn_bot(bot, i);
      a = core::find_aircraft(sim_, bot.sim_id);
      if (a == nullptr) continue;
    }
    const std::uint64_t age = sim_.tick - bot.spawned_tick;
    const bool trigger = age % kBurstEveryTicks < kBurstTicks;
    core::SimControls c;
    c.throttle = 255;
    c.roll = kTurnRoll;
    // Climb when low, sink when high, damped by the vertical speed.
    const double err = static_cast<double>(bot.hold_z_mm) - a->position.z;
    c.pitch = static_cast<std::int16_t>(
        std::clamp(err / 4000.0 - a->velocity.z / 1000.0, -double{kMaxPitch}, double{kMaxPitch}));
    c.fire_primary = trigger ? 1 : 0;
    commands.push_back(core::SimSetControls{c, bot.sim_id});
    if (trigger && age % kRoundEveryTicks == 0) {
      commands.push_back(core::SimFirePrimary{bot.sim_id});
      ++record_.bot_rounds;
    }
  }
}

void TestGameSession::bot_chatter() {
  if (bots_.empty() || sim_.tick % kChatEveryTicks != 0) return;
  const Bot& bot = bots_[(sim_.tick / kChatEveryTicks) % bots_.size()];
  ojson chat{{"message_id", fmt::format("m{}", next_message_id_++)},
             {"session_id", options_.session_id},
             {"account_id", bot.sim_id},
             {"callsign", bot.callsign},
             {"channel", "global"},
             {"audience_side_id", nullptr},
             {"text", fmt::format("{} on patrol at tick {}", bot.callsign, sim_.tick)},
             {"created_at", "2026-01-01T00:00:00Z"}};
  send_reliable("chat", std::move(chat));
}

void TestGameSession::add_bot_records(ojson& members, ojson& aircraft) const {
  for (const Bot& bot : bots_) {
    members.push_back(ojson{{"player_id", bot.player_id},
                            {"account_id", bot.sim_id},
                            {"callsign", bot.callsign},
                            {"aircraft_id", bot.aircraft_id},
                            {"side_id", nullptr},
                            {"selected_spawn_field_id", nullptr}});
    if (const core::SimAircraft* a = core::find_aircraft(sim_, bot.sim_id))
      aircraft.push_back(aircraft_snapshot_json({a, bot.aircraft_id, bot.player_id, std::nullopt}));
  }
}

void TestGameSession::add_bot_movement(ojson& movement) const {
  for (const Bot& bot : bots_) {
    if (const core::SimAircraft* a = core::find_aircraft(sim_, bot.sim_id))
      movement.push_back(aircraft_movement_json({a, bot.aircraft_id, bot.player_id, std::nullopt}));
  }
}

}  // namespace tavu::peers
