#pragma once
// Finds a text drawn in a recorded frame: the same text drawn alone gives
// the run of fills to look for.

#include <string_view>

#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/canvas.h"
#include "tests/common/recording_canvas.h"

namespace tavu::ui2d::testing {

// True when the record holds the fills of `text` at (x, y), in order, in the
// colour word.
inline bool has_text(const RecordingCanvas& frame, std::int32_t x, std::int32_t y, std::string_view text,
                     std::uint32_t colour, std::int32_t scale, bool uppercase = true) {
  RecordingCanvas alone;
  if (!draw_bitmap_text(alone, x, y, text, colour, scale, uppercase)) return false;
  std::vector<SDL_Rect> want;
  for (const CanvasCall& c : alone.calls()) {
    if (c.kind == CanvasCallKind::FillRect) want.push_back(c.rect);
  }
  const CanvasColor color = color_from_word(colour);
  const auto& calls = frame.calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::size_t matched = 0;
    std::size_t j = i;
    while (matched < want.size() && j < calls.size() && calls[j].kind == CanvasCallKind::FillRect &&
           calls[j].color == color && SDL_RectEquals(&calls[j].rect, &want[matched])) {
      ++matched;
      ++j;
    }
    if (matched == want.size() && (want.empty() || matched > 0)) {
      if (!want.empty()) return true;
    }
  }
  return want.empty();
}

inline std::size_t fill_count(const RecordingCanvas& frame) { return frame.count(CanvasCallKind::FillRect); }

}  // namespace tavu::ui2d::testing
