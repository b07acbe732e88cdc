/*
 * Draws the feed box near the bottom of the screen, with the chat line being typed under the
 * entries. draw_message_feed picks a window of entries counted back from the newest, sizes the box
 * to the widest line and cuts each text to the room left. With the chat closed and the feed
 * collapsed, the age of the last push fades text and box together, and at opacity 0 nothing is
 * drawn. Drawing only reads the client state; network_disconnected_notice changes it.
 */
#include "client/hud/message_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "client/state/feed.h"
#include "client/state/session_queries.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/cut_text_log.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::hud {

namespace {

using ui2d::at_scale;
namespace palette = ui2d::palette;

// Indexed by the entry's kind, so the order is fixed by that enum. Classes 0 and 1 match the
// global and team colours of the typed chat line.
constexpr std::array<std::uint32_t, 6> kClassColours{
    palette::rgba(226, 232, 220), palette::rgba(238, 210, 92),  palette::rgba(142, 192, 124),
    palette::rgba(234, 105, 98),  palette::rgba(107, 125, 135), palette::rgba(142, 154, 160),
};

constexpr ui2d::PresetValues kRowPitch{17, 26, 34, 51};
constexpr ui2d::PresetValues kMargin{8, 13, 16, 24};
constexpr ui2d::PresetValues kPadding{8, 12, 16, 24};
constexpr ui2d::PresetValues kInset{4, 6, 8, 12};

// Each character takes 6 units and the last gives one back: 4 characters at scale 2 take 4 * 12 -
// 2 = 46 pixels.
std::int64_t text_width64(std::size_t characters, std::int32_t scale) {
  return static_cast<std::int64_t>(characters) * 6 * scale - scale;
}

}  // namespace

// The result points into the deque, so it is good only while those entries stay there. A start
// past the end gives an empty list.
std::vector<const state::FeedEntry*> visible_feed_entries(const std::deque<state::FeedEntry>& feed, std::size_t start,
                                                          std::size_t count) {
  std::vector<const state::FeedEntry*> out;
  for (std::size_t i = start; i < feed.size() && i - start < count; ++i) out.push_back(&feed[i]);
  return out;
}

std::int32_t widest_feed_line(const std::vector<const state::FeedEntry*>& entries,
                              std::optional<std::string_view> chat_line, std::int32_t start_width) {
  const std::int32_t s2 = ui2d::large_text_scale();
  std::int32_t widest = start_width;
  for (const state::FeedEntry* entry : entries) widest = std::max(widest, ui2d::bitmap_text_width(entry->text, s2));
  if (chat_line) widest = std::max(widest, ui2d::bitmap_text_width(*chat_line, s2));
  return widest;
}

std::string fit_text_with_ellipsis(std::string_view text, std::int32_t max_width, std::int32_t scale) {
  if (ui2d::bitmap_text_width(text, scale) <= max_width) return std::string(text);
  // Three dots alone take 3 * 6 * scale - scale = 17 * scale.
  if (std::int64_t{max_width} < std::int64_t{17} * scale) return {};
  // Character boundaries and code points, ill-formed bytes one each.
  std::vector<std::size_t> ends;
  std::vector<char32_t> points;
  for (std::size_t at = 0; at < text.size();) {
    const ui2d::TextCharacter ch = ui2d::next_text_character(text.substr(at));
    at += ch.length;
    ends.push_back(at);
    points.push_back(ch.code_point);
  }
  // n becomes the most characters that fit along with the dots: at scale 1 a max_width of 65 holds
  // 11 cells, so n = 8.
  std::size_t n = 0;
  while (n < points.size() && text_width64(n + 1 + 3, scale) <= max_width) ++n;
  std::size_t cut = n;
  const std::size_t lowest = std::max<std::size_t>(n > 8 ? n - 8 : 0, 1);
  // Looks back for a white space to break at. For "ALPHA BRAVO CHARLIE" with n = 8 the space is
  // the sixth character, so cut = 6; the trim below drops the space too and the result is
  // "ALPHA...". With no space in reach the word itself is cut at n.
  for (std::size_t m = n; m-- > lowest;) {
    if (support::is_unicode_white_space(points[m - 1])) {
      cut = m;
      break;
    }
  }
  while (cut > 0 && support::is_unicode_white_space(points[cut - 1])) --cut;
  // ends turns the character count into a byte offset, so no multi-byte character is split. With
  // cut at 0 the dots stand alone.
  std::string out(text.substr(0, cut == 0 ? 0 : ends[cut - 1]));
  out += "...";
  return out;
}

// Linear between the two ages: at 360 the fraction is 60 / -120 + 1 = 0.5, and 127.5 rounds to
// 128.
std::uint8_t feed_opacity(std::int64_t age) {
  if (age <= 300) return 255;
  if (age >= 420) return 0;
  const float a = (static_cast<float>(age - 300) / -120.0f + 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::clamp(std::lround(a), 0l, 255l));
}

