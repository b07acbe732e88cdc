#include "client/view3d/overlays/burst_overlay.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

namespace {

struct BurstClass {
  int spokes;
  std::int32_t size_percent;
  float alpha;
  bool outline;
};
constexpr BurstClass kClasses[3] = {{7, 100, 255.0f, true}, {3, 60, 153.0f, true}, {1, 24, 71.0f, false}};

constexpr float kSpokeAngle[7] = {0.0f, -24.0f, 22.0f, -64.0f, 62.0f, 170.0f, -138.0f};
constexpr float kSpokeLength[7] = {1.0f, 0.66f, 0.60f, 0.36f, 0.31f, 0.24f, 0.19f};
constexpr ui2d::PresetValues kCoreRadius{1, 2, 2, 3};
constexpr std::int64_t kMaxReach = 4096;

constexpr std::uint32_t colour_word(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

std::uint32_t spoke_colour(float p, std::uint32_t alpha) {
  if (p < 0.17f) return colour_word(255, 247, 228, alpha);
  if (p < 0.43f) return colour_word(255, 208, 72, alpha);
  if (p < 0.75f) return colour_word(255, 134, 28, alpha);
  return colour_word(194, 58, 8, alpha);
}

std::int32_t offset_point(std::int32_t base, float offset) {
  return clamp_screen(std::int64_t{base} + sat_i32(std::round(offset)));
}

}  // namespace

std::uint64_t splitmix64_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool burst_colour_replaces(std::uint32_t stored, std::uint32_t incoming) { return (stored >> 24) < (incoming >> 24); }

void merge_burst_point(PixelMap& points, const PixelPoint& point, std::uint32_t colour) {
  const auto [it, inserted] = points.try_emplace(point, colour);
  if (!inserted && burst_colour_replaces(it->second, colour)) it->second = colour;
}

std::int64_t burst_reach(std::int32_t size, std::int32_t size_percent) {
  const std::int64_t reach = (std::int64_t{size_percent} * size + 50) / 100;
  return std::min(reach, kMaxReach);
}

namespace {

// Calls emit(point, colour, is_core) for every spoke point in the order the
// spokes make them, then for the core square.
template <class Emit>
void for_each_burst_entry(const MuzzleFlashMark& mark, const BurstClass& cls, std::int32_t core_radius, Emit&& emit) {
  const std::int64_t reach = burst_reach(mark.size, cls.size_percent);
  const float reach_f = static_cast<float>(reach);
  const float R = static_cast<float>(std::max<std::int64_t>(reach, 1));
  float ux = 1.0f;
  float uy = 0.0f;
  const float dx = static_cast<float>(mark.dx);
  const float dy = static_cast<float>(mark.dy);
  const float len = std::hypot(dx, dy);
  if (len > kEpsilon23) {
    ux = dx / len;
    uy = dy / len;
  }
  for (int k = 0; k < cls.spokes; ++k) {
    const std::uint64_t h = splitmix64_mix(mark.seed ^ static_cast<std::uint64_t>(k + 1));
    const float degrees = kSpokeAngle[k] + static_cast<float>((h >> 3) % 19) - 9.0f;
    const float angle = degrees * 0.017453292f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float ddx = ux * c - uy * s;
    const float ddy = ux * s + uy * c;
    const float length = static_cast<float>(82 + (h >> 17) % 37) * (kSpokeLength[k] * reach_f) / 100.0f;
    const float L = length > 1.0f ? length : 1.0f;
    const std::int64_t steps = static_cast<std::int64_t>(std::ceil(L));
    const float width = L * 0.185f + 0.55f;
    for (std::int64_t i = 0; i <= steps; ++i) {
      const float fi = static_cast<float>(i);
      const float along = fi < L ? fi : L;
      const float p = std::min(along / R, 1.0f);
      const float q = along / L;
      const float half = q > 1.0f ? 0.0f : width * std::pow(std::max(1.0f - q, 0.0f), 0.85f);
      const std::uint32_t alpha =
          static_cast<std::uint32_t>(std::clamp(sat_i32(std::round(cls.alpha * (1.0f - 0.32f * p))), 0, 255));
      const std::uint32_t colour = spoke_colour(p, alpha);
      const std::int64_t reach_t = static_cast<std::int64_t>(std::ceil(half));
      for (std::int64_t t = -reach_t; t <= reach_t; ++t) {
        const float ft = static_cast<float>(t);
        if (std::fabs(ft) > half + 0.2f) continue;
        emit(PixelPoint{offset_point(mark.x, ddx * along - ft * ddy), offset_point(mark.y, ddy * along + ft * ddx)},
             colour, false);
      }
    }
  }
  const std::uint32_t core = colour_word(255, 247, 228, static_cast<std::uint32_t>(cls.alpha));
  for (std::int64_t i = -core_radius; i <= core_radius; ++i) {
    for (std::int64_t j = -core_radius; j <= core_radius; ++j) {
      emit(PixelPoint{clamp_screen(mark.x + i), clamp_screen(mark.y + j)}, core, true);
    }
  }
}

constexpr std::uint8_t kEmpty = 0, kSpoke = 1, kCore = 2, kOutline = 3;

// The common case: a small burst away from the coordinate limits merges its
// points in a square grid around the centre, read back row by row (the
// sorted order). False when a point falls outside the grid.
bool build_on_grid(const MuzzleFlashMark& mark, const BurstClass& cls, std::int32_t r, BurstPoints& out) {
  const std::int64_t reach = burst_reach(mark.size, cls.size_percent);
  if (reach > 512) return false;
  // Spokes reach at most 1.18 reach (or 1) along and 0.185 of that plus 0.75 across.
  const std::int64_t span = std::max<std::int64_t>(reach, 1) * 3 / 2 + 8 + r;
  const std::int64_t side = 2 * span + 1;
  if (std::int64_t{mark.x} - span <= kScreenMin || std::int64_t{mark.x} + span >= kScreenMax ||
      std::int64_t{mark.y} - span <= kScreenMin || std::int64_t{mark.y} + span >= kScreenMax) {
    return false;
  }
  const auto cells = static_cast<std::size_t>(side * side);
  std::vector<std::uint32_t> colours(cells, 0);
  std::vector<std::uint8_t> states(cells, kEmpty);
  bool inside = true;
  const auto index = [&](std::int64_t x, std::int64_t y) {
    return static_cast<std::size_t>((y - mark.y + span) * side + (x - mark.x + span));
  };
  const auto in_grid = [&](std::int64_t x, std::int64_t y) {
    return x - mark.x >= -span && x - mark.x <= span && y - mark.y >= -span && y - mark.y <= span;
  };
  // The box of the cells the entries touch, relative to the centre: the
  // scans below visit only it (and the outline's margin around it), since
  // every other cell stays empty.
  std::int64_t min_x = span, max_x = -span, min_y = span, max_y = -span;
  for_each_burst_entry(mark, cls, r, [&](const PixelPoint& p, std::uint32_t colour, bool is_core) {
    if (!in_grid(p.x, p.y)) {
      inside = false;
      return;
    }
    min_x = std::min<std::int64_t>(min_x, p.x - mark.x);
    max_x = std::max<std::int64_t>(max_x, p.x - mark.x);
    min_y = std::min<std::int64_t>(min_y, p.y - mark.y);
    max_y = std::max<std::int64_t>(max_y, p.y - mark.y);
    const std::size_t i = index(p.x, p.y);
    if (is_core) {
      colours[i] = colour;
      states[i] = kCore;
    } else if (states[i] == kEmpty) {
      colours[i] = colour;
      states[i] = kSpoke;
    } else if (states[i] == kSpoke && burst_colour_replaces(colours[i], colour)) {
      colours[i] = colour;
    }
  });
  if (!inside) return false;
  std::size_t burst_count = 0;
  for (std::int64_t y = min_y; y <= max_y; ++y) {
    for (std::int64_t x = min_x; x <= max_x; ++x) burst_count += states[index(mark.x + x, mark.y + y)] != kEmpty;
  }
  out.burst.reserve(burst_count);
  std::int64_t margin = 0;
  if (cls.outline) {
    const std::int64_t offsets[4][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}};
    for (std::int64_t y = min_y; y <= max_y; ++y) {
      for (std::int64_t x = min_x; x <= max_x; ++x) {
        const std::size_t i = index(mark.x + x, mark.y + y);
        if (states[i] != kSpoke && states[i] != kCore) continue;
        for (const auto& o : offsets) {
          if (!in_grid(mark.x + x + o[0], mark.y + y + o[1])) return false;
          const std::size_t j = index(mark.x + x + o[0], mark.y + y + o[1]);
          if (states[j] == kEmpty) states[j] = kOutline;
        }
      }
    }
    margin = r;
  }
  // Outline cells lie within r of a lit cell, and inside the grid (checked above).
  for (std::int64_t y = std::max(min_y - margin, -span); y <= std::min(max_y + margin, span); ++y) {
    for (std::int64_t x = std::max(min_x - margin, -span); x <= std::min(max_x + margin, span); ++x) {
      const std::size_t i = index(mark.x + x, mark.y + y);
      const PixelPoint p{static_cast<std::int32_t>(mark.x + x), static_cast<std::int32_t>(mark.y + y)};
      if (states[i] == kSpoke || states[i] == kCore) out.burst.push_back({p, colours[i]});
      if (states[i] == kOutline) out.outline.push_back(p);
    }
  }
  return true;
}

// Any burst: every entry listed, sorted, and merged point by point.
void build_by_sorting(const MuzzleFlashMark& mark, const BurstClass& cls, std::int32_t r, BurstPoints& out) {
  struct Entry {
    PixelPoint point;
    std::uint32_t colour;
    std::uint32_t order;
    bool core;
  };
  std::vector<Entry> entries;
  std::uint32_t order = 0;
  for_each_burst_entry(mark, cls, r, [&](const PixelPoint& p, std::uint32_t colour, bool is_core) {
    entries.push_back({p, colour, order++, is_core});
  });
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.point != b.point) return pixel_before(a.point, b.point);
    return a.order < b.order;
  });
  out.burst.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t end = i;
    std::uint32_t colour = entries[i].colour;
    bool cored = false;
    for (; end < entries.size() && entries[end].point == entries[i].point; ++end) {
      const Entry& e = entries[end];
      if (e.core) {
        colour = e.colour;  // the core replaces whatever the spokes left
        cored = true;
      } else if (!cored && end > i && burst_colour_replaces(colour, e.colour)) {
        colour = e.colour;
      }
    }
    out.burst.push_back({entries[i].point, colour});
    i = end;
  }
  if (cls.outline) {
    const std::int64_t offsets[4][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}};
    const auto by_row = [](const PixelValue& a, const PixelValue& b) { return pixel_before(a.point, b.point); };
    for (const PixelValue& p : out.burst) {
      for (const auto& o : offsets) {
        const PixelPoint shifted{clamp_screen(p.point.x + o[0]), clamp_screen(p.point.y + o[1])};
        if (!std::binary_search(out.burst.begin(), out.burst.end(), PixelValue{shifted, 0}, by_row)) {
          out.outline.push_back(shifted);
        }
      }
    }
    std::sort(out.outline.begin(), out.outline.end(), pixel_before);
    out.outline.erase(std::unique(out.outline.begin(), out.outline.end()), out.outline.end());
  }
}

}  // namespace

