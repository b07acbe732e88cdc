#pragma once
// The message feed at the lower left of the game frame, with the chat line
// being typed, its text-shortening rule and the network failure notice.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/flight_control_state.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

// `count` entries from ring position `start`, oldest first (cut to the ring).
std::vector<const state::FeedEntry*> visible_feed_entries(const std::deque<state::FeedEntry>& feed, std::size_t start,
                                                          std::size_t count);

// The largest of `start_width` and the large-text widths of the entries'
// texts and of the chat line.
std::int32_t widest_feed_line(ui2d::Screen screen, const std::vector<const state::FeedEntry*>& entries,
                              std::optional<std::string_view> chat_line, std::int32_t start_width);

// The text when it fits; otherwise cut (back to a white-space break within
// the last eight characters when there is one) and ended with "...";
// empty when not even "..." fits.
std::string fit_text_with_ellipsis(std::string_view text, std::int32_t max_width, std::int32_t scale);

// The feed's opacity at an age in server ticks when neither the chat line
// nor the expanded feed holds it at full: 255 up to 300, fading to 0 at 420.
std::uint8_t feed_opacity(std::int64_t age);

ui2d::DrawResult draw_message_feed(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& state,
                                   const input::FlightControlState& controls);

// Writes "client_network_fatal=" with the error to `err`, and shows
// "network disconnected[: {trimmed error}]" as status and warning line.
void network_disconnected_notice(state::ClientState& state, std::string error, std::FILE* err = stderr);

}  // namespace tavu::hud
