/*
 * Chooses what the panel's damage window shows in a frame and draws it. A recent kill comes first,
 * as a skull bitmap centred by its visible pixels and clipped to the window's frame; then come the
 * damage notices, and last the aircraft's status. Each choice depends on ages computed from the
 * scene's current tick, so nothing is remembered here between frames. Text goes through the panel
 * text drawing, while the skull is blitted directly and must put back the canvas's clip and blend
 * mode itself.
 */
#include "client/view3d/cockpit/damage_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/view3d/cockpit/bitmap_window.h"

namespace tavu::view3d {

namespace {

// The tint's alpha of 255 leaves the output alpha to the bitmap and the element's fade.
constexpr BitmapTint kPanelCyanTint{94, 242, 255, 255};
// The skull is 42 panel units tall, its visible part centred on (308, 393)
// and clipped to the window's frame.
constexpr float kSkullHeight = 42.0f;
constexpr float kSkullCentreX = 308.0f;
constexpr float kSkullCentreY = 393.0f;
// Each skull picture stays for 30 ticks, so the 180 ticks of a kill show six, starting with the
// closed one.
constexpr std::uint32_t kSkullFrameTicks = 30;
constexpr std::uint32_t kNoticeTurnTicks = 60;
// Replaces the element's own scale, so that two lines fit where the status text has one: one 8
// units above the element's y and one 8 below.
constexpr float kNoticeScale = 0.7f;
constexpr float kNoticeLineOffset = 8.0f;

struct Box {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
};

// The smallest box of the cell's pixels inside the bitmap with non-zero
// alpha; the cell itself when there is none.
Box visible_box(const client_assets::RgbaImage& bitmap, const client_assets::CockpitGlyphManifestEntry& glyph) {
  const std::int64_t cx = glyph.cell_px[0], cy = glyph.cell_px[1];
  const std::int64_t cw = glyph.cell_px[2], ch = glyph.cell_px[3];
  // The inverted start values let the first visible pixel set all four bounds. They also leave `x1
  // < x0` only when no pixel was found.
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  // Only what the data holds is looked at: a sheet may claim more.
  const HeldWindow held = held_window(bitmap, cx, cy, cw, ch);
  for (std::int64_t y = held.first_row; !held.empty() && y < held.end_row; ++y) {
    const std::uint64_t row_start = static_cast<std::uint64_t>(y) * held.row_length;
    const std::int64_t end_col = held.end_column_of(y);
    for (std::int64_t x = held.first_column; x < end_col; ++x) {
      const std::uint64_t index = row_start + static_cast<std::uint64_t>(x);
      if (bitmap.pixels[index * 4 + 3] == 0) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < x0) return {cx, cy, cw, ch};
  // The bounds are inclusive, hence the added 1: visible columns 3 to 7 are 5 wide.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The right and bottom edges are summed in 64 bits because a position plus a size may not fit an
// int. Rectangles that merely touch have no common area and give nothing.
std::optional<SDL_Rect> intersect(const SDL_Rect& a, const SDL_Rect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  if (right <= left || bottom <= top) return std::nullopt;
  return SDL_Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
}

// Draws the skull; nothing (and no fallback) when the element is not lit.
CockpitResult draw_skull(ui2d::Canvas2D& canvas, const ViewportRect& view,
                         const client_assets::CockpitGlyphSheet& sheet,
                         const client_assets::CockpitGlyphManifestEntry& glyph, float factor) {
  const float cell_height = static_cast<float>(glyph.cell_px[3]);
  // Panel units per source pixel: a cell 84 pixels tall gives 0.5. The fallback of 1 avoids
  // dividing by a zero height.
  const float u = cell_height < 1.0f ? 1.0f : kSkullHeight / cell_height;
  const Box box = visible_box(sheet.core, glyph);
  // Places the whole cell so that the visible box, not the cell, is centred. With u = 0.5 and a
  // visible part 60 wide starting 10 pixels into the cell, left is 308 - (30 + 10) * 0.5 = 288,
  // and the visible part covers 293 to 323.
  const float left =
      kSkullCentreX -
      (static_cast<float>(box.w) * 0.5f + static_cast<float>(box.x - static_cast<std::int64_t>(glyph.cell_px[0]))) * u;
  const float top =
      kSkullCentreY -
      (static_cast<float>(box.h) * 0.5f + static_cast<float>(box.y - static_cast<std::int64_t>(glyph.cell_px[1]))) * u;

  const auto saved_clip = canvas.clip();
  if (!saved_clip) return std::unexpected(saved_clip.error());
  const auto saved_blend = canvas.blend_mode();
  if (!saved_blend) return std::unexpected(saved_blend.error());

  // The frame covers 259..357 by 371..415 panel units, so its middle is the skull's centre point.
  // Its far edges are converted on their own and then subtracted, which keeps them on the same
  // pixels as other shapes ending there.
  const std::int32_t frame_left = panel_x(view, 259.0f);
  const std::int32_t frame_top = panel_y(view, 371.0f);
  const SDL_Rect frame = clamped_rect(frame_left, frame_top, std::int64_t{panel_x(view, 357.0f)} - frame_left,
                                      std::int64_t{panel_y(view, 415.0f)} - frame_top);
  // An existing clip is narrowed, never widened. If it does not meet the frame there is nothing to
  // draw, and `drawn` keeps its initial success.
  const std::optional<SDL_Rect> clip = *saved_clip ? intersect(frame, **saved_clip) : std::optional<SDL_Rect>(frame);
  CockpitResult drawn;
  if (clip) {
    drawn = canvas.set_clip(*clip);
    if (drawn) drawn = canvas.set_blend_mode(SDL_BLENDMODE_BLEND);
    if (drawn) {
      const BitmapCell cell{glyph.cell_px[0], glyph.cell_px[1], glyph.cell_px[2], glyph.cell_px[3]};
      drawn = blit_bitmap_region(canvas, view, sheet.core, cell, left, top, u, factor, kPanelCyanTint);
    }
  }
  // The clip is put back even after a failed fill: a clip left behind would
  // cut every later step of the frame.
  auto restored = canvas.set_clip(*saved_clip);
  if (restored) restored = canvas.set_blend_mode(*saved_blend);
  // A drawing error is reported ahead of an error from the restore.
  if (!drawn) return drawn;
  return restored;
}

}  // namespace

// With last_tick 100 and hold_ticks 30, the age is 0 up to tick 130 and 20 at tick 150. The hold
// thus lengthens the time a notice stays up and does not hide it at first.
std::uint32_t notice_age(const scene::DamageIndicator& notice, std::uint32_t tick) {
  return scene::ticks_since(scene::ticks_since(tick, notice.last_tick), notice.hold_ticks);
}

CockpitResult draw_damage_window(ui2d::Canvas2D& canvas, const ViewportRect& view,
                                 const client_assets::CockpitGlyphSheetMap& sheets, const CockpitTextElement& element,
                                 const scene::ViewScene& scene, const protocol::AircraftSnapshot& aircraft,
                                 bool power_off, std::uint32_t elapsed) {
  if (scene.kill_marker_tick) {
    const std::uint32_t age = scene::ticks_since(scene.tick, *scene.kill_marker_tick);
    if (age < kKillSkullTicks) {
      const auto* sheet = client_assets::find_cockpit_glyph_sheet(sheets, "kill_skull");
      // Ages 0 to 29 give the closed skull, 30 to 59 the open one, and so on.
      const char* name = (age / kSkullFrameTicks) % 2 == 0 ? "kill_skull_closed" : "kill_skull_open";
      const client_assets::CockpitGlyphManifestEntry* glyph = nullptr;
      if (sheet != nullptr) {
        if (auto it = sheet->glyphs.find(std::string_view(name)); it != sheet->glyphs.end()) glyph = &it->second;
      }
      // A missing sheet or glyph falls through to the notices and status below. An element that is
      // merely not lit returns instead, because the text would not be lit either.
      if (glyph != nullptr) {
        const auto factor = element_factor(element.start_tick, PanelPower{power_off, elapsed});
        if (!factor) return {};
        return draw_skull(canvas, view, *sheet, *glyph, *factor);
      }
    }
  }

  const scene::DamageIndicator* shown = nullptr;
  {
    const auto visible = [&](const std::optional<scene::DamageIndicator>& notice) -> std::optional<std::uint32_t> {
      if (!notice) return std::nullopt;
      const std::uint32_t age = notice_age(*notice, scene.tick);
      // Age 180 itself is still shown, unlike the skull, which ends when its age reaches 180.
      if (age > kNoticeTicks) return std::nullopt;
      return age;
    };
    const auto first_age = visible(scene.damage_in_indicator);
    const auto second_age = visible(scene.hit_out_indicator);
    if (first_age && second_age) {
      // The older notice's age sets the turns, so a new notice does not restart them. With ages 70
      // and 20, 70 / 60 = 1 is odd and the outgoing hit is shown; below 60 it is the incoming
      // damage.
      const bool second = (std::max(*first_age, *second_age) / kNoticeTurnTicks) % 2 == 1;
      shown = second ? &*scene.hit_out_indicator : &*scene.damage_in_indicator;
    } else if (first_age) {
      shown = &*scene.damage_in_indicator;
    } else if (second_age) {
      shown = &*scene.hit_out_indicator;
    }
  }
  if (shown != nullptr) {
    // The copy keeps the element's sheet, x, start tick and centring, so both lines fade together
    // with the status text they replace.
    CockpitTextElement line = element;
    line.scale = kNoticeScale;
    line.y = element.y - kNoticeLineOffset;
    if (auto drawn =
            draw_panel_text(canvas, view, sheets, line, shown->outgoing ? "HIT OUT" : "DMG IN", power_off, elapsed);
        !drawn) {
      return drawn;
    }
    line.y = element.y + kNoticeLineOffset;
    // The cap keeps the count at three digits: 7 becomes "+007" and 1500 becomes "+999".
    const std::string count = fmt::format("+{:03}", std::min<std::uint32_t>(shown->amount, 999));
    return draw_panel_text(canvas, view, sheets, line, count, power_off, elapsed);
  }

  const auto& status = aircraft.status;
  // The tests run from worst to mildest and the first match wins, so a crashed aircraft that also
  // smokes reads "DMG BAD".
  const char* text = status.fatal || status.crashed ? "DMG BAD"
                     : status.smoke_present         ? "DMG SMK"
                     : status.damage_present        ? "DMG HIT"
                                                    : "DMG OK";
  return draw_panel_text(canvas, view, sheets, element, text, power_off, elapsed);
}

}  // namespace tavu::view3d
