#pragma once
// Smoke: trails of damaged aircraft, the burst and smoking wreck of a crash.
// Every puff's look is drawn from a keyless hash of the tick, the running puff
// count, its kind and its position, so one update sequence gives one picture.
#include <cstdint>
#include <string_view>

#include "client/state/client_state.h"

namespace tavu::state {

inline constexpr std::uint32_t kSmokeKindDamageTrail = 0x51F10016U;
inline constexpr std::uint32_t kSmokeKindFatalTrail = 0xF47A0010U;
inline constexpr std::uint32_t kSmokeKindWreck = 0xC2A50010U;
inline constexpr std::uint32_t kSmokeKindCrashBurst = 0xB1C50010U;
inline constexpr std::uint32_t kCrashPlumeSteps = 600;
inline constexpr std::uint32_t kCrashPlumeInterval = 60;

std::uint32_t smoke_fmix(std::uint32_t h);
std::uint32_t smoke_seed(std::uint32_t tick, std::uint32_t n, std::uint32_t kind_constant, std::int32_t x,
                         std::int32_t y, std::int32_t z);
std::uint32_t smoke_pick(std::uint32_t seed, std::uint32_t k);

// Adds one puff; keeps the newest 540.
void queue_timed_effect(EffectsRecord& effects, const SessionRecord& session, FixedVec3 position, SmokePuffKind kind,
                        std::int32_t height_above_ground_mm);
// A wreck plume and five burst puffs around the crash point.
void queue_labelled_effect_burst(EffectsRecord& effects, const SessionRecord& session, std::string_view label,
                                 FixedVec3 position);
// One step: ages puffs and plumes, emits wreck and trail puffs.
void advance_smoke_effects(EffectsRecord& effects, const AircraftRecord& fleet, const PresentationRecord& presented,
                           const SessionRecord& session);
bool keep_crash_plume(const CrashPlume& plume, const presentation::TextKeySet& crashed);

}  // namespace tavu::state
