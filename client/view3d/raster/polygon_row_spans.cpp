/*
 * Compiles one set of span loops twice, for four SSE2 lanes and for eight AVX2 lanes with FMA, by
 * including the same loop text in two namespaces after a Lanes type of matching operations. The
 * scalar helpers ahead of them handle counting, run filling, first depths and colours for both
 * builds. A process-wide variant, chosen from the CPU at first use and open to change by a setter,
 * decides which build walk_triangle_rows and walk_flat_span enter. Work split into parts comes
 * back together through add_fill_progress, which sums the counters and merges the occlusion gaps.
 */
#include "client/view3d/raster/polygon_row_spans.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "client/view3d/raster/inverse_depth_steps.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {
namespace detail {

namespace {

// kExtras: the row has a horizon clip or a coverage set to keep; without
// them the per-pixel bookkeeping is two increments.
template <bool kExtras>
[[gnu::always_inline]] inline void count_write(const SpanRow& row, std::int64_t c, SpanCounters& n) {
  ++n.writes;
  // Valid only for a row with neither clip nor coverage: without a clip every write counts as
  // below.
  if constexpr (!kExtras) {
    ++n.below;
    return;
  }
  if (row.clip != nullptr) {
    const float x = static_cast<float>(row.viewport_x + c) + 0.5f;
    // Exactly on the horizon, or a NaN from the clip, counts as below, so above plus below always
    // grows in step with writes.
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
    if (i < row.coverage->flags.size() && row.coverage->flags[i] == 0) {
      row.coverage->flags[i] = 1;
      // Goes to the row's own list, not straight to the coverage set's, so that rows drawn for
      // different bands can collect their first marks apart. touched must be set whenever coverage
      // is.
      row.touched->push_back(i);
    }
  }
}

void fill_run(const SpanRow& row, std::int64_t first, std::int64_t last) {
  fill_layer_span(*row.layer, row.local_row, clamp_screen(first), clamp_screen(last), row.flat_argb);
}

float first_inverse(const SpanRow& row, std::int64_t c0) {
  // The column is made absolute in integers before the half is added. This is the same nested fma
  // as in fill_short_flat_triangle, so a span starts from the same bits on either path.
  const float x = static_cast<float>(row.viewport_x + c0) + 0.5f;
  return std::fma(row.inv_z.a, x, std::fma(row.inv_z.b, row.row_centre, row.inv_z.c));
}

// Round half away from zero and clamp to a byte; exact because the sum is
// done in f64 for values below 256.
[[gnu::always_inline]] inline std::uint32_t channel(float v) {
  // Written as a negation so that NaN gives 0 as well.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.5f) return 255;
  // In f32, 0.49999997 + 0.5 would round up to 1 and give 1; in f64 it stays below 1 and gives 0.
  // 254.5 gives 255.
  return static_cast<std::uint32_t>(static_cast<double>(v) + 0.5);
}

// One pixel's colour from the planes (a, k = b y + c) at screen x + 0.5.
[[gnu::always_inline]] inline std::uint32_t plane_colour(const PlaneCoefficients* p, const float* k, float x) {
  // The planes come in the order red, green, blue, alpha, while the packed pixel has alpha in its
  // top byte and blue in its lowest.
  const std::uint32_t r = channel(std::fma(p[0].a, x, k[0]));
  const std::uint32_t g = channel(std::fma(p[1].a, x, k[1]));
  const std::uint32_t b = channel(std::fma(p[2].a, x, k[2]));
  const std::uint32_t a = channel(std::fma(p[3].a, x, k[3]));
  return a << 24 | r << 16 | g << 8 | b;
}

bool has_extras(const SpanRow& row) { return row.clip != nullptr || row.coverage != nullptr; }

// ---- baseline x86-64: four lanes of SSE2; colour planes pixel by pixel.
namespace baseline {

// Stateless wrappers that give the included loops their vector types and operations. A change of
// meaning here needs the same change in the eight-lane version, or the two variants draw
// differently.
struct Lanes {
  static constexpr int kCount = 4;
  using F = __m128;
  using I = __m128i;
  static F set1(float v) { return _mm_set1_ps(v); }
  static F load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, F v) { _mm_storeu_ps(p, v); }
  using D = __m128d;
  // Bit patterns first, first + step, ... (wrapping, as unsigned).
  static I run_bits(std::uint32_t first, std::int32_t step) {
    // Unsigned sums keep wrapping well defined, and a negative step still works: first 10 with
    // step -1 gives 10, 9, 8, 7.
    const auto s = static_cast<std::uint32_t>(step);
    return _mm_setr_epi32(static_cast<std::int32_t>(first), static_cast<std::int32_t>(first + s),
                          static_cast<std::int32_t>(first + 2 * s), static_cast<std::int32_t>(first + 3 * s));
  }
  static I splat_bits(std::uint32_t v) { return _mm_set1_epi32(static_cast<std::int32_t>(v)); }
  static I add_bits(I a, I b) { return _mm_add_epi32(a, b); }
  static F as_floats(I a) { return _mm_castsi128_ps(a); }
  static D dzero() { return _mm_setzero_pd(); }
  static D add_gaps(D acc, F g) {
    // Widens to f64 before adding: the first accumulator lane takes gaps 0 and 2, the second 1 and
    // 3. Lanes that should not count must already hold zero.
    return _mm_add_pd(_mm_add_pd(acc, _mm_cvtps_pd(g)), _mm_cvtps_pd(_mm_movehl_ps(g, g)));
  }
  static double total(D a) { return _mm_cvtsd_f64(_mm_add_sd(a, _mm_unpackhi_pd(a, a))); }
  // If either operand is NaN, the instruction returns b, so swapping the arguments is not neutral;
  // max behaves alike.
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  // All-ones lanes where bit i of `bits` is set.
  static F lanes_of(int bits) {
    const I bit = _mm_setr_epi32(1, 2, 4, 8);
    // Bits 5 (binary 0101) turn on lanes 0 and 2.
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), bit), bit));
  }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  // r, r + 1, ... as floats (exact conversions of i32).
  static F counting(std::int32_t r) {
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(r), _mm_setr_epi32(0, 1, 2, 3)));
  }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F and_(F a, F b) { return _mm_and_ps(a, b); }
  // Inverts the first operand: the result is (not a) and b.
  static F andnot(F a, F b) { return _mm_andnot_ps(a, b); }
  static F abs(F a) { return _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
  // Mixes bit by bit, so each mask lane must be all ones or all zeros, as the comparisons and
  // lanes_of make them.
  static F select(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  // This and the other comparisons are false for a lane holding NaN.
  static F lt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static F gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F le(F a, F b) { return _mm_cmple_ps(a, b); }
  static F ge(F a, F b) { return _mm_cmpge_ps(a, b); }
  static F eq(F a, F b) { return _mm_cmpeq_ps(a, b); }
  static int movemask(F a) { return _mm_movemask_ps(a); }
  static float hmin(F a) {
    // Folds the upper pair onto the lower, then the second lane onto the first.
    const F t = _mm_min_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(_mm_min_ss(t, _mm_shuffle_ps(t, t, 1)));
  }
  static float hmax(F a) {
    const F t = _mm_max_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(_mm_max_ss(t, _mm_shuffle_ps(t, t, 1)));
  }
  static void paint_planes(std::uint32_t* px, int pass, std::int32_t x0, const PlaneCoefficients* p, const float* k) {
    // Clearing the lowest set bit visits just the passing lanes: pass 1010 in binary paints pixels
    // 1 and 3. Pixels outside pass are neither read nor written.
    for (int bits = pass; bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctz(static_cast<unsigned>(bits));
      px[i] = blend_over(px[i], plane_colour(p, k, static_cast<float>(x0 + i) + 0.5f));
    }
  }
};

#include "client/view3d/raster/polygon_row_span_loops.inc"

}  // namespace baseline