BurstPoints build_burst_points(const MuzzleFlashMark& mark) {
  BurstPoints out;
  if (mark.age > 5) return out;
  const BurstClass& cls = kClasses[mark.age / 2];
  const std::int32_t r = kCoreRadius[ui2d::screen_preset_index(mark.preset)];
  if (build_on_grid(mark, cls, r, out)) return out;
  out = {};
  build_by_sorting(mark, cls, r, out);
  return out;
}

BurstPoints build_burst_points_sorted(const MuzzleFlashMark& mark) {
  BurstPoints out;
  if (mark.age > 5) return out;
  const BurstClass& cls = kClasses[mark.age / 2];
  build_by_sorting(mark, cls, kCoreRadius[ui2d::screen_preset_index(mark.preset)], out);
  return out;
}

namespace {

// Whether a layer pixel is bright enough for an outline point to show over it.
inline bool bright_enough(std::uint32_t argb) {
  const std::uint32_t red = (argb >> 16) & 0xFF;
  const std::uint32_t green = (argb >> 8) & 0xFF;
  const std::uint32_t blue = argb & 0xFF;
  return 77 * red + 150 * green + 29 * blue >= 27520;
}

}  // namespace

bool outline_point_visible(const PixelLayer& layer, const ViewportRect& viewport, const PixelPoint& point) {
  const std::int64_t lx = std::int64_t{point.x} - viewport.x;
  const std::int64_t ly = std::int64_t{point.y} - viewport.y;
  if (lx < 0 || ly < 0) return false;
  if (static_cast<std::uint64_t>(lx) >= layer.width || static_cast<std::uint64_t>(ly) >= layer.height) return false;
  const std::size_t index = static_cast<std::size_t>(ly) * layer.width + static_cast<std::size_t>(lx);
  if (index >= layer.pixels.size()) return false;
  return bright_enough(layer.pixels[index]);
}

