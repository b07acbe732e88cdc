// One-shot sounds for game happenings: the local aircraft's own fire, empty
// trigger and bomb release, the world sound events the session queues, and
// the replay's pause state. Main thread only; a disabled output ignores all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/audio/audio_command.h"
#include "client/audio/audio_output.h"

namespace tavu::audio {

enum class WorldSoundKind : std::uint32_t {
  GroundContact = 0,
  BombLoaded = 1,
  BombImpact = 2,
  HeavyCollision = 3,
  Impact = 4,
  KillConfirmed = 5,
  LocalAircraftKilled = 6,
  LocalCrash = 7,
  RemoteCrash = 8,
  BombRelease = 9,
  BombFallEnded = 10,
};

// A queued world sound: the kind and a distance in millimetres (or 0).
struct WorldSoundEvent {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  friend bool operator==(const WorldSoundEvent&, const WorldSoundEvent&) = default;
};

// 10^(-min(d / k, 10000) / 2000): 1 at 0, 0.1 at 2000 k, never below 1e-5.
float distance_attenuation(std::uint32_t distance, std::uint32_t k);

// The command for one world event, or none for a kind without a sound (or a
// crash too far away). `impact_variant` is the sample of an Impact.
std::optional<AudioCommand> build_world_event_cue(const EnabledAudio& audio, std::uint32_t kind, std::uint32_t value,
                                                  std::string_view impact_variant);

void set_audio_paused(AudioOutput& output, bool paused);
void play_fire_cue(AudioOutput& output, bool secondary);
void play_bomb_drop_cue(AudioOutput& output, std::uint32_t distance);
void play_gun_empty_cue(AudioOutput& output);
void play_world_event_cue(AudioOutput& output, std::uint32_t kind, std::uint32_t value);

}  // namespace tavu::audio
