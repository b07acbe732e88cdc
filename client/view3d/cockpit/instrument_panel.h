#pragma once
// The forward cockpit's instrument panel: glowing cyan read-outs and icons
// in the lower part of the view, in panel units of a 640 x 480 design space.
// Each element fades in over 18 ticks at its own start tick after the
// ignition comes on, and fades out in the same order after it goes off.
// Everything is recomputed each frame from the scene.

#include <cstdint>
#include <optional>
#include <string>

#include "client/protocol/state_values.h"
#include "client/view3d/cockpit/cockpit_text.h"

namespace tavu::scene {
struct ViewScene;
}  // namespace tavu::scene

namespace tavu::view3d {

enum class AutopilotMode : std::uint8_t { Level = 0, Climb = 1, Orbit = 2, Off = 3 };

inline constexpr CockpitTextElement kCompassElement{"compass_mechanical", 296.0f, 382.0f, 1.0f, 32, true};
inline constexpr CockpitTextElement kSpeedLabelElement{"avionics_small", 140.0f, 337.0f, 0.9f, 38, true};
inline constexpr CockpitTextElement kSpeedValueElement{"avionics_large_numeric", 140.0f, 350.0f, 0.56f, 40, true};
inline constexpr CockpitTextElement kAltitudeLabelElement{"avionics_small", 212.0f, 337.0f, 0.9f, 44, true};
inline constexpr CockpitTextElement kAltitudeValueElement{"avionics_large_numeric", 212.0f, 350.0f, 0.56f, 46, true};
inline constexpr CockpitTextElement kAmmunitionElement{"avionics_medium", 400.0f, 334.0f, 0.56f, 62, true};

// The power sequence of the scene's ignition watch: OFF from the power-off
// tick, else ON from the power-on tick; none without a record.
std::optional<PanelPower> panel_power(const scene::ViewScene& scene);

// The compass text: two spaces, the letter, a space, three heading digits.
std::string compass_text(std::int32_t yaw_mdeg);
// mph, 0..999.
std::uint32_t speed_reading(const protocol::FixedVec3& velocity_mm_s);
// Tens of feet above ground, 0..999999.
std::uint32_t altitude_reading(std::int32_t height_above_ground_mm);

CockpitResult draw_instrument_panel(ui2d::Canvas2D& canvas, const ViewportRect& view, const scene::ViewScene& scene,
                                    const client_assets::CockpitGlyphSheetMap& sheets, std::uint8_t autopilot_mode);

}  // namespace tavu::view3d
