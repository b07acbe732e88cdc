#pragma once
// Whether a box edge runs through text in a recorded frame. The calls are
// played over a map of what each pixel shows last: an edge (a pixel of an
// outline, or of a horizontal or vertical line), a lit square of the bitmap
// font (a square fill of at most 12 pixels that is not itself a framed
// box), or a covering fill (alpha 128 or more, which hides what was under
// it). A lit square drawn where an edge shows, or an edge drawn where a lit
// square shows, is a glyph row or column the edge crosses. Clips are
// followed; what lies outside `width` x `height` is not looked at.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "client/ui2d/canvas.h"

namespace tavu::ui2d::testing {

struct EdgeThroughText {
  SDL_Rect edge;  // the part of an edge drawn in one call, one pixel thick
  SDL_Rect ink;   // the lit square it meets
};

// One line per edge: where it is, how many lit squares it meets, the first.
inline std::string describe(const std::vector<EdgeThroughText>& hits) {
  std::string out;
  for (std::size_t i = 0; i < hits.size();) {
    std::size_t n = i;
    while (n < hits.size() && SDL_RectEquals(&hits[n].edge, &hits[i].edge)) ++n;
    const EdgeThroughText& e = hits[i];
    out += fmt::format("\n  edge ({},{} {}x{}) meets {} lit squares, first ({},{} {}x{})", e.edge.x, e.edge.y, e.edge.w,
                       e.edge.h, n - i, e.ink.x, e.ink.y, e.ink.w, e.ink.h);
    i = n;
  }
  return out;
}

namespace box_edges_detail {

enum class Shows : std::uint8_t { Nothing, Edge, Ink, Cover };

// A line between two points as a one-pixel rectangle; nothing when it is
// neither horizontal nor vertical.
inline std::optional<SDL_Rect> axis_line(int x1, int y1, int x2, int y2) {
  if (y1 == y2) return SDL_Rect{std::min(x1, x2), y1, std::abs(x2 - x1) + 1, 1};
  if (x1 == x2) return SDL_Rect{x1, std::min(y1, y2), 1, std::abs(y2 - y1) + 1};
  return std::nullopt;
}

class PixelMap {
 public:
  PixelMap(int width, int height)
      : width_(width),
        height_(height),
        shows_(static_cast<std::size_t>(width) * height, Shows::Nothing),
        owner_(shows_.size(), 0) {}

  // Paints `r` (within the clip) as `what`; returns the first rectangle of
  // ink under a new edge, or of an edge under new ink.
  std::optional<SDL_Rect> paint(const SDL_Rect& r, Shows what, const std::optional<SDL_Rect>& clip) {
    SDL_Rect bounds{0, 0, width_, height_};
    if (clip && SDL_IntersectRect(&bounds, &*clip, &bounds) != SDL_TRUE) return std::nullopt;
    SDL_Rect area;
    if (SDL_IntersectRect(&r, &bounds, &area) != SDL_TRUE) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(rects_.size());
    rects_.push_back(r);
    const Shows other = what == Shows::Ink ? Shows::Edge : what == Shows::Edge ? Shows::Ink : Shows::Nothing;
    std::optional<SDL_Rect> met;
    for (int y = area.y; y < area.y + area.h; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * width_;
      for (std::size_t at = row + area.x; at < row + area.x + area.w; ++at) {
        if (other != Shows::Nothing && shows_[at] == other && !met) met = rects_[owner_[at]];
      }
      std::fill(shows_.begin() + row + area.x, shows_.begin() + row + area.x + area.w, what);
      std::fill(owner_.begin() + row + area.x, owner_.begin() + row + area.x + area.w, id);
    }
    return met;
  }

 private:
  int width_, height_;
  std::vector<Shows> shows_;
  std::vector<std::uint32_t> owner_;  // index into rects_
  std::vector<SDL_Rect> rects_;
};

}  // namespace box_edges_detail

inline std::vector<EdgeThroughText> edges_through_text(const RecordingCanvas& frame, int width, int height) {
  namespace d = box_edges_detail;
  std::vector<SDL_Rect> boxes;
  for (const CanvasCall& c : frame.calls()) {
    if (c.kind == CanvasCallKind::OutlineRect) boxes.push_back(c.rect);
  }
  const auto is_ink = [&](const SDL_Rect& r) {
    if (r.w != r.h || r.w < 1 || r.w > 12) return false;
    return std::none_of(boxes.begin(), boxes.end(), [&](const SDL_Rect& b) { return SDL_RectEquals(&b, &r); });
  };
  d::PixelMap map(width, height);
  std::optional<SDL_Rect> clip;
  std::vector<EdgeThroughText> found;
  const auto edge = [&](const SDL_Rect& r) {
    if (auto ink = map.paint(r, d::Shows::Edge, clip)) found.push_back({r, *ink});
  };
  const auto fill = [&](const SDL_Rect& r, const CanvasColor& colour) {
    if (is_ink(r)) {
      if (auto met = map.paint(r, d::Shows::Ink, clip)) found.push_back({*met, r});
    } else if (colour.a >= 128) {
      map.paint(r, d::Shows::Cover, clip);
    }
  };
  for (const CanvasCall& c : frame.calls()) {
    switch (c.kind) {
      case CanvasCallKind::SetClip: clip = c.has_rect ? std::optional<SDL_Rect>(c.rect) : std::nullopt; break;
      case CanvasCallKind::OutlineRect: {
        const SDL_Rect& r = c.rect;
        if (r.w <= 0 || r.h <= 0) break;
        edge({r.x, r.y, r.w, 1});
        edge({r.x, r.y + r.h - 1, r.w, 1});
        edge({r.x, r.y, 1, r.h});
        edge({r.x + r.w - 1, r.y, 1, r.h});
        break;
      }
      case CanvasCallKind::Line:
        // The record keeps the end points as (x, y) and (w, h).
        if (auto l = d::axis_line(c.rect.x, c.rect.y, c.rect.w, c.rect.h)) edge(*l);
        break;
      case CanvasCallKind::Lines:
        for (std::size_t i = 1; i < c.points.size(); ++i) {
          const SDL_Point& a = c.points[i - 1];
          const SDL_Point& b = c.points[i];
          if (auto l = d::axis_line(a.x, a.y, b.x, b.y)) edge(*l);
        }
        break;
      case CanvasCallKind::FillRect: fill(c.rect, c.color); break;
      case CanvasCallKind::FillRects:
        for (const SDL_Rect& r : c.rects) fill(r, c.color);
        break;
      case CanvasCallKind::Clear: map.paint({0, 0, width, height}, d::Shows::Cover, std::nullopt); break;
      default: break;
    }
  }
  // Grouped by edge for the description.
  std::stable_sort(found.begin(), found.end(), [](const EdgeThroughText& a, const EdgeThroughText& b) {
    return std::tie(a.edge.y, a.edge.x, a.edge.w, a.edge.h) < std::tie(b.edge.y, b.edge.x, b.edge.w, b.edge.h);
  });
  return found;
}

}  // namespace tavu::ui2d::testing