namespace {

struct BurstBox {
  std::int32_t left, top, right, bottom;
  bool meets(const BurstBox& o) const {
    return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
};

BurstBox box_of(const BurstPoints& points) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  BurstBox box{kMax, kMax, kMin, kMin};
  const auto add = [&](const PixelPoint& p) {
    box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
  };
  for (const PixelValue& p : points.burst) add(p.point);
  for (const PixelPoint& p : points.outline) add(p);
  return box;
}

// Burst points take one of four colours with an alpha: at most 1024 colour
// words, each with a slot, ordered as the words are (alpha in the top byte
// first, then the colour), so batches can be gathered in colour order
// without sorting.
constexpr std::uint32_t kBurstColours[4] = {colour_word(194, 58, 8, 0), colour_word(255, 134, 28, 0),
                                            colour_word(255, 208, 72, 0), colour_word(255, 247, 228, 0)};
static_assert(kBurstColours[0] < kBurstColours[1] && kBurstColours[1] < kBurstColours[2] &&
              kBurstColours[2] < kBurstColours[3]);
constexpr std::size_t kColourSlots = 1024;
constexpr std::uint16_t kNoSlot = 0xFFFF;

std::uint16_t colour_slot(std::uint32_t colour) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    if ((colour & 0xFFFFFFu) == kBurstColours[i]) return static_cast<std::uint16_t>((colour >> 24) * 4 + i);
  }
  return kNoSlot;
}

