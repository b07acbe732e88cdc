#pragma once
// The flight HUD column at the right edge of the 3D view: state word,
// latest notice, throttle and height gauges, armament, connection lines and
// the debug damage strip; and the hostile-field query the ready room shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/input/flight_control_state.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

// The column's left edge at the screen's preset.
std::int32_t hud_column_left(ui2d::Screen screen);
// The column's width at the screen's preset.
std::int32_t hud_column_width(ui2d::Screen screen);

ui2d::DrawResult draw_hud_divider(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t y);
ui2d::DrawResult draw_damage_debug_strip(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::uint32_t counter,
                                         std::int32_t top, std::int32_t bottom);

ui2d::DrawResult draw_flight_hud(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state,
                                 std::string_view content_label, const input::FlightControlState& controls,
                                 std::uint8_t camera_family);

bool is_hostile_to_local_side(const state::ClientState& state, const protocol::WorldRuntimeFieldSnapshot& field);
std::optional<std::string> hostile_field_activity_text(const state::ClientState& state);

// The notice's alpha by its age in server ticks: opaque for 60, fading to
// 40 percent over the next 120.
std::uint8_t notice_alpha(std::uint32_t age);
// "{:.0f}M" below a kilometre, else "{:.1f}KM"; negative heights read 0.
std::string height_text(std::int32_t height_above_ground_mm);
// "CHASE", "BOMB", "POV", "FOCUS"; other values as "CHASE".
std::string_view camera_family_name(std::uint8_t family);

}  // namespace tavu::hud
