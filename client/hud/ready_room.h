#pragma once
// The ready room between sorties: the panel at the upper left with the
// sides, the selected field and its status, and the deploy bar along the
// bottom with the deploy instruction and the selection keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

// "side_a" and "side_b" have their own colours; any other side light text.
std::uint32_t side_colour(std::string_view side_id);

// The first `count` characters of a text as the font counts them.
std::string first_characters(std::string_view text, std::size_t count);

// "{NAME} {kills}" per side, joined by two spaces; nothing for no sides.
std::string side_summary_item(const protocol::WorldRuntimeSideSnapshot& side);
std::optional<std::string> join_hud_texts(const std::vector<protocol::WorldRuntimeSideSnapshot>& sides);

ui2d::DrawResult draw_ready_room_panel(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state);

// The scale of the deploy bar's left text: the largest from the large text
// scale down to 2 that fits `room`, else 1.
std::int32_t deploy_text_scale(ui2d::Screen screen, std::string_view text, std::int32_t room);
ui2d::DrawResult draw_deploy_bar(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state,
                                 std::uint8_t zoom_level);

}  // namespace tavu::hud
