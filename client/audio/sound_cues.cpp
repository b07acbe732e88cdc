/*
 * Turns game happenings into commands for the audio output. A world event's kind and distance go
 * through build_world_event_cue, which only builds the command; play_world_event_cue picks the
 * impact sample beforehand and sends the result. Gun, empty-trigger and pause calls send their
 * commands directly, while the bomb drop goes through the world event path. The pause flag and the
 * impact cursor live in the output's enabled state, so they last from one call to the next.
 */
#include "client/audio/sound_cues.h"

#include <algorithm>
#include <cmath>

namespace tavu::audio {

namespace {

// Beyond this a remote crash is not heard; within the near distance at full level.
constexpr std::uint32_t kCrashFarMm = 210000;
constexpr std::uint32_t kCrashNearMm = 30000;

// Squared falloff between the two distances: at 120000 mm, f is 90000 / 180000 = 0.5, the factor
// 0.25 and the gain 0.2375. At exactly 210000 mm the gain is 0, which also counts as no sound.
std::optional<float> remote_crash_gain(std::uint32_t distance) {
  if (distance > kCrashFarMm) return std::nullopt;
  float factor = 1.0f;
  if (distance > kCrashNearMm) {
    // The divisor is kCrashFarMm - kCrashNearMm written out, so change it along with either
    // constant. The unsigned subtraction cannot wrap because larger distances have already
    // returned.
    const float f = std::min(1.0f, static_cast<float>(kCrashFarMm - distance) / 180000.0f);
    factor = f * f;
  }
  const float gain = 0.95f * factor;
  if (!(gain > 0.0f)) return std::nullopt;
  return gain;
}

}  // namespace

float distance_attenuation(std::uint32_t distance, std::uint32_t k) {
  // Whole steps only: a distance below k is not attenuated at all. k must not be 0. For a bomb
  // impact at 60000 mm with k 30, 2000 steps give 0.1 and a final gain of 0.088.
  const std::uint32_t steps = std::min<std::uint32_t>(distance / k, 10000);
  const float e = -static_cast<float>(steps);
  return std::pow(10.0f, e / 2000.0f);
}

std::optional<AudioCommand> build_world_event_cue(const EnabledAudio& audio, std::uint32_t kind, std::uint32_t value,
                                                  std::string_view impact_variant) {
  const auto sample = [&](std::string_view id) { return sample_index_of(audio, id); };
  // The enum has a fixed underlying type, so casting any number is defined, and an unlisted one
  // reaches the final return.
  switch (static_cast<WorldSoundKind>(kind)) {
    case WorldSoundKind::GroundContact:
      return PlayIfIdle{sample("audio/wheel_squeak"), 0.5f, VoiceKey::ground_contact()};
    case WorldSoundKind::BombLoaded: return Play{sample("audio/bomb_load_clunk"), 0.68f};
    case WorldSoundKind::BombImpact:
      return Play{sample("audio/bomb_explosion"), 0.88f * distance_attenuation(value, 30)};
    case WorldSoundKind::HeavyCollision:
      return Play{sample("audio/collision_heavy_main"), 0.88f * distance_attenuation(value, 30)};
    case WorldSoundKind::Impact: return Play{sample(impact_variant), 0.66f};
    case WorldSoundKind::LocalCrash: return Play{sample("audio/crash_fatal_primary"), 0.95f};
    case WorldSoundKind::RemoteCrash:
      if (const auto gain = remote_crash_gain(value)) {
        return PlayIfIdle{sample("audio/crash_fatal_primary"), *gain, VoiceKey::distant_crash()};
      }
      return std::nullopt;
    case WorldSoundKind::BombRelease:
      return PlayReplacing{sample("audio/bomb_drop"), 0.72f * distance_attenuation(value, 12), VoiceKey::bomb_drop()};
    case WorldSoundKind::BombFallEnded: return Stop{VoiceKey::bomb_drop()};
    case WorldSoundKind::KillConfirmed:
    case WorldSoundKind::LocalAircraftKilled: return std::nullopt;
  }
  return std::nullopt;  // unknown kinds play nothing
}

void set_audio_paused(AudioOutput& output, bool paused) {
  auto* audio = output.enabled_state();
  if (audio == nullptr || audio->paused == paused) return;
  audio->paused = paused;
  send_audio_command(*audio, SetPaused{paused});
}

void play_fire_cue(AudioOutput& output, bool secondary) {
  auto* audio = output.enabled_state();
  if (audio == nullptr) return;
  if (secondary) {
    // Shares its voice key with the BombRelease cue, so the Stop sent for BombFallEnded names this
    // sound too.
    send_audio_command(*audio, PlayReplacing{sample_index_of(*audio, "audio/bomb_drop"), 0.72f, VoiceKey::bomb_drop()});
  } else {
    send_audio_command(*audio, Play{sample_index_of(*audio, "audio/gun_fire_primary"), 0.6f});
  }
}

void play_bomb_drop_cue(AudioOutput& output, std::uint32_t distance) {
  play_world_event_cue(output, static_cast<std::uint32_t>(WorldSoundKind::BombRelease), distance);
}

void play_gun_empty_cue(AudioOutput& output) {
  auto* audio = output.enabled_state();
  if (audio == nullptr) return;
  send_audio_command(*audio, Play{sample_index_of(*audio, "audio/gun_fire_empty"), 0.45f});
}

void play_world_event_cue(AudioOutput& output, std::uint32_t kind, std::uint32_t value) {
  auto* audio = output.enabled_state();
  if (audio == nullptr) return;
  std::string_view variant;
  if (kind == static_cast<std::uint32_t>(WorldSoundKind::Impact) && !audio->impact_variants.empty()) {
    // Round robin over the sorted variants, for the whole run.
    const std::size_t n = audio->impact_variants.size();
    // The modulo keeps the index inside the list even if the stored cursor is past its end. With
    // three variants the picks run 0, 1, 2, 0.
    const std::size_t i = audio->impact_cursor % n;
    variant = audio->impact_variants[i];
    audio->impact_cursor = i + 1 == n ? 0 : i + 1;
  }
  if (auto command = build_world_event_cue(*audio, kind, value, variant)) send_audio_command(*audio, *command);
}

}  // namespace tavu::audio