// ---- CPUs with FMA and AVX2: eight lanes, colour planes in the vectors.
// Everything defined between the pragmas is compiled for that target; the
// standard library's inline functions stay baseline wherever they are
// emitted on their own.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace wide {

// The eight-lane counterpart of the baseline type. Its instructions fault on a CPU without AVX2
// and FMA, so this code may be entered only when the variant is Hardware.
struct Lanes {
  static constexpr int kCount = 8;
  using F = __m256;
  using I = __m256i;
  static F set1(float v) { return _mm256_set1_ps(v); }
  static F load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
  using D = __m256d;
  // Bit patterns first, first + step, ... (wrapping, as unsigned).
  static I run_bits(std::uint32_t first, std::int32_t step) {
    // The multiply keeps the low 32 bits, so the patterns wrap exactly as the baseline's sums do.
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(first)),
                            _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step)));
  }
  static I splat_bits(std::uint32_t v) { return _mm256_set1_epi32(static_cast<std::int32_t>(v)); }
  static I add_bits(I a, I b) { return _mm256_add_epi32(a, b); }
  static F as_floats(I a) { return _mm256_castsi256_ps(a); }
  static D dzero() { return _mm256_setzero_pd(); }
  static D add_gaps(D acc, F g) {
    // Accumulator lane j takes gaps j and j + 4. The grouping differs from the four-lane build, so
    // a gap sum may round differently between variants.
    return _mm256_add_pd(_mm256_add_pd(acc, _mm256_cvtps_pd(_mm256_castps256_ps128(g))),
                         _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)));
  }
  static double total(D a) {
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
  }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  // All-ones lanes where bit i of `bits` is set.
  static F lanes_of(int bits) {
    const I bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), bit), bit));
  }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  // r, r + 1, ... as floats (exact conversions of i32).
  static F counting(std::int32_t r) {
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(r), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F and_(F a, F b) { return _mm256_and_ps(a, b); }
  static F andnot(F a, F b) { return _mm256_andnot_ps(a, b); }
  static F abs(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))); }
  // Looks at the sign bit of each mask lane alone, unlike the bitwise baseline; the two agree only
  // for masks of all ones or all zeros.
  static F select(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
  // The ordered, quiet predicates give false for NaN, matching the SSE comparisons.
  static F lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static F gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static F le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  static F ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static F eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static int movemask(F a) { return _mm256_movemask_ps(a); }
  static float hmin(F a) {
    const __m128 h = _mm_min_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 t = _mm_min_ps(h, _mm_movehl_ps(h, h));
    return _mm_cvtss_f32(_mm_min_ss(t, _mm_shuffle_ps(t, t, 1)));
  }
  static float hmax(F a) {
    const __m128 h = _mm_max_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 t = _mm_max_ps(h, _mm_movehl_ps(h, h));
    return _mm_cvtss_f32(_mm_max_ss(t, _mm_shuffle_ps(t, t, 1)));
  }
  // The channel rule of `channel` in lanes: NaN and <= 0 give 0, >= 255.5
  // gives 255, otherwise the whole part plus one from a fraction of 0.5 up
  // (the fraction v - trunc(v) is exact).
  static I channels(F v) {
    // The zero must be the second operand, because max returns that one when v is NaN. The cap of
    // 255.25 has a fraction below a half, so large values end at 255 and never round up to 256.
    const F clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.25f));
    const I whole = _mm256_cvttps_epi32(clamped);
    const F fraction = _mm256_sub_ps(clamped, _mm256_cvtepi32_ps(whole));
    // A true comparison is -1 as an integer, so subtracting it adds one: 254.5 has whole part 254
    // and fraction 0.5 and gives 255.
    return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
  }
  static void paint_planes(std::uint32_t* px, int pass, std::int32_t x0, const PlaneCoefficients* p, const float* k) {
    const I columns = _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const F x = _mm256_add_ps(_mm256_cvtepi32_ps(columns), _mm256_set1_ps(0.5f));
    I ch[4];
    // fmadd rounds once, as std::fma does in plane_colour, so the channels match the scalar ones.
    for (int i = 0; i < 4; ++i) ch[i] = channels(_mm256_fmadd_ps(_mm256_set1_ps(p[i].a), x, _mm256_set1_ps(k[i])));
    const I colour = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(ch[3], 24), _mm256_slli_epi32(ch[0], 16)),
                                     _mm256_or_si256(_mm256_slli_epi32(ch[1], 8), ch[2]));
    const int opaque = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(ch[3], _mm256_set1_epi32(255))));
    // Only the passing lanes need to be opaque; alpha in the others is ignored.
    if ((opaque & pass) == pass) {
      // Opaque source pixels replace the destination (the blend rule's first case).
      const I bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
      const I keep = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(pass), bit), bit);
      // Loads and stores all eight pixels, putting unselected ones back as they were. All eight
      // must therefore be valid memory that no other thread is writing, whatever pass says.
      const I dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), _mm256_blendv_epi8(dst, colour, keep));
      return;
    }
    // The alignment is required by the aligned store that follows.
    alignas(32) std::uint32_t colours[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(colours), colour);
    for (int bits = pass; bits != 0; bits &= bits - 1) {
      const int i = __builtin_ctz(static_cast<unsigned>(bits));
      px[i] = blend_over(px[i], colours[i]);
    }
  }
};

