#pragma once
// The depth rasteriser of the 3D view: one projected triangle into a pixel
// layer with a per-pixel test against an f32 depth buffer. Depth is a
// screen-space plane of 1/z (perspective-correct); colour is flat or
// interpolated per pixel from three vertex colours. Terrain mode adds a fast
// path for spans over empty depth, and an optional horizon clip keeps
// terrain beyond the horizon line to a margin of pixels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/row_fill_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/triangle_span_rule.h"

namespace tavu::view3d {

// H(x, y) = (x - centre_x) * slope_x + (y - centre_y) * slope_y + forward_z:
// the world-up part of the view ray through a pixel; > 0 beyond the horizon.
struct HorizonPlane {
  float centre_x = 0;
  float centre_y = 0;
  float slope_x = 0;
  float slope_y = 0;
  float forward_z = 0;
  float at(float x, float y) const { return ((x - centre_x) * slope_x + (y - centre_y) * slope_y) + forward_z; }
  bool operator==(const HorizonPlane&) const = default;
};

struct TerrainHorizonClip {
  HorizonPlane plane;
  std::int32_t margin = 0;
  bool operator==(const TerrainHorizonClip&) const = default;
};

struct TrianglePaint {
  bool per_vertex = false;
  std::array<std::uint32_t, 3> colours{};  // 0xAABBGGRR; only [0] for a flat paint
  static TrianglePaint flat(std::uint32_t c) { return {false, {c, c, c}}; }
  static TrianglePaint vertex(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return {true, {a, b, c}}; }
};

inline TrianglePaint paint_of(const ScreenTriangle& t) {
  if (!t.vertex_colours) return TrianglePaint::flat(t.colour);
  const auto& c = *t.vertex_colours;
  return TrianglePaint::vertex(c[0], c[1], c[2]);
}

// An allocator whose value-less construction leaves the value unset: a list
// grown by resize and then written (bands joined by several threads at
// once) is not first zeroed by one.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CoveredList = std::vector<std::size_t, UnsetAllocator<std::size_t>>;

// Pixels written by a pass (one flag per viewport pixel) and the pixels
// whose flags went to 1, each once: in the order of their first marks when
// one thread draws, band by band (bands in row order) when several do.
struct CoverageSet {
  std::vector<std::uint8_t> flags;
  CoveredList touched;
  void reset(std::size_t pixels) {
    flags.assign(pixels, 0);
    touched.clear();
  }
};

struct PlaneCoefficients {
  float a = 0;
  float b = 0;
  float c = 0;
  bool operator==(const PlaneCoefficients&) const = default;
};

// value(x, y) = a x + b y + c through the three (vertex, value) pairs.
std::optional<PlaneCoefficients> plane_from_triangle(const ScreenVertex (&v)[3], const float (&u)[3], bool precise);

struct HorizonRows {
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::uint32_t skipped = 0;
  bool operator==(const HorizonRows&) const = default;
};

// The rows of [r0, r1] that can hold allowed columns of [c0, c1].
std::optional<HorizonRows> horizon_row_range(const HorizonPlane& plane, std::int32_t margin, std::int32_t viewport_x,
                                             std::uint32_t viewport_width, std::int32_t r0, std::int32_t r1,
                                             std::int32_t c0, std::int32_t c1);

RowFillStats fill_polygon_rows(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                               const float (&depths)[3], const TrianglePaint& paint, bool precise,
                               std::size_t depth_stride, std::span<float> depth_buffer,
                               const std::optional<TerrainHorizonClip>& clip, bool terrain_mode, CoverageSet* coverage);

// Which span loop variant runs (chosen once from the CPU); both give the same
// bits. Baseline: 4-wide SSE2, fused multiply-adds by the library. Hardware:
// 8-wide AVX2 with the CPU's fused multiply-adds.
enum class FusedMultiplyAdd : std::uint8_t { Baseline, Hardware };
FusedMultiplyAdd polygon_rows_fma_variant();
// Tests switch variants to compare them; Hardware needs a CPU with FMA and AVX2.
void set_polygon_rows_fma_variant(FusedMultiplyAdd variant);
// Whether this CPU runs the Hardware variant (FMA and AVX2).
bool cpu_has_fma();

}  // namespace tavu::view3d