ui2d::DrawResult draw_message_feed(ui2d::Canvas2D& canvas, const state::ClientState& state,
                                   const input::FlightControlState& controls) {
  const std::size_t n = state.feed.entries.size();
  const std::size_t lines_wanted = state.feed.expanded ? 12 : 5;
  // scroll counts back from the newest entry. With 20 entries, scroll 3 and the feed collapsed,
  // end = 17 and start = 12, so entries 12 to 16 show.
  const std::size_t end = state.feed.scroll >= n ? 0 : n - static_cast<std::size_t>(state.feed.scroll);
  const std::size_t start = end >= lines_wanted ? end - lines_wanted : 0;
  const auto entries = visible_feed_entries(state.feed.entries, start, end - start);
  const bool chat_open = controls.chat_entry.has_value();
  if (!chat_open && entries.empty()) return {};

  std::uint8_t alpha = 255;
  if (!chat_open && !state.feed.expanded) {
    const std::int64_t age = std::max<std::int64_t>(std::int64_t{state.session.tick} - state.feed.last_push_tick, 0);
    alpha = feed_opacity(age);
    if (alpha == 0) return {};
  }
  std::optional<std::string> chat_line;
  if (chat_open) {
    chat_line = fmt::format("{}: {}_", controls.chat_entry->channel == input::kChatChannelTeam ? "team" : "global",
                            controls.chat_entry->text);
  }

  // A known player without an aircraft gets the ready room layout: the feed moves right by the
  // panel's width and, through gap, up by the deploy bar's height. Those values repeat kPanelWidth
  // and kBarHeight in ready_room.cpp and must change with them.
  const bool in_flight_layout = !state.session.local_player_id || state::has_local_aircraft(state);
  const std::int32_t x0 = in_flight_layout ? at_scale(kMargin) : at_scale(kMargin) + at_scale({164, 262, 328, 492});
  const std::int32_t max_width =
      std::max(ui2d::screen_width() - x0 + at_scale({-124, -198, -248, -372}) + at_scale({-8, -13, -16, -24}), 1);
  // max_width is at least 1 because std::clamp needs ordered bounds. When the upper bound applies,
  // inner shrinks with the box and long lines are cut.
  const std::int32_t width = std::clamp(widest_feed_line(entries, chat_line, 0) + at_scale(kPadding), 1, max_width);
  const auto lines = static_cast<std::int64_t>(entries.size() + (chat_open ? 1 : 0));
  const auto height = static_cast<std::int32_t>(
      std::max<std::int64_t>(lines * at_scale(kRowPitch) + at_scale(kPadding) + at_scale({-3, -5, -6, -9}), 1));
  const std::int32_t gap = in_flight_layout ? at_scale({-14, -22, -28, -42}) : at_scale({-28, -45, -56, -84});
  const std::int32_t y = ui2d::screen_height() + gap + at_scale({-6, -10, -12, -18}) - height;

  // The factor is about 150 / 255 in 24-bit fixed point: alpha 255 gives a fill of 150, alpha 128
  // one of 75.
  const std::uint8_t fill_alpha =
      (chat_open || state.feed.expanded) ? 208 : static_cast<std::uint8_t>((std::uint64_t{alpha} * 0x96972Cu) >> 24);
  if (auto r = canvas.set_draw_color({3, 6, 8, fill_alpha}); !r) return r;
  if (auto r = canvas.fill_rect({x0, y, width, height}); !r) return r;

  const std::int32_t s2 = ui2d::large_text_scale();
  const std::int32_t inner = std::max(width - at_scale(kPadding), 0);
  const std::int32_t text_x = x0 + at_scale(kInset);
  std::int32_t line_y = y + at_scale(kInset);
  const auto shadow_alpha = static_cast<std::uint8_t>(std::max(alpha - 24, 0));
  for (const state::FeedEntry* entry : entries) {
    const std::string t = fit_text_with_ellipsis(entry->text, inner, s2);
    // The chat line below is the player's own typing and is not reported.
    if (t != entry->text) {
      // The count includes the three dots, which are not part of the entry's text.
      const std::size_t shown = ui2d::bitmap_character_count(t);
      ui2d::report_cut_text(entry->text, shown >= 3 ? shown - 3 : 0);
    }
    const auto cls = static_cast<std::size_t>(entry->kind);
    // Classes outside the table are not produced; draw them as class 0.
    const std::uint32_t colour = kClassColours[cls < kClassColours.size() ? cls : 0];
    if (auto r =
            ui2d::draw_bitmap_text(canvas, text_x + 1, line_y + 1, t, palette::rgba(0, 0, 0, shadow_alpha), s2, false);
        !r) {
      return r;
    }
    if (auto r = ui2d::draw_bitmap_text(canvas, text_x, line_y, t, palette::with_alpha(colour, alpha), s2, false); !r) {
      return r;
    }
    line_y += at_scale(kRowPitch);
  }
  if (chat_line) {
    const std::string t = fit_text_with_ellipsis(*chat_line, inner, s2);
    const bool team = controls.chat_entry->channel == input::kChatChannelTeam;
    if (auto r = ui2d::draw_bitmap_text(canvas, text_x + 1, line_y + 1, t, palette::rgba(0, 0, 0, 232), s2, false);
        !r) {
      return r;
    }
    return ui2d::draw_bitmap_text(canvas, text_x, line_y, t,
                                  team ? palette::rgba(238, 210, 92) : palette::rgba(226, 232, 220), s2, false);
  }
  return {};
}

// The log line gets the error untrimmed. An error of white space only is shown without the colon.
void network_disconnected_notice(state::ClientState& state, std::string error, std::FILE* err) {
  support::write_line(err, support::log_word("client_network_fatal", error));
  const std::string_view trimmed = support::trim_unicode_white_space(error);
  state::push_local_warning(
      state, trimmed.empty() ? std::string("network disconnected") : fmt::format("network disconnected: {}", trimmed));
}

}  // namespace tavu::hud