#include "client/view3d/raster/polygon_row_span_loops.inc"

}  // namespace wide
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool detect_wide() {
  // Fills in the CPU data that the support checks read, which is needed if this runs before the
  // program's constructors have done so.
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0 && __builtin_cpu_supports("avx2") != 0;
}

FusedMultiplyAdd& active_variant() {
  // Detection runs once, on the first call from any thread. Later changes go through the returned
  // reference without a lock, so the variant must not be changed while rows are being drawn.
  static FusedMultiplyAdd variant = detect_wide() ? FusedMultiplyAdd::Hardware : FusedMultiplyAdd::Baseline;
  return variant;
}

}  // namespace

void walk_triangle_rows(const TriangleFill& f, FillProgress& progress, const ViewportRect& viewport,
                        std::size_t depth_stride, std::span<float> depth_buffer, std::int64_t from, std::int64_t to) {
  // The variant is read once per call, so all rows from one call come from the same build.
  if (active_variant() == FusedMultiplyAdd::Hardware) {
    wide::walk_rows(f, progress, viewport, depth_stride, depth_buffer, from, to);
  } else {
    baseline::walk_rows(f, progress, viewport, depth_stride, depth_buffer, from, to);
  }
}

void add_fill_progress(FillProgress& into, const FillProgress& part) {
  SpanCounters& a = into.n;
  const SpanCounters& b = part.n;
  // Has to run before the occluded counts are added, since a zero count marks gap values that mean
  // nothing. If into has none and part has a minimum of 0.25, that 0.25 is taken whatever into
  // held.
  if (b.occluded != 0) {
    a.gap_min = a.occluded == 0 || b.gap_min < a.gap_min ? b.gap_min : a.gap_min;
    a.gap_max = a.occluded == 0 || b.gap_max > a.gap_max ? b.gap_max : a.gap_max;
  }
  a.depth_spans += b.depth_spans;
  a.tests += b.tests;
  a.writes += b.writes;
  a.below += b.below;
  a.above += b.above;
  a.occluded += b.occluded;
  // Floating-point addition depends on order, so parts should be added in a fixed order if the sum
  // is to repeat exactly.
  a.gap_sum += b.gap_sum;
  a.fast_spans += b.fast_spans;
  a.fast_pixels += b.fast_pixels;
  a.eligible_spans += b.eligible_spans;
  a.eligible_pixels += b.eligible_pixels;
  a.existing_spans += b.existing_spans;
  a.existing_pixels += b.existing_pixels;
  a.plane_spans += b.plane_spans;
  a.plane_pixels += b.plane_pixels;
  into.spans_skipped += part.spans_skipped;
  into.spans_clipped += part.spans_clipped;
}

