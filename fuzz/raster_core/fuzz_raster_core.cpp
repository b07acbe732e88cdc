// Triangles, lines, points, splats, bars and clipped world triangles with
// NaN, infinities, +-2^30 and huge values on layers from 1x1 to 64x48,
// depth buffers shorter than the viewport and guard words around every
// buffer we hand out: nothing is written outside, a fill writes no more
// pixels than it tested (plus its fast-path pixels), and every depth written
// is at least the minimum depth.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "client/ui2d/screen.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/primitives.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/shadow_coverage.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/triangle_clip.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace tavu::view3d;
using tavu::fuzzing::check;

// Hands out the input front to back through one shared cursor, so each value depends on how many
// bytes were drawn before it. The bytes are borrowed and must outlive the reader.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  // Past the end this gives 0 without moving on, which real() turns into NaN and integer() into
  // the largest integer, so an operation cut short finishes on extreme values.
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Lowest byte first: 01 02 00 00 reads as 0x201, or 513.
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{byte()} << (8 * i);
    return w;
  }
  // Mostly ordinary values, often the hostile ones.
  float real(float scale) {
    // Remainders 0 to 6 are fixed extremes, 7 takes raw bits, and 8 to 11 give a scaled value.
    switch (byte() % 12) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: return 1073741824.0f;
      case 4: return -1073741824.0f;
      case 5: return 3.0e38f;
      case 6: return -3.0e38f;
      case 7: {
        // Raw bits also reach subnormals, negative zero and NaNs with odd payloads; memcpy keeps
        // the pattern as it is.
        const std::uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      // Gives -scale up to just under scale. Low bits 0xC000 are -16384, so -0.5, and a scale of
      // 20000 yields -10000.
      default: return (static_cast<float>(static_cast<std::int16_t>(word() & 0xFFFF)) / 32768.0f) * scale;
    }
  }
  std::int32_t integer(std::int32_t scale) {
    switch (byte() % 8) {
      case 0: return std::numeric_limits<std::int32_t>::max();
      case 1: return std::numeric_limits<std::int32_t>::min();
      case 2: return kScreenMax;
      case 3: return kScreenMin;
      case 4: return static_cast<std::int32_t>(word());
      // The remainder keeps its sign, so results run from -scale to scale: -200 with scale 64 is
      // -200 % 65 = -5. The scale must not be negative, or the divisor could reach zero.
      default: return static_cast<std::int32_t>(static_cast<std::int16_t>(word() & 0xFFFF)) % (scale + 1);
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr std::size_t kGuard = 16;
constexpr std::uint32_t kGuardBits = 0x7FA5A5A5u;  // a NaN no routine writes

// One allocation holding 16 guard words, the depth values, then 16 more guard words. A stray write
// just before or after the depth values changes a guard instead of going unnoticed.
struct GuardedDepth {
  std::vector<float> storage;
  std::size_t length;
  explicit GuardedDepth(std::size_t n) : storage(n + 2 * kGuard), length(n) {
    float guard;
    std::memcpy(&guard, &kGuardBits, sizeof guard);
    for (std::size_t i = 0; i < kGuard; ++i) storage[i] = storage[kGuard + n + i] = guard;
    for (std::size_t i = 0; i < n; ++i) storage[kGuard + i] = std::numeric_limits<float>::infinity();
  }
  // Shows only the middle part, so the code under test gets the true length and no hint of the
  // guards.
  std::span<float> span() { return {storage.data() + kGuard, length}; }
  void check_guards() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      // Compared as bits because a NaN is never equal to itself as a float.
      std::uint32_t a, b;
      std::memcpy(&a, &storage[i], 4);
      std::memcpy(&b, &storage[kGuard + length + i], 4);
      check(a == kGuardBits && b == kGuardBits);
    }
  }
};

