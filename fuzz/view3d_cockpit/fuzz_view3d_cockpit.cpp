// Glyph sheets (cells outside their images, negative or huge sizes, images
// claiming more pixels than they hold), an overlay (bitmap or spans, sizes
// against data, spans out of range, width 0, oversized), muzzle-flash marks,
// a view scene and a view rectangle from the bytes, drawn as two frames
// of the cockpit overlay, glow and panel on the recording canvas, with a
// failure injected at a chosen call. Nothing may crash; without a failure
// every step succeeds; a failure comes back as its own text; a reset leaves
// no texture alive.
#include <cstdint>
#include <string>
#include <vector>

#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/cockpit/cockpit_overlay_textures.h"
#include "client/view3d/cockpit/instrument_panel.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_check.h"
#include "tests/common/recording_canvas.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;
using fuzzing::check;

class Reader : public fuzzing::FuzzBytes {
 public:
  using FuzzBytes::FuzzBytes;
  // Mostly small values, sometimes any 32-bit value.
  std::int32_t value() {
    // Tags 0 to 199 give -8 to 55, for example 70 gives 6 - 8 = -2. The other 56 tags take a whole
    // word, whose top bit makes the result negative.
    const std::uint8_t tag = byte();
    if (tag < 200) return static_cast<std::int32_t>(tag % 64) - 8;
    return static_cast<std::int32_t>(word());
  }
  // An image side: small, or claimed far beyond its data.
  std::uint32_t side() {
    // Tags below 240 give 0 to 23, so a zero side is common. The last 16 tags return a whole word,
    // which the pixel data cannot match.
    const std::uint8_t tag = byte();
    if (tag < 240) return tag % 24;
    return word();
  }
};

client_assets::RgbaImage image(Reader& in) {
  client_assets::RgbaImage out;
  out.width = in.side();
  out.height = in.side();
  // The length, at most 255 * 4 + 3 = 1023 bytes, is drawn apart from width and height. It need
  // not be a multiple of four: 5 and 3 can give 23 bytes, which is five RGBA pixels and three
  // bytes over.
  const std::size_t bytes = in.byte() * 4u + in.byte() % 4u;
  for (std::size_t i = 0; i < bytes; ++i) out.pixels.push_back(in.byte());
  return out;
}

client_assets::CockpitGlyphSheet sheet(Reader& in) {
  client_assets::CockpitGlyphSheet out;
  out.core = image(in);
  // An odd byte makes the glow a copy of the core. An even one reads a second image, so the two
  // may differ in size and in how much data they hold.
  out.glow = in.byte() % 2 ? out.core : image(in);
  out.recommended_tracking_px = in.value();
  static const char* const kNames[] = {" ",
                                       "0",
                                       "1",
                                       "5",
                                       "9",
                                       "D",
                                       "E",
                                       "N",
                                       "S",
                                       "W",
                                       "+",
                                       "autopilot_level",
                                       "autopilot_climb",
                                       "bomb_filled",
                                       "bomb_unfilled",
                                       "kill_skull_closed",
                                       "kill_skull_open"};
  // Up to seven entries are written. A name drawn twice overwrites its earlier entry, so the sheet
  // may hold fewer glyphs, or none.
  const int glyphs = in.byte() % 8;
  for (int g = 0; g < glyphs; ++g) {
    client_assets::CockpitGlyphManifestEntry entry;
    for (auto& v : entry.cell_px) v = in.value();
    entry.advance_px = in.value();
    out.glyphs[kNames[in.byte() % std::size(kNames)]] = entry;
  }
  return out;
}

