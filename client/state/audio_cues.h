#pragma once
// Sound cues the session queues for the mixer; the main loop takes them whole
// once per frame.
#include <cstdint>

namespace tavu::state {

struct AudioCue {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;

  friend bool operator==(const AudioCue&, const AudioCue&) = default;
};
using WorldSoundEvent = AudioCue;

inline constexpr std::uint32_t kCueWheelContact = 0;
inline constexpr std::uint32_t kCueBombLoaded = 1;
inline constexpr std::uint32_t kCueBombExplosion = 2;
inline constexpr std::uint32_t kCueStructuralStrike = 3;
inline constexpr std::uint32_t kCueImpact = 4;
inline constexpr std::uint32_t kCueLocalKill = 5;
inline constexpr std::uint32_t kCueLocalDeath = 6;
inline constexpr std::uint32_t kCueLocalCrash = 7;
inline constexpr std::uint32_t kCueOtherCrash = 8;
inline constexpr std::uint32_t kCueOtherBombRelease = 9;
inline constexpr std::uint32_t kCueBombDropEnd = 10;

}  // namespace tavu::state
