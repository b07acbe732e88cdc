#pragma once
// The panel's damage and kill window: a fresh kill shows an animated skull
// for three seconds; otherwise a recent damage notice ("DMG IN" or
// "HIT OUT" with a count), the two notices taking turns every second;
// otherwise the aircraft's damage status.

#include <cstdint>

#include "client/protocol/aircraft_snapshot.h"
#include "client/scene/scene_weapons.h"
#include "client/view3d/cockpit/cockpit_text.h"

namespace tavu::scene {
struct ViewScene;
}  // namespace tavu::scene

namespace tavu::view3d {

// Ticks a kill skull or a damage notice stays up.
inline constexpr std::uint32_t kKillSkullTicks = 180;
inline constexpr std::uint32_t kNoticeTicks = 180;

inline constexpr CockpitTextElement kDamageWindowElement{"panel_stencil", 309.0f, 326.0f, 0.82f, 56, true};

// A notice's age: ticks since it started, less its delay, both floored at 0.
std::uint32_t notice_age(const scene::DamageIndicator& notice, std::uint32_t tick);

CockpitResult draw_damage_window(ui2d::Canvas2D& canvas, const ViewportRect& view,
                                 const client_assets::CockpitGlyphSheetMap& sheets, const CockpitTextElement& element,
                                 const scene::ViewScene& scene, const protocol::AircraftSnapshot& aircraft,
                                 bool power_off, std::uint32_t elapsed);

}  // namespace tavu::view3d