void walk_flat_span(const SpanRow& row, std::int64_t c0, std::int64_t c1, float w, SpanCounters& n) {
  // Looks at coverage alone, so the row must come without a horizon clip, as
  // fill_short_flat_triangle's rows do. That caller also sets row.steps before calling.
  const bool extras = row.coverage != nullptr;
  if (active_variant() == FusedMultiplyAdd::Hardware) {
    if (extras) {
      wide::tested_flat<true>(row, c0, c1, w, n);
    } else {
      wide::tested_flat<false>(row, c0, c1, w, n);
    }
  } else if (extras) {
    baseline::tested_flat<true>(row, c0, c1, w, n);
  } else {
    baseline::tested_flat<false>(row, c0, c1, w, n);
  }
}

}  // namespace detail

// Also needs AVX2, so a CPU with FMA alone reports false.
bool cpu_has_fma() { return detail::detect_wide(); }
FusedMultiplyAdd polygon_rows_fma_variant() { return detail::active_variant(); }
void set_polygon_rows_fma_variant(FusedMultiplyAdd variant) {
  // A request for Hardware on a CPU that lacks it quietly becomes Baseline;
  // polygon_rows_fma_variant tells which one took effect.
  detail::active_variant() =
      variant == FusedMultiplyAdd::Hardware && !cpu_has_fma() ? FusedMultiplyAdd::Baseline : variant;
}

}  // namespace tavu::view3d
