/*
 * Draws one row of a triangle at a time, testing columns c0 to c1 (both included) against the
 * depth buffer and counting what happened. Depth comes from 1/z, evaluated at the first pixel and
 * then stepped by dw, and a pixel is drawn where it is strictly nearer than the stored value. Flat
 * rows gather passing pixels into runs filled in one call, and terrain rows also skip the test
 * where nothing is drawn yet. Rows with colour planes blend pixel by pixel, in a loop chosen by
 * whether the CPU has fused multiply-add.
 */
#include "client/view3d/polygon_row_spans.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "client/view3d/raster_math.h"

namespace tavu::view3d {
namespace detail {

namespace {

constexpr float kTinyInverse = 1e-12f;  // the f32 9.999999960041972e-13

[[gnu::always_inline]] inline float depth_at(float w, float mean_z) {
  // Written as a negated test so that a NaN takes the fallback too, along with zero, negative and
  // tiny values whose inverse would be useless.
  if (!(w > kTinyInverse)) return mean_z;
  const float z = 1.0f / w;
  return z < kMinDepth ? kMinDepth : z;
}

// kExtras: the row has a horizon clip or a coverage set to keep; without
// them the per-pixel bookkeeping is two increments.
template <bool kExtras>
[[gnu::always_inline]] inline void count_write(const SpanRow& row, std::int64_t c, SpanCounters& n) {
  // A write adds to exactly one of above and below, so the two together grow in step with writes.
  ++n.writes;
  if constexpr (!kExtras) {
    ++n.below;
    return;
  }
  if (row.clip != nullptr) {
    // The clip is evaluated at the pixel's centre; a result of 0 or NaN counts as below.
    const float x = static_cast<float>(row.viewport_x + c) + 0.5f;
    if (row.clip->at(x, row.row_centre) > 0.0f) {
      ++n.above;
    } else {
      ++n.below;
    }
  } else {
    ++n.below;
  }
  if (row.coverage != nullptr) {
    const std::size_t i = row.coverage_base + static_cast<std::size_t>(c);
    // The flag is tested first so that a pixel drawn over again is not listed in touched a second
    // time.
    if (i < row.coverage->flags.size() && row.coverage->flags[i] == 0) {
      row.coverage->flags[i] = 1;
      row.coverage->touched.push_back(i);
    }
  }
}

[[gnu::always_inline]] inline void count_occluded(float z, float stored, SpanCounters& n) {
  // Gaps that are not finite are left out of the count as well, so gap_sum / occluded is the mean
  // of the gaps that were added. Two finite depths can still overflow when subtracted, hence the
  // second check.
  if (!std::isfinite(z) || !std::isfinite(stored)) return;
  const float gap = z - stored;
  if (!std::isfinite(gap)) return;
  // The first gap replaces both limits, since their earlier values stand for no pixel.
  if (n.occluded == 0) {
    n.gap_min = gap;
    n.gap_max = gap;
  } else {
    n.gap_min = gap < n.gap_min ? gap : n.gap_min;
    n.gap_max = gap > n.gap_max ? gap : n.gap_max;
  }
  ++n.occluded;
  n.gap_sum += static_cast<double>(gap);
}

void fill_run(const SpanRow& row, std::int64_t first, std::int64_t last) {
  fill_layer_span(*row.layer, row.local_row, clamp_screen(first), clamp_screen(last), row.flat_argb);
}

float first_inverse(const SpanRow& row, std::int64_t c0) {
  // Pixel centres lie at half coordinates: column 10 of a viewport starting at 100 is sampled at x
  // = 110.5.
  const float x = static_cast<float>(row.viewport_x + c0) + 0.5f;
  return std::fma(row.inv_z.a, x, std::fma(row.inv_z.b, row.row_centre, row.inv_z.c));
}

// Tests [c0, c1] pixel by pixel from 1/z = w; fills passing runs flat.
// Without clip or coverage, blocks of four pixels are tested at once: 1/z
// is still stepped pixel by pixel (the same additions, the same bits), only
// the divisions, the test and the depth store are done four wide.
template <bool kExtras>
[[gnu::always_inline]] inline void tested_flat_runs(const SpanRow& row, std::int64_t c0, std::int64_t c1, float w,
                                                    SpanCounters& counters) {
  // Locals, so the depth stores (floats) cannot be taken to change them and
  // they stay in registers.
  SpanCounters n = counters;
  float* const depth = row.depth_row;
  const float dw = row.dw, mean_z = row.mean_z;
  std::uint64_t occluded = n.occluded;
  double gap_sum = n.gap_sum;
  float gap_min = n.gap_min, gap_max = n.gap_max;
  // The first column of the open run, or -1 when none is open. Filling waits until the run ends,
  // so a run may span many blocks of four.
  std::int64_t run = -1;
  const auto occlude = [&](float z, float stored) {
    const float gap = z - stored;
    if (std::isfinite(z) && std::isfinite(stored) && std::isfinite(gap)) {
      gap_min = occluded == 0 || gap < gap_min ? gap : gap_min;
      gap_max = occluded == 0 || gap > gap_max ? gap : gap_max;
      ++occluded;
      gap_sum += static_cast<double>(gap);
    }
  };
  const auto end_run = [&](std::int64_t last) {
    if (run >= 0) {
      fill_run(row, run, last);
      ++n.depth_spans;
      run = -1;
    }
  };
  std::int64_t c = c0;
  if constexpr (!kExtras) {
    const __m128 tiny = _mm_set1_ps(kTinyInverse), nearest = _mm_set1_ps(kMinDepth);
    const __m128 fallback = _mm_set1_ps(mean_z), one = _mm_set1_ps(1.0f);
    for (; c + 3 <= c1; c += 4) {
      // Chained additions, not multiples of dw, which would round differently from the
      // single-pixel loop below.
      const float w0 = w, w1 = w0 + dw, w2 = w1 + dw, w3 = w2 + dw;
      w = w3 + dw;
      const __m128 ww = _mm_setr_ps(w0, w1, w2, w3);
      const __m128 invertible = _mm_cmpgt_ps(ww, tiny);
      const __m128 inverse = _mm_max_ps(_mm_div_ps(one, ww), nearest);
      // Lanes with an unusable 1/z were divided all the same; the mask discards their result and
      // puts the mean depth there, as depth_at does.
      const __m128 z = _mm_or_ps(_mm_and_ps(invertible, inverse), _mm_andnot_ps(invertible, fallback));
      const __m128 stored = _mm_loadu_ps(depth + c);
      // A NaN on either side compares false and counts as hidden, just as in the single-pixel
      // loop.
      const __m128 pass = _mm_cmplt_ps(z, stored);
      _mm_storeu_ps(depth + c, _mm_or_ps(_mm_and_ps(pass, z), _mm_andnot_ps(pass, stored)));
      const int mask = _mm_movemask_ps(pass);
      if (mask == 0xF) {
        n.writes += 4;
        n.below += 4;
        if (run < 0) run = c;
        continue;
      }
      if (mask == 0) {
        // Wholly hidden: the gap statistics four at a time when all are finite
        // (min and max do not depend on the order; the sum is added in order).
        const __m128 gap = _mm_sub_ps(z, stored);
        // The largest finite float: with the sign bit masked off, infinities and NaNs fail the
        // comparison against it.
        const __m128 limit = _mm_set1_ps(3.4028235e38f);
        const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 finite = _mm_and_ps(
            _mm_and_ps(_mm_cmple_ps(_mm_and_ps(z, abs_mask), limit), _mm_cmple_ps(_mm_and_ps(stored, abs_mask), limit)),
            _mm_cmple_ps(_mm_and_ps(gap, abs_mask), limit));
        if (_mm_movemask_ps(finite) == 0xF) {
          float g[4];
          _mm_storeu_ps(g, gap);
          // With no gap counted yet the limits need a starting value from this block.
          if (occluded == 0) gap_min = gap_max = g[0];
          gap_min = std::min({gap_min, g[0], g[1], g[2], g[3]});
          gap_max = std::max({gap_max, g[0], g[1], g[2], g[3]});
          occluded += 4;
          gap_sum = (((gap_sum + double{g[0]}) + double{g[1]}) + double{g[2]}) + double{g[3]};
          end_run(c - 1);
          continue;
        }
      }
      // Mixed blocks, and hidden ones with a gap that is not finite, go lane by lane. The lanes
      // use the saved depths because the row has already been overwritten. If only lanes 1 and 2
      // pass, lane 1 opens a run at c + 1 and lane 3 closes it at c + 2.
      float zs[4], ss[4];
      _mm_storeu_ps(zs, z);
      _mm_storeu_ps(ss, stored);
      for (int k = 0; k < 4; ++k) {
        if ((mask >> k) & 1) {
          ++n.writes;
          ++n.below;
          if (run < 0) run = c + k;
        } else {
          occlude(zs[k], ss[k]);
          end_run(c + k - 1);
        }
      }
    }
  }
  // Takes the up to three pixels left over, or the whole span when there is a clip or coverage set
  // to keep.
  for (; c <= c1; ++c) {
    const float z = depth_at(w, mean_z);
    const float stored = depth[c];
    if (stored > z) {
      depth[c] = z;
      count_write<kExtras>(row, c, n);
      if (run < 0) run = c;
    } else {
      occlude(z, stored);
      end_run(c - 1);
    }
    w += dw;
  }
  // A run that reaches the last column has met no hidden pixel to close it.
  end_run(c1);
  n.tests += static_cast<std::uint64_t>(c1 - c0 + 1);
  // These four were kept outside n, which still holds their starting values, so they must be
  // copied in before n replaces the caller's counters.
  n.occluded = occluded;
  n.gap_sum = gap_sum;
  n.gap_min = gap_min;
  n.gap_max = gap_max;
  counters = n;
}

// Round half away from zero and clamp to a byte; exact because the sum is
// done in f64 for values below 256.
[[gnu::always_inline]] inline std::uint32_t channel(float v) {
  // Negative values and NaN become 0. From 255.5 up rounding would give 256, which does not fit a
  // byte. In f32 the largest value below 0.5 would round up to 1 when 0.5 is added; in f64 it
  // stays 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.5f) return 255;
  return static_cast<std::uint32_t>(static_cast<double>(v) + 0.5);
}

[[gnu::always_inline]] inline void colour_body(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  const PlaneCoefficients* p = row.colour_planes;
  float k[4];
  // The part of each colour plane that is constant along the row; the loop adds just the x term.
  // The planes are in the order red, green, blue, alpha.
  for (int i = 0; i < 4; ++i) k[i] = std::fma(p[i].b, row.row_centre, p[i].c);
  float* const depth = row.depth_row;
  PixelLayer& layer = *row.layer;
  const std::size_t base = static_cast<std::size_t>(row.local_row) * layer.width;
  float w = first_inverse(row, c0);
  bool prev = false;
  for (std::int64_t c = c0; c <= c1; ++c) {
    const float z = depth_at(w, row.mean_z);
    const float stored = depth[c];
    if (stored > z) {
      depth[c] = z;
      count_write<true>(row, c, n);
      // Counts runs of written pixels, not pixels: writes at columns 3, 4 and 7 make two spans.
      if (!prev) ++n.depth_spans;
      prev = true;
      const float x = static_cast<float>(row.viewport_x + c) + 0.5f;
      const std::uint32_t r = channel(std::fma(p[0].a, x, k[0]));
      const std::uint32_t g = channel(std::fma(p[1].a, x, k[1]));
      const std::uint32_t b = channel(std::fma(p[2].a, x, k[2]));
      const std::uint32_t a = channel(std::fma(p[3].a, x, k[3]));
      const std::size_t i = base + static_cast<std::size_t>(c);
      // Blending reads what is already in the layer, so the order in which triangles are drawn
      // shows in the result. Depth is stored whatever the alpha.
      if (i < layer.pixels.size()) layer.pixels[i] = blend_over(layer.pixels[i], a << 24 | r << 16 | g << 8 | b);
    } else {
      count_occluded(z, stored, n);
      prev = false;
    }
    w += row.dw;
  }
  n.tests += static_cast<std::uint64_t>(c1 - c0 + 1);
}

void colour_baseline(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  colour_body(row, c0, c1, n);
}

// The same loop with the fused multiply-adds done by the CPU instead of the
// library; the results are the same bits.
[[gnu::target("fma")]] void colour_hardware(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  // May run only on a CPU with FMA, as the instructions are illegal elsewhere; span_colour_planes
  // relies on active_variant for that.
  colour_body(row, c0, c1, n);
}

using ColourLoop = void (*)(const SpanRow&, std::int64_t, std::int64_t, SpanCounters&);

bool detect_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}

FusedMultiplyAdd& active_variant() {
  // Detected on first use and then shared by all threads as a plain variable, so change it only
  // while no other thread is drawing.
  static FusedMultiplyAdd variant = detect_fma() ? FusedMultiplyAdd::Hardware : FusedMultiplyAdd::Baseline;
  return variant;
}

}  // namespace

static bool has_extras(const SpanRow& row) { return row.clip != nullptr || row.coverage != nullptr; }

void span_general_flat(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  // The choice is made once per span, which keeps the clip and coverage tests out of the faster
  // loop.
  if (has_extras(row)) {
    tested_flat_runs<true>(row, c0, c1, first_inverse(row, c0), n);
  } else {
    tested_flat_runs<false>(row, c0, c1, first_inverse(row, c0), n);
  }
}

void span_terrain_flat(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  const float w_first = first_inverse(row, c0);
  float* const depth = row.depth_row;
  ++n.eligible_spans;
  n.eligible_pixels += static_cast<std::uint64_t>(c1 - c0 + 1);
  std::int64_t c = c0;
  while (c <= c1) {
    // Each stretch starts from the span's first 1/z instead of carrying the stepped value over, so
    // rounding does not build up from one stretch to the next.
    float w = w_first + static_cast<float>(c - c0) * row.dw;
    std::int64_t end = c;
    // Splits the span into empty and drawn stretches. If columns 10 to 13 and 17 to 19 are empty
    // and 14 to 16 drawn, that makes two fast spans with 7 pixels and one existing span with 3.
    // Pixels written here do not count as tests.
    if (std::isinf(depth[c])) {
      // Nothing drawn here yet: write without testing.
      while (end <= c1 && std::isinf(depth[end])) {
        depth[end] = depth_at(w, row.mean_z);
        count_write<true>(row, end, n);
        w += row.dw;
        ++end;
      }
      fill_run(row, c, end - 1);
      ++n.fast_spans;
      n.fast_pixels += static_cast<std::uint64_t>(end - c);
      ++n.depth_spans;
    } else {
      while (end <= c1 && !std::isinf(depth[end])) ++end;
      ++n.existing_spans;
      n.existing_pixels += static_cast<std::uint64_t>(end - c);
      if (has_extras(row)) {
        tested_flat_runs<true>(row, c, end - 1, w, n);
      } else {
        tested_flat_runs<false>(row, c, end - 1, w, n);
      }
    }
    c = end;
  }
}

void span_colour_planes(const SpanRow& row, std::int64_t c0, std::int64_t c1, SpanCounters& n) {
  if (active_variant() == FusedMultiplyAdd::Hardware) {
    colour_hardware(row, c0, c1, n);
  } else {
    colour_baseline(row, c0, c1, n);
  }
}

}  // namespace detail

bool cpu_has_fma() { return detail::detect_fma(); }
FusedMultiplyAdd polygon_rows_fma_variant() { return detail::active_variant(); }
void set_polygon_rows_fma_variant(FusedMultiplyAdd variant) {
  // A request for the hardware loop falls back to the baseline when the CPU lacks FMA, so the
  // variant in use can always run.
  detail::active_variant() =
      variant == FusedMultiplyAdd::Hardware && !cpu_has_fma() ? FusedMultiplyAdd::Baseline : variant;
}

}  // namespace tavu::view3d
