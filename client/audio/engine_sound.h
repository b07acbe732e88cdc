// Engine sounds: the own engine's loop with its start follow-through, kept in
// step with throttle and spool, and the loops of up to five nearby remote
// engines with distance falloff and a Doppler pitch shift. Main thread only;
// a disabled output ignores all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/audio/audio_output.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::audio {

struct EngineSoundAction {
  enum class Kind : std::uint8_t { StartEngineLoop = 0, PlayFollowThrough = 1, StopEngineLoop = 2, SetEngineLevel = 3 };
  Kind kind = Kind::StartEngineLoop;
  float gain = 0;   // SetEngineLevel only
  float pitch = 0;  // SetEngineLevel only
  friend bool operator==(const EngineSoundAction&, const EngineSoundAction&) = default;
};

// Plans this frame's own-engine actions and updates the tracker. `aircraft`
// may be null (no aircraft); `skip_follow_through` is set in replay, where a
// change of aircraft joins a running engine.
std::vector<EngineSoundAction> plan_engine_sound_transitions(OwnEngineTracker& tracker,
                                                             const protocol::AircraftSnapshot* aircraft,
                                                             bool skip_follow_through);
void apply_engine_sound_action(EnabledAudio& audio, const EngineSoundAction& action);

void update_engine_sound_live(AudioOutput& output, const protocol::AircraftSnapshot* local_aircraft);
void update_engine_sound_replay(AudioOutput& output, const protocol::AircraftSnapshot* focused_aircraft);

inline constexpr std::size_t kRemoteEngineVoices = 5;

struct RemoteEngineCandidate {
  std::string aircraft_id;
  std::uint32_t distance = 0;  // millimetres
  float gain = 0;
  float pitch = 0;
  friend bool operator==(const RemoteEngineCandidate&, const RemoteEngineCandidate&) = default;
};

struct RemoteVoiceAction {
  enum class Kind : std::uint8_t { Start = 0, Fade = 1, Level = 2 };
  Kind kind = Kind::Start;
  std::uint8_t slot = 0;
  float gain = 0;   // Start and Level
  float pitch = 0;  // Level only
  friend bool operator==(const RemoteVoiceAction&, const RemoteVoiceAction&) = default;
};

// The sound of one other aircraft heard from the listener, or none when it
// is silent or out of range (wider for an aircraft that already has a voice).
std::optional<RemoteEngineCandidate> remote_engine_voice_params(const std::map<std::string, std::uint8_t>& slots,
                                                                const protocol::AircraftSnapshot& listener,
                                                                const protocol::AircraftSnapshot& other);

// Plans the remote voices (fades first, then the kept candidates' starts and
// levels) and updates the slots. A null listener fades every voice.
std::vector<RemoteVoiceAction> plan_remote_engine_voices(std::map<std::string, std::uint8_t>& slots,
                                                         const protocol::AircraftSnapshot* listener,
                                                         std::span<const protocol::AircraftSnapshot* const> others);

void update_remote_engine_sounds(AudioOutput& output, const protocol::AircraftSnapshot* listener,
                                 std::span<const protocol::AircraftSnapshot* const> others);

}  // namespace tavu::audio