// Points moved by (dx, dy), two at a time.
void move_points(const SDL_Point* from, std::size_t n, std::int32_t dx, std::int32_t dy, SDL_Point* to) {
  const __m128i d = _mm_set_epi32(dy, dx, dy, dx);
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                     _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)), d));
  }
  if (k < n) to[k] = {from[k].x + dx, from[k].y + dy};
}

// The points of one burst ready to draw: burst points by colour (each
// colour's points in row order), the outline in row order and the box of
// both. Kept relative to the mark's centre when it is cached, in window
// pixels otherwise.
struct BurstShape {
  struct ColourRun {
    std::uint32_t colour;
    std::uint32_t begin, end;  // into points
    std::uint16_t slot;        // colour_slot(colour)
  };
  std::vector<SDL_Point> points;
  std::vector<ColourRun> runs;
  std::vector<SDL_Point> outline;
  BurstBox box{};
};

BurstShape shape_of(const BurstPoints& built) {
  BurstShape shape;
  shape.box = box_of(built);
  std::vector<PixelValue> by_colour = built.burst;
  std::stable_sort(by_colour.begin(), by_colour.end(),
                   [](const PixelValue& a, const PixelValue& b) { return a.value < b.value; });
  shape.points.reserve(by_colour.size());
  for (std::size_t i = 0; i < by_colour.size(); ++i) {
    if (i == 0 || by_colour[i].value != by_colour[i - 1].value) {
      shape.runs.push_back({by_colour[i].value, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i),
                            colour_slot(by_colour[i].value)});
    }
    shape.points.push_back({by_colour[i].point.x, by_colour[i].point.y});
    shape.runs.back().end = static_cast<std::uint32_t>(i + 1);
  }
  shape.outline.reserve(built.outline.size());
  for (const PixelPoint& p : built.outline) shape.outline.push_back({p.x, p.y});
  return shape;
}

// What makes a burst's shape, apart from where it is.
struct ShapeKey {
  std::uint64_t seed;
  std::int32_t size, dx, dy;
  std::uint32_t kind;  // age class and core radius
  bool operator==(const ShapeKey&) const = default;
};

struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const noexcept {
    std::uint64_t h = splitmix64_mix(k.seed ^ k.kind);
    h = splitmix64_mix(h ^
                       (std::uint64_t{static_cast<std::uint32_t>(k.size)} << 32 | static_cast<std::uint32_t>(k.dx)));
    return static_cast<std::size_t>(splitmix64_mix(h ^ static_cast<std::uint32_t>(k.dy)));
  }
};

// Shapes of the bursts seen lately: a mark is drawn
// over several frames, and most marks of a frame were in the one before.
// Trimmed between frames, never while one is drawn (the group holds
// pointers into it).
class ShapeCache {
 public:
  // Marks of the usual sizes reach a few dozen pixels; larger ones (a bad
  // size) are built every frame rather than kept. The points kept are
  // bounded too.
  static constexpr std::int64_t kMaxReach = 128;
  static constexpr std::size_t kMaxShapes = 256;
  static constexpr std::size_t kMaxPoints = std::size_t{1} << 20;

  void trim() {
    if (shapes_.size() > kMaxShapes || points_ > kMaxPoints) {
      shapes_.clear();
      points_ = 0;
    }
  }

  // The mark's shape relative to its centre; nothing when its points are not
  // those of the centred shape moved (near the coordinate limits) or the
  // shape is too large to keep.
  const BurstShape* find(const MuzzleFlashMark& mark) {
    const BurstClass& cls = kClasses[mark.age / 2];
    const std::int32_t r = kCoreRadius[ui2d::screen_preset_index(mark.preset)];
    const std::int64_t reach = burst_reach(mark.size, cls.size_percent);
    if (reach > kMaxReach) return nullptr;
    const std::int64_t span = std::max<std::int64_t>(reach, 1) * 3 / 2 + 8 + r;
    if (std::int64_t{mark.x} - span <= kScreenMin || std::int64_t{mark.x} + span >= kScreenMax ||
        std::int64_t{mark.y} - span <= kScreenMin || std::int64_t{mark.y} + span >= kScreenMax) {
      return nullptr;
    }
    const ShapeKey key{mark.seed, mark.size, mark.dx, mark.dy, (mark.age / 2) << 8 | static_cast<std::uint32_t>(r)};
    if (const auto it = shapes_.find(key); it != shapes_.end()) return it->second ? &*it->second : nullptr;
    MuzzleFlashMark centred = mark;
    centred.x = 0;
    centred.y = 0;
    BurstPoints built;
    std::optional<BurstShape> shape;
    // Within the grid every point is the centre plus its offset, unclamped.
    if (build_on_grid(centred, cls, r, built)) {
      shape = shape_of(built);
      points_ += shape->points.size() + shape->outline.size();
    }
    const auto [it, inserted] = shapes_.emplace(key, std::move(shape));
    return it->second ? &*it->second : nullptr;
  }

 private:
  std::unordered_map<ShapeKey, std::optional<BurstShape>, ShapeKeyHash> shapes_;
  std::size_t points_ = 0;
};

// A shape where it is drawn: its points moved by (x, y).
struct PlacedBurst {
  const BurstShape* shape;
  std::int32_t x, y;
  BurstBox box;
};

struct Run {
  std::uint32_t colour;
  std::uint32_t burst;
  std::uint32_t begin, end;
};

// What a group's drawing reuses: the points of the batch being drawn (the
// storage only grows, so it is not cleared again for every batch), the
// group's runs, and the runs of each colour slot as lists threaded through
// `next`.
struct GroupScratch {
  std::vector<SDL_Point> batch;
  std::vector<Run> runs;
  std::vector<std::uint32_t> next;
  std::vector<std::uint64_t> keys;
  std::array<std::uint32_t, kColourSlots> first{}, last{};
};

