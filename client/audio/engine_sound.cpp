/*
 * Plans and sends the engine sounds of the followed aircraft and of the nearest others. Each half
 * has a planner, which turns snapshots and remembered state into a list of actions, and an
 * updater, which sends that list as commands. The planners change the tracker or slot map as if
 * the actions were already carried out, so every list must be applied once and in order. Loudness
 * and pitch come from throttle and spool; remote voices add distance and Doppler shift.
 */
#include "client/audio/engine_sound.h"

#include <algorithm>
#include <cmath>

namespace tavu::audio {

namespace {

using protocol::AircraftSnapshot;
using Action = EngineSoundAction;

// An engine at or above this spool still sounds with the ignition off.
constexpr std::int32_t kSpooledMilli = 2000;
// Starting needs a shorter range than keeping: at 200000 an aircraft keeps a voice it has but gets
// no new one, so flying along the limit does not switch the sound on and off.
constexpr std::uint32_t kRemoteStartRangeMm = 180000;
constexpr std::uint32_t kRemoteKeepRangeMm = 210000;
constexpr std::uint32_t kRemoteNearMm = 30000;

// Accepts null as not eligible, so a true result also tells callers that the pointer may be
// followed.
bool eligible(const AircraftSnapshot* s) {
  return s != nullptr && s->is_spawned && !s->status.fatal && !s->status.crashed;
}

float throttle_share(const AircraftSnapshot& s) {
  return std::min(1.0f, static_cast<float>(s.controls.throttle) / 255.0f);
}
// A power of 50000 gives 0.5; negative power counts as 0 and anything above 100000 as 1.
float spool_share(const AircraftSnapshot& s) {
  return std::min(1.0f, static_cast<float>(std::max(s.engine_spool_power_milli, 0)) / 100000.0f);
}

// Spool weighs more than throttle: shares of 0.8 and 0.5 give b = 0.56 + 0.15 = 0.71, so gain is
// about 0.62 and pitch about 1.63. Without an aircraft b stays 0, giving 0.42 and 0.72.
Action engine_level(const AircraftSnapshot* s) {
  float b = 0.0f;
  if (s != nullptr) b = std::min(1.0f, 0.3f * throttle_share(*s) + 0.7f * spool_share(*s));
  return Action{Action::Kind::SetEngineLevel, 0.28f * b + 0.42f, 1.28f * b + 0.72f};
}

}  // namespace

// Works in two steps: compare the snapshot with the tracker to choose an ending, then emit that
// ending's actions. Starting means the ignition is newly on and gets the one-shot sound; Running
// only needs the loop and its level.
std::vector<EngineSoundAction> plan_engine_sound_transitions(OwnEngineTracker& t, const AircraftSnapshot* s,
                                                             bool skip_follow_through) {
  const bool is_eligible = eligible(s);
  const bool ign = is_eligible && s->ignition_on;
  const bool spooled = is_eligible && s->engine_spool_power_milli >= kSpooledMilli;
  std::vector<Action> actions;
  enum class Ending { Off, Running, Starting } ending = Ending::Off;

  // An empty tracker equals no id, so the first eligible aircraft goes to the last branch.
  if (is_eligible && t.tracked_aircraft == s->aircraft_id) {
    ending = !ign ? Ending::Off : t.ignition_seen ? Ending::Running : Ending::Starting;
  } else if (!t.tracked_aircraft && !is_eligible) {
    ending = Ending::Off;
  } else {
    // A different aircraft, or the tracked one gone, crashed or replaced.
    if (t.loop_active) {
      // Must come before any new start, because the old and the new loop share one voice key.
      actions.push_back({Action::Kind::StopEngineLoop});
      t.loop_active = false;
    }
    t.ignition_seen = skip_follow_through && ign;
    // Losing eligibility clears the id, so a respawn under the same id is treated as a new
    // aircraft.
    t.tracked_aircraft = is_eligible ? std::optional<std::string>(s->aircraft_id) : std::nullopt;
    ending = !ign ? Ending::Off : skip_follow_through ? Ending::Running : Ending::Starting;
  }

  switch (ending) {
    case Ending::Starting: actions.push_back({Action::Kind::PlayFollowThrough}); [[fallthrough]];
    case Ending::Running:
      if (!t.loop_active) {
        actions.push_back({Action::Kind::StartEngineLoop});
        t.loop_active = true;
      }
      t.ignition_seen = true;
      actions.push_back(engine_level(s));
      break;
    case Ending::Off:
      // With the ignition off, the loop lives on while the spool is at 2000 or more, and its level
      // follows the spool down. Forgetting the ignition in both branches makes the next switch-on
      // play the one-shot again, even if the loop never stopped.
      if (t.loop_active && !spooled) {
        actions.push_back({Action::Kind::StopEngineLoop});
        t.loop_active = false;
        t.ignition_seen = false;
      } else {
        t.ignition_seen = false;
        if (is_eligible && t.loop_active) actions.push_back(engine_level(s));
      }
      break;
  }
  return actions;
}

void apply_engine_sound_action(EnabledAudio& audio, const EngineSoundAction& action) {
  const VoiceKey key = VoiceKey::own_engine();
  switch (action.kind) {
    case Action::Kind::StartEngineLoop:
      // The gain of 0.42 is the lowest that engine_level gives; the planner's level action right
      // after the start sets the real one.
      send_audio_command(audio, StartLoop{sample_index_of(audio, "audio/engine_loop_primary"), 0.42f, 0.3f, 0.3f, key});
      break;
    case Action::Kind::PlayFollowThrough:
      send_audio_command(audio, Play{sample_index_of(audio, "audio/engine_start_followthrough"), 0.45f});
      break;
    case Action::Kind::StopEngineLoop: send_audio_command(audio, FadeOut{2.0f, key}); break;
    case Action::Kind::SetEngineLevel: send_audio_command(audio, SetLoopLevel{action.gain, action.pitch, key}); break;
  }
}

namespace {

void update_own_engine(AudioOutput& output, const AircraftSnapshot* aircraft, bool skip_follow_through) {
  auto* audio = output.enabled_state();
  if (audio == nullptr) return;
  for (const auto& action : plan_engine_sound_transitions(audio->engine_tracker, aircraft, skip_follow_through)) {
    apply_engine_sound_action(*audio, action);
  }
}

}  // namespace

void update_engine_sound_live(AudioOutput& output, const AircraftSnapshot* local_aircraft) {
  update_own_engine(output, local_aircraft, false);
}

// Focusing an aircraft whose engine already runs goes straight to the loop. An ignition switched
// on while it is being followed still plays the one-shot, as in live play.
void update_engine_sound_replay(AudioOutput& output, const AircraftSnapshot* focused_aircraft) {
  update_own_engine(output, focused_aircraft, true);
}

std::optional<RemoteEngineCandidate> remote_engine_voice_params(const std::map<std::string, std::uint8_t>& slots,
                                                                const AircraftSnapshot& listener,
                                                                const AircraftSnapshot& other) {
  const std::uint32_t range = slots.contains(other.aircraft_id) ? kRemoteKeepRangeMm : kRemoteStartRangeMm;
  if (!eligible(&other)) return std::nullopt;
  if (other.engine_spool_power_milli < kSpooledMilli && !other.ignition_on) return std::nullopt;

  // Differences in 64 bits and their squares summed in 128: i32 differences
  // and i64 squares both overflow at the coordinate extremes.
  const std::int64_t dx = static_cast<std::int64_t>(other.position.x) - listener.position.x;
  const std::int64_t dy = static_cast<std::int64_t>(other.position.y) - listener.position.y;
  const std::int64_t dz = static_cast<std::int64_t>(other.position.z) - listener.position.z;
  const __int128 squares =
      static_cast<__int128>(dx) * dx + static_cast<__int128>(dy) * dy + static_cast<__int128>(dz) * dz;
  // Extreme positions can lie further apart than 32 bits hold, so the length is clamped before the
  // cast, which would otherwise be undefined.
  const double length = std::round(std::sqrt(static_cast<double>(squares)));
  const std::uint32_t distance = static_cast<std::uint32_t>(std::clamp(length, 0.0, 4294967295.0));
  if (distance > range) return std::nullopt;

  float falloff = 1.0f;
  if (distance > kRemoteNearMm) {
    // The factor is exactly 1 at 30000, so the volume has no jump there; at 120000 it is 0.5,
    // squared to 0.25, and at 210000 it reaches 0.
    const float f =
        std::min(1.0f, static_cast<float>(static_cast<std::int64_t>(kRemoteKeepRangeMm) - distance) / 180000.0f);
    falloff = f * f;
  }

  const float rx = static_cast<float>(dx);
  const float ry = static_cast<float>(dy);
  const float rz = static_cast<float>(dz);
  const float u = std::sqrt(rx * rx + ry * ry + rz * rz);
  float doppler = 0.0f;
  // Two aircraft at the same point have no direction between them; skipping the shift avoids a
  // division by zero.
  if (u > 1.1920929e-7f) {
    const float vx =
        static_cast<float>(static_cast<std::int64_t>(other.linear_velocity.x) - listener.linear_velocity.x);
    const float vy =
        static_cast<float>(static_cast<std::int64_t>(other.linear_velocity.y) - listener.linear_velocity.y);
    const float vz =
        static_cast<float>(static_cast<std::int64_t>(other.linear_velocity.z) - listener.linear_velocity.z);
    // The relative velocity projected on the line between the aircraft: closing at 40000 gives
    // -40000, which adds 0.04 to the pitch.
    const float radial = (vx * rx + vy * ry + vz * rz) / u;
    // Closing (negative radial speed) raises the pitch.
    doppler = std::clamp(radial / -80000.0f, -1.0f, 1.0f) * 0.08f;
  }

  const float b = std::min(1.0f, 0.7f * spool_share(other) + 0.3f * throttle_share(other));
  // Full power nearby gives (0.115 + 0.045) * 1.3 = 0.208, which is also the cap.
  const float gain = std::clamp((0.115f * b + 0.045f) * falloff * 1.3f, 0.0f, 0.208f);
  const float pitch = std::clamp(0.54f * b + 0.54f + doppler, 0.54f, 1.08f);
  return RemoteEngineCandidate{other.aircraft_id, distance, gain, pitch};
}

// Keeps the map from aircraft id to voice slot in step with the nearest audible aircraft. Without
// a listener every voice fades and the map is emptied.
std::vector<RemoteVoiceAction> plan_remote_engine_voices(std::map<std::string, std::uint8_t>& slots,
                                                         const AircraftSnapshot* listener,
                                                         std::span<const AircraftSnapshot* const> others) {
  using K = RemoteVoiceAction::Kind;
  std::vector<RemoteVoiceAction> actions;
  if (listener == nullptr) {
    for (const auto& [id, slot] : slots) actions.push_back({K::Fade, slot});
    slots.clear();
    return actions;
  }

  std::vector<RemoteEngineCandidate> kept;
  for (const auto* other : others) {
    if (other == nullptr) continue;
    if (auto c = remote_engine_voice_params(slots, *listener, *other)) kept.push_back(std::move(*c));
  }
  // Equal distances are settled by id, so the choice of voices does not depend on the order of the
  // input.
  std::stable_sort(kept.begin(), kept.end(), [](const RemoteEngineCandidate& a, const RemoteEngineCandidate& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.aircraft_id < b.aircraft_id;  // byte order
  });
  // An aircraft with a voice can lose it here to nearer ones, even while still in range.
  if (kept.size() > kRemoteEngineVoices) kept.resize(kRemoteEngineVoices);

  // Slots are released before new ones are given out, so a freed slot can be reused in the same
  // call, with its fade ahead of the new start in the list.
  for (auto it = slots.begin(); it != slots.end();) {
    const bool still = std::any_of(kept.begin(), kept.end(), [&](const auto& c) { return c.aircraft_id == it->first; });
    if (still) {
      ++it;
    } else {
      actions.push_back({K::Fade, it->second});
      it = slots.erase(it);
    }
  }

  bool used[kRemoteEngineVoices] = {};
  for (const auto& [id, slot] : slots) {
    if (slot < kRemoteEngineVoices) used[slot] = true;
  }
  for (const auto& c : kept) {
    if (const auto it = slots.find(c.aircraft_id); it != slots.end()) {
      actions.push_back({K::Level, it->second, c.gain, c.pitch});
      continue;
    }
    // Takes the lowest free slot: with 0 and 2 in use, the newcomer gets 1.
    std::uint8_t slot = 0;
    while (slot < kRemoteEngineVoices && used[slot]) ++slot;
    if (slot == kRemoteEngineVoices) continue;  // every slot taken
    used[slot] = true;
    slots.emplace(c.aircraft_id, slot);
    actions.push_back({K::Start, slot, c.gain});
    // A start carries no pitch, so the level has to follow it at once.
    actions.push_back({K::Level, slot, c.gain, c.pitch});
  }
  return actions;
}

void update_remote_engine_sounds(AudioOutput& output, const AircraftSnapshot* listener,
                                 std::span<const AircraftSnapshot* const> others) {
  auto* audio = output.enabled_state();
  if (audio == nullptr) return;
  const SampleIndex loop = sample_index_of(*audio, "audio/engine_loop_primary");
  for (const auto& a : plan_remote_engine_voices(audio->remote_engine_slots, listener, others)) {
    const VoiceKey key = VoiceKey::remote_engine(a.slot);
    switch (a.kind) {
      case RemoteVoiceAction::Kind::Start: send_audio_command(*audio, StartLoop{loop, a.gain, 0.0f, 0.22f, key}); break;
      case RemoteVoiceAction::Kind::Fade: send_audio_command(*audio, FadeOut{0.35f, key}); break;
      case RemoteVoiceAction::Kind::Level: send_audio_command(*audio, SetLoopLevel{a.gain, a.pitch, key}); break;
    }
  }
}

}  // namespace tavu::audio
