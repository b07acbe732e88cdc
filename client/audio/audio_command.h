// What the main thread tells the mixer. A command is plain data: the sample
// is named by its index in the start-up's sample table, so the audio thread
// never frees a text it received.
#pragma once

#include <cstdint>
#include <limits>
#include <variant>

namespace tavu::audio {

// Which group a voice belongs to, so that later commands can find it again.
struct VoiceKey {
  enum class Kind : std::uint8_t { OwnEngine = 0, RemoteEngine = 1, BombDrop = 2, GroundContact = 3, DistantCrash = 4 };
  Kind kind = Kind::OwnEngine;
  std::uint8_t slot = 0;  // read only for RemoteEngine (0..4)

  static constexpr VoiceKey own_engine() { return {Kind::OwnEngine, 0}; }
  static constexpr VoiceKey remote_engine(std::uint8_t slot) { return {Kind::RemoteEngine, slot}; }
  static constexpr VoiceKey bomb_drop() { return {Kind::BombDrop, 0}; }
  static constexpr VoiceKey ground_contact() { return {Kind::GroundContact, 0}; }
  static constexpr VoiceKey distant_crash() { return {Kind::DistantCrash, 0}; }

  friend bool operator==(const VoiceKey&, const VoiceKey&) = default;
};

// Remote-engine keys match by slot; the others by kind alone.
constexpr bool voice_keys_match(VoiceKey a, VoiceKey b) {
  if (a.kind != b.kind) return false;
  return a.kind != VoiceKey::Kind::RemoteEngine || a.slot == b.slot;
}

// Index of a sample in the start-up's sample table.
using SampleIndex = std::uint32_t;
// The index of a name the table does not hold: the mixer ignores it.
inline constexpr SampleIndex kUnknownSample = std::numeric_limits<SampleIndex>::max();

struct SetPaused {
  bool paused = false;
};
struct Play {
  SampleIndex sample = kUnknownSample;
  float gain = 0;
};
struct PlayReplacing {
  SampleIndex sample = kUnknownSample;
  float gain = 0;
  VoiceKey key;
};
struct PlayIfIdle {
  SampleIndex sample = kUnknownSample;
  float gain = 0;
  VoiceKey key;
};
struct StartLoop {
  SampleIndex sample = kUnknownSample;
  float gain = 0;
  float delay_seconds = 0;
  float fade_in_seconds = 0;
  VoiceKey key;
};
struct FadeOut {
  float seconds = 0;
  VoiceKey key;
};
struct Stop {
  VoiceKey key;
};
struct SetLoopLevel {
  float gain = 0;
  float pitch = 0;
  VoiceKey key;
};

using AudioCommand = std::variant<SetPaused, Play, PlayReplacing, PlayIfIdle, StartLoop, FadeOut, Stop, SetLoopLevel>;

}  // namespace tavu::audio