// The braces fix the order of the two draws, x before y.
ScreenVertex vertex(Reader& in, float scale) { return {in.real(scale), in.real(scale)}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // Never zero in either direction, so pixels is at least 1.
  const std::uint32_t w = 1 + in.byte() % 64, h = 1 + in.byte() % 48;
  const std::size_t pixels = std::size_t{w} * h;
  // About one input in four gets a depth buffer of any length from 0 up to the pixel count or 255,
  // whichever is smaller, to exercise the bounds checks on depth.
  const std::size_t depth_len = in.byte() % 4 == 0 ? in.byte() % (pixels + 1) : pixels;
  // The origin runs from -2 to 2, so the viewport can hang over any edge of a layer of the same
  // size.
  ViewportRect vp{static_cast<std::int32_t>(in.byte() % 5) - 2, static_cast<std::int32_t>(in.byte() % 5) - 2, w, h};
  // Indices past the presets included: they read as the first.
  vp.screen = tavu::ui2d::Screen(static_cast<std::uint8_t>(in.byte() % 6));
  PixelLayer layer;
  size_layer(layer, w, h);
  // Asks for no spare capacity, so that a memory checker can notice a write just past the last
  // pixel. The coverage flags get the same treatment.
  layer.pixels.shrink_to_fit();
  GuardedDepth depth(depth_len);
  CoverageSet coverage;
  // Half of the choices leave the flags shorter than the layer; at 1x1 that means no flags at all.
  coverage.flags.assign(in.byte() % 2 == 0 ? pixels : pixels / 2, 0);
  coverage.flags.shrink_to_fit();
  std::vector<std::uint8_t> mask;
  // Reaches beyond the layer on purpose: 64x48 gives 168, so ordinary coordinates fall both on and
  // off screen.
  const float extent = static_cast<float>(w + h) * 1.5f;

  // Layer, depth, coverage and mask carry over from one operation to the next, so later ones meet
  // what earlier ones left. The cap of 64 bounds the time spent on a long input.
  for (int ops = 0; in.more() && ops < 64; ++ops) {
    // Taken anew for each operation, as both the fill's depth check and the unchanged-depth check
    // after the switch compare against it.
    std::vector<float> before(depth.span().begin(), depth.span().end());
    const int op = in.byte() % 9;
    switch (op) {
      case 0: {
        const ScreenVertex v[3] = {vertex(in, extent), vertex(in, extent), vertex(in, extent)};
        const float z[3] = {in.real(20000), in.real(20000), in.real(20000)};
        // One byte switches the options: 1 vertex colours, 2 horizon clip, 16 stride equal to the
        // width, 32 coverage; 4 and 8 go straight through as flags.
        const std::uint8_t mode = in.byte();
        const TrianglePaint paint =
            mode & 1 ? TrianglePaint::vertex(in.word(), in.word(), in.word()) : TrianglePaint::flat(in.word());
        std::optional<TerrainHorizonClip> clip;
        if (mode & 2) {
          clip = TerrainHorizonClip{{in.real(extent), in.real(extent), in.real(1), in.real(1), in.real(1)},
                                    in.integer(64)};
        }
        // Otherwise 1 to 80, which may be narrower or wider than the layer.
        const std::size_t stride = mode & 16 ? w : 1 + in.byte() % 80;
        const RowFillStats s = fill_polygon_rows(layer, vp, v, z, paint, (mode & 4) != 0, stride, depth.span(), clip,
                                                 (mode & 8) != 0, mode & 32 ? &coverage : nullptr);
        // Widened before adding, so the sum cannot wrap in 32 bits.
        check(std::uint64_t{s.depth_pixel_writes} <= std::uint64_t{s.depth_pixel_tests} + s.fast_pixels);
        const auto after = depth.span();
        for (std::size_t i = 0; i < after.size(); ++i) {
          // Only changed entries are tested, since untouched ones prove nothing about this fill.
          // The comparison is by bits, and a written NaN fails because NaN >= kMinDepth is false.
          if (std::memcmp(&after[i], &before[i], 4) != 0) check(after[i] >= kMinDepth);
        }
        // The set is not cleared here between fills, so entries still listed from earlier ones are
        // checked again.
        for (std::size_t t : coverage.touched) check(t < coverage.flags.size() && coverage.flags[t] == 1);
        break;
      }
      case 1:
        draw_depth_line(layer, vp, in.integer(extent), in.integer(extent), in.real(20000), in.integer(extent),
                        in.integer(extent), in.real(20000), in.word(), depth.span());
        break;
      case 2:
        draw_depth_point(layer, vp, in.integer(extent), in.integer(extent), in.real(20000), in.word(), depth.span());
        break;
      case 3:
        splat_particle(layer, vp, in.integer(extent), in.integer(extent), in.real(20000), in.integer(40),
                       in.integer(40), in.word(), depth.span());
        break;
      case 4: {
        StructureCommand c;
        c.x0 = in.integer(extent);
        c.y0 = in.integer(extent);
        c.x1 = in.integer(extent);
        c.y1 = in.integer(extent);
        c.z0 = in.real(20000);
        c.z1 = in.real(20000);
        c.size = in.real(20);
        c.value = static_cast<std::uint16_t>(in.word());
        if (in.byte() & 1) {
          draw_structure_bar(layer, vp, c, damaged_structure_colour(c.value), depth.span());
        } else {
          draw_structure_bar_outline(layer, vp, c, depth.span());
        }
        break;
      }
      case 5: {
        const ScreenVertex v[3] = {vertex(in, extent), vertex(in, extent), vertex(in, extent)};
        fill_polygon_spans(layer, vp, v, in.word());
        break;
      }
      case 6:
        clip_line_to_rect(layer, vp, in.integer(extent), in.integer(extent), in.integer(extent), in.integer(extent),
                          in.word());
        break;
      case 7: {
        ViewProjection view;
        view.viewport_x = vp.x;
        view.viewport_y = vp.y;
        view.viewport_width = w;
        view.viewport_height = h;
        view.screen = vp.screen;
        // The axes stay fixed and orthonormal, so the extreme values come in through the focal
        // lengths and the triangle's corners.
        view.right = {1, 0, 0};
        view.up = {0, 1, 0};
        view.forward = {0, 0, 1};
        view.focal_x = in.real(200);
        view.focal_y = in.real(200);
        std::vector<ScreenTriangle> list;
        RenderStats stats;
        const Triangle3 t{{{in.real(5000), in.real(5000), in.real(8000)},
                           {in.real(5000), in.real(5000), in.real(8000)},
                           {in.real(5000), in.real(5000), in.real(8000)}}};
        draw_clipped_triangle(stats, list, view, view, t, in.word(), in.word(), (in.byte() & 1) != 0,
                              (in.byte() & 1) != 0);
        check(list.size() <= 6);
        for (const auto& item : list) {
          // Index 0 is left out; a NaN in any of the other three fails too.
          for (int i = 1; i < 4; ++i) check(item.depths[i] >= kMinDepth);
        }
        if (!list.empty()) draw_shadow_coverage(layer, vp, list, mask);
        break;
      }
      default: {
        const ClipVertex a{in.real(5000), in.real(5000), in.real(3000), in.word()};
        const ClipVertex b{in.real(5000), in.real(5000), in.real(3000), in.word()};
        // Swapping the ends must give the same point to the last bit, colour included, so that
        // triangles sharing an edge can meet without a gap whichever way each walks it.
        const ClipVertex p = near_plane_edge_point(a, b), q = near_plane_edge_point(b, a);
        check(std::memcmp(&p, &q, sizeof p) == 0);
        break;
      }
    }
    // Lines, points, splats and bars test depth but never write it.
    if (op != 0 && !before.empty()) {
      // Operations that are handed no depth buffer are held to this as well. The empty case is
      // skipped because an empty vector's data() may be null, which memcmp must not be given.
      check(std::memcmp(before.data(), depth.span().data(), before.size() * sizeof(float)) == 0);
    }
    // Drawing must not resize the layer.
    check(layer.pixels.size() == pixels);
    depth.check_guards();
  }
  return 0;
}