// Marks drawn together: their boxes do not meet, so no two of their points
// (outline or burst) share a pixel, and the order they land in cannot change
// one. A burst's own outline never shares a pixel with its burst points.
PresentResult draw_group(ui2d::Canvas2D& canvas, std::span<const PlacedBurst> group, const ViewportRect& viewport,
                         const PixelLayer& layer, GroupScratch& scratch) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
  std::vector<SDL_Point>& batch = scratch.batch;
  std::vector<Run>& runs = scratch.runs;
  std::vector<std::uint32_t>& next = scratch.next;
  std::vector<std::uint64_t>& keys = scratch.keys;
  std::array<std::uint32_t, kColourSlots>& first = scratch.first;
  std::array<std::uint32_t, kColourSlots>& last = scratch.last;
  const auto room = [&batch](std::size_t n) {
    if (batch.size() < n) batch.resize(std::max(n, 2 * batch.size()));
    return batch.data();
  };
  if (std::ranges::any_of(group, [](const PlacedBurst& b) { return !b.shape->outline.empty(); })) {
    if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !r) return r;
    if (auto r = canvas.set_draw_color({36, 26, 20, 12}); !r) return r;
    std::size_t n = 0;
    // A burst whose box lies inside the layer reads its pixels without the
    // per-point bounds checks.
    const bool whole_layer = layer.width <= (1u << 30) && layer.height <= (1u << 30) &&
                             layer.pixels.size() / std::max<std::size_t>(layer.width, 1) >= layer.height;
    const std::int64_t layer_w = whole_layer ? static_cast<std::int64_t>(layer.width) : 0;
    const std::int64_t layer_h = whole_layer ? static_cast<std::int64_t>(layer.height) : 0;
    for (const PlacedBurst& b : group) {
      const std::int64_t left = std::int64_t{b.box.left} - viewport.x;
      const std::int64_t top = std::int64_t{b.box.top} - viewport.y;
      SDL_Point* out = room(n + b.shape->outline.size());
      if (whole_layer && left >= 0 && top >= 0 && std::int64_t{b.box.right} - viewport.x < layer_w &&
          std::int64_t{b.box.bottom} - viewport.y < layer_h) {
        const std::int64_t origin = (std::int64_t{b.y} - viewport.y) * layer_w + (std::int64_t{b.x} - viewport.x);
        const std::uint32_t* pixels = layer.pixels.data();
        // Every point is written and only the bright ones are kept: no
        // branch on what the layer holds.
        for (const SDL_Point& o : b.shape->outline) {
          out[n] = {o.x + b.x, o.y + b.y};
          n += bright_enough(pixels[origin + std::int64_t{o.y} * layer_w + o.x]) ? 1 : 0;
        }
        continue;
      }
      for (const SDL_Point& o : b.shape->outline) {
        const PixelPoint p{o.x + b.x, o.y + b.y};
        if (outline_point_visible(layer, viewport, p)) out[n++] = {p.x, p.y};
      }
    }
    if (n != 0) {
      if (auto r = canvas.points({batch.data(), n}); !r) return r;
    }
  }
  if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_ADD); !r) return r;
  // One batch per colour, colours in ascending order, each batch burst by
  // burst in list order. Runs are listed burst by burst, each onto the end
  // of its colour slot's list; the slots in use are then read in order.
  runs.clear();
  next.clear();
  std::uint64_t used[kColourSlots / 64] = {};
  bool slotted = true;
  for (std::size_t i = 0; i < group.size() && slotted; ++i) {
    for (const BurstShape::ColourRun& run : group[i].shape->runs) {
      if (run.slot == kNoSlot) {
        slotted = false;
        break;
      }
      const auto index = static_cast<std::uint32_t>(runs.size());
      runs.push_back({run.colour, static_cast<std::uint32_t>(i), run.begin, run.end});
      next.push_back(kEnd);
      std::uint64_t& word = used[run.slot / 64];
      const std::uint64_t bit = std::uint64_t{1} << (run.slot % 64);
      if ((word & bit) == 0) {
        word |= bit;
        first[run.slot] = index;
      } else {
        next[last[run.slot]] = index;
      }
      last[run.slot] = index;
    }
  }
  const auto draw_batch = [&](std::uint32_t colour, std::size_t count) -> PresentResult {
    if (auto r = canvas.set_draw_color(ui2d::color_from_word(colour)); !r) return r;
    return canvas.points({batch.data(), count});
  };
  if (slotted) {
    for (std::size_t w = 0; w < std::size(used); ++w) {
      for (std::uint64_t bits = used[w]; bits != 0; bits &= bits - 1) {
        const std::size_t slot = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        std::size_t count = 0;
        for (std::uint32_t i = first[slot]; i != kEnd; i = next[i]) count += runs[i].end - runs[i].begin;
        SDL_Point* out = room(count);
        for (std::uint32_t i = first[slot]; i != kEnd; i = next[i]) {
          const Run& run = runs[i];
          const PlacedBurst& b = group[run.burst];
          move_points(b.shape->points.data() + run.begin, run.end - run.begin, b.x, b.y, out);
          out += run.end - run.begin;
        }
        if (auto r = draw_batch(runs[first[slot]].colour, count); !r) return r;
      }
    }
    return {};
  }
  // Any other colours: sorted as keys, colour then place in the list.
  runs.clear();
  keys.clear();
  for (std::size_t i = 0; i < group.size(); ++i) {
    for (const BurstShape::ColourRun& run : group[i].shape->runs) {
      keys.push_back(std::uint64_t{run.colour} << 32 | runs.size());
      runs.push_back({run.colour, static_cast<std::uint32_t>(i), run.begin, run.end});
    }
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size();) {
    const std::uint32_t colour = static_cast<std::uint32_t>(keys[i] >> 32);
    std::size_t end = i;
    std::size_t count = 0;
    for (; end < keys.size() && static_cast<std::uint32_t>(keys[end] >> 32) == colour; ++end) {
      const Run& run = runs[static_cast<std::uint32_t>(keys[end])];
      count += run.end - run.begin;
    }
    SDL_Point* out = room(count);
    for (; i < end; ++i) {
      const Run& run = runs[static_cast<std::uint32_t>(keys[i])];
      const PlacedBurst& b = group[run.burst];
      move_points(b.shape->points.data() + run.begin, run.end - run.begin, b.x, b.y, out);
      out += run.end - run.begin;
    }
    if (auto r = draw_batch(colour, count); !r) return r;
  }
  return {};
}

