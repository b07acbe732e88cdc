// Arbitrary bytes, widths and scales through the bitmap font's drawing,
// width, fitting and the feed's ellipsis cut on the recording canvas. Fits are prefixes of whole
// characters within the width; no character draws more than 35 squares.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "client/hud/message_feed.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/canvas.h"
#include "fuzz/fuzz_check.h"
#include "tests/common/recording_canvas.h"

using tavu::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::ui2d;
  if (size < 5) return 0;
  std::int32_t width = 0;
  std::memcpy(&width, data, 4);
  // Scales from -8 to 23: wide enough for every preset, small enough to keep
  // each run short.
  const std::int32_t scale = static_cast<std::int32_t>(data[4] % 32) - 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

  RecordingCanvas canvas;
  const auto y = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(width));
  check(draw_bitmap_text(canvas, width, y, text, 0xffffffffu, scale, (data[4] & 0x80) != 0).has_value());
  const std::size_t characters = bitmap_character_count(text);
  check(canvas.count(CanvasCallKind::FillRect) <= characters * 35);

  const std::int32_t measured = bitmap_text_width(text, scale);
  if (scale > 0 && characters > 0) check(measured >= 5 * scale || measured == INT32_MAX);

  const std::string fitted = fit_uppercase_text(text, width, scale);
  check(fitted.size() <= text.size());
  if (!fitted.empty()) check(bitmap_text_width(fitted, scale) <= width);
  // The fit ends on a character boundary of the text.
  std::size_t at = 0;
  while (at < fitted.size()) at += next_text_character(text.substr(at)).length;
  check(at == fitted.size());
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    const char c = text[i];
    check(fitted[i] == ((c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c));
  }

  // The feed's cut: unchanged when it fits, else within the width and
  // ending in "..." (or empty).
  const std::string cut = tavu::hud::fit_text_with_ellipsis(text, width, scale);
  if (bitmap_text_width(text, scale) <= width) {
    check(cut == text);
  } else if (!cut.empty()) {
    check(bitmap_text_width(cut, scale) <= width);
    check(cut.size() >= 3 && cut.compare(cut.size() - 3, 3, "...") == 0);
  }
  return 0;
}