// An even byte gives a bitmap and an odd one gives spans, so both alternatives of the variant are
// reached.
client_assets::OverlayBitmap overlay(Reader& in) {
  if (in.byte() % 2 == 0) return image(in);
  client_assets::OverlaySpans spans;
  // One byte value in eight claims a width of 4097. Otherwise both sides stay within 0 to 299,
  // zero included.
  spans.width = in.byte() % 8 == 0 ? 4097 : in.side() % 300;
  spans.height = in.side() % 300;
  const int count = in.byte() % 16;
  for (int s = 0; s < count; ++s) {
    client_assets::OverlaySpan span;
    // The casts wrap negative values, so -1 becomes 4294967295. Start, end and row are
    // independent, so a span may end before it starts or lie outside the overlay.
    span.x_start = static_cast<std::uint32_t>(in.value());
    span.x_end = static_cast<std::uint32_t>(in.value());
    span.row = static_cast<std::uint32_t>(in.value());
    span.colour = {in.byte(), in.byte(), in.byte(), 255};
    spans.spans.push_back(span);
  }
  return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  client_assets::CockpitGlyphSheetMap sheets;
  static const char* const kSheets[] = {
      "avionics_small",     "avionics_large_numeric", "avionics_medium",    "panel_stencil",
      "compass_mechanical", "cockpit_icons",          "bomb_loadout_icons", "kill_skull"};
  for (const char* id : kSheets) {
    // A byte divisible by four leaves the sheet out, so the panel is also drawn with some of its
    // sheets missing.
    if (in.byte() % 4 != 0) sheets[id] = sheet(in);
  }
  const client_assets::OverlayBitmap cockpit = overlay(in);
  // Bitmaps the glow would scan are kept small; oversized ones are refused.
  if (const auto* bitmap = std::get_if<client_assets::RgbaImage>(&cockpit)) {
    // With both sides within the limit, 300 by 300 goes on, while 301 by 300 makes 90300 pixels
    // and ends this input early. The 64-bit product keeps large sides from wrapping to a small
    // count.
    if (bitmap->width <= kMaxOverlaySide && bitmap->height <= kMaxOverlaySide &&
        std::uint64_t{bitmap->width} * bitmap->height > 300u * 300u) {
      return 0;
    }
  }

  protocol::AircraftSnapshot own;
  own.aircraft_id = "own";
  own.is_spawned = true;
  own.attitude.yaw = static_cast<std::int32_t>(in.word());
  own.linear_velocity = {static_cast<std::int32_t>(in.word()), in.value(), in.value()};
  own.height_above_ground_mm = static_cast<std::int32_t>(in.word());
  // The byte is shifted down by 20 before scaling, so fuel runs from -20000 to 235000 and the
  // panel also meets amounts below zero.
  own.fuel_remaining_milli = (static_cast<std::int32_t>(in.byte()) - 20) * 1000;
  own.primary_ammo_remaining = static_cast<std::uint16_t>(in.word());
  own.bombs_remaining = in.byte();
  const std::uint8_t status = in.byte();
  own.status.fatal = status & 1;
  own.status.crashed = status & 2;
  own.status.smoke_present = status & 4;
  own.status.damage_present = status & 8;
  scene::ViewScene scene;
  // The scene stores pointers to own here and below, so own has to outlive every draw call.
  scene.aircraft.push_back({own.aircraft_id, &own, &own, {}, std::nullopt, std::nullopt, true});
  scene.local_aircraft_id = own.aircraft_id;
  scene.own = scene.own_record = scene.viewed = &own;
  scene.tick = in.word();
  // Each event that is set lies 0 to 255 ticks before the scene's tick. The others stay unset, so
  // the panel meets many mixes of them.
  if (in.byte() % 2) scene.ignition_on_since_tick = scene.tick - in.byte();
  if (in.byte() % 3 == 0) scene.ignition_off_since_tick = scene.tick - in.byte();
  if (in.byte() % 2) scene.kill_marker_tick = scene.tick - in.byte();
  if (in.byte() % 2)
    scene.damage_in_indicator = scene::DamageIndicator{in.word(), scene.tick - in.byte(), in.byte(), false};
  if (in.byte() % 2)
    scene.hit_out_indicator = scene::DamageIndicator{in.word(), scene.tick - in.byte(), in.byte(), true};

  // A braced list is evaluated left to right, so the bytes fill the fields in a fixed order. The
  // origin may be negative and either size may be 0, up to 1999.
  const ViewportRect view{in.value(), in.value(), in.side() % 2000, in.side() % 2000};
  std::vector<MuzzleFlashMark> marks(in.byte() % 4);
  for (auto& mark : marks) {
    mark.x = in.value();
    mark.y = in.value();
    // Ages run from 0 to 7, while the check on the chosen source allows only those below 4. The
    // older marks test that the choice passes them over.
    mark.age = in.byte() % 8;
    mark.right_side = in.byte() % 2;
  }
  const std::uint8_t autopilot = in.byte() % 4;
  // The call number is read even when nothing is injected, so the input is laid out the same way
  // in both cases. It may lie beyond the calls that the two frames make.
  const std::uint32_t fail_at = in.word() % 4096;
  const bool inject = in.byte() % 2;

  ui2d::RecordingCanvas canvas;
  canvas.reserve(64);
  if (inject) canvas.fail_at(fail_at, "injected");
  // One cache serves both frames, so the second starts from whatever the first left in it, even
  // after a failed call.
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  for (int frame = 0; frame < 2; ++frame) {
    canvas.clear_record();
    const auto source = choose_reaction_source(marks);
    if (source) check(source->age < 4 && (source->alpha == 255 || source->alpha == 115));
    // Each step runs only if the one before succeeded, so result keeps the first failure. The
    // reaction texture also needs a chosen mark.
    auto result = forward_overlay_texture(cache, canvas, view, cockpit);
    if (result && source) {
      result = cockpit_reaction_texture(cache, canvas, view, cockpit, source->point(), source->alpha);
    }
    if (result) result = draw_instrument_panel(canvas, view, scene, sheets, autopilot);
    // Without injection even hostile input must draw successfully. With it, success is still
    // allowed, as the chosen call may not be reached, but an error must carry the injected text.
    if (!inject) check(result.has_value());
    if (!result) check(result.error() == "injected");
  }
  // The reset runs after failed frames too, so a texture made before the failure and lost by the
  // cache would show up in the live count.
  reset_overlay_texture_cache(cache);
  check(canvas.live_textures() == 0);
  return 0;
}