BurstBox moved(const BurstBox& box, std::int32_t x, std::int32_t y) {
  return {box.left + x, box.top + y, box.right + x, box.bottom + y};
}

}  // namespace

// The shapes of recent marks, this call's shapes that are not cached
// (addresses kept as the list grows), the group being gathered and its
// drawing's scratch.
struct BurstOverlayScratch::Kept {
  ShapeCache cache;
  std::deque<BurstShape> uncached;
  std::vector<PlacedBurst> group;
  GroupScratch drawing;
};

BurstOverlayScratch::BurstOverlayScratch() : kept_(std::make_unique<Kept>()) {}
BurstOverlayScratch::~BurstOverlayScratch() = default;

PresentResult draw_projectile_bursts(ui2d::Canvas2D& canvas, std::span<const MuzzleFlashMark> marks,
                                     const ViewportRect& viewport, const PixelLayer& layer,
                                     BurstOverlayScratch* scratch) {
  if (marks.empty()) return {};
  const auto saved_blend = canvas.blend_mode();
  if (!saved_blend) return std::unexpected(saved_blend.error());
  std::optional<BurstOverlayScratch> own;
  BurstOverlayScratch::Kept& kept = scratch != nullptr ? scratch->kept() : own.emplace().kept();
  ShapeCache& cache = kept.cache;
  std::deque<BurstShape>& uncached = kept.uncached;
  std::vector<PlacedBurst>& group = kept.group;
  cache.trim();
  uncached.clear();
  group.clear();
  for (const MuzzleFlashMark& mark : marks) {
    if (mark.age > 5) continue;
    PlacedBurst placed{cache.find(mark), mark.x, mark.y, {}};
    if (placed.shape == nullptr) {
      placed.shape = &uncached.emplace_back(shape_of(build_burst_points(mark)));
      placed.x = 0;
      placed.y = 0;
    }
    if (placed.shape->points.empty() && placed.shape->outline.empty()) continue;
    // Shapes within the grid stay far inside the coordinate range when moved.
    placed.box = moved(placed.shape->box, placed.x, placed.y);
    // A mark that meets one already gathered must land after it: the group
    // so far is drawn first.
    if (std::ranges::any_of(group, [&](const PlacedBurst& b) { return b.box.meets(placed.box); })) {
      if (auto r = draw_group(canvas, group, viewport, layer, kept.drawing); !r) return r;
      group.clear();
    }
    group.push_back(placed);
  }
  if (!group.empty()) {
    if (auto r = draw_group(canvas, group, viewport, layer, kept.drawing); !r) return r;
  }
  return canvas.set_blend_mode(*saved_blend);
}

}  // namespace tavu::view3d
