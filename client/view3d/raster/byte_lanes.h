#pragma once
// The four bytes of a colour word worked on side by side: a blend towards
// another colour and a scale by a factor, each channel rounded half away
// from zero. Every lane does the same single-precision steps, in the same
// order, as the one-channel-at-a-time form, so the bytes are the same; only
// the inputs whose results stay within a byte without clamping take this
// path (the callers keep their general forms for the rest).

#include <emmintrin.h>

#include <cstdint>

namespace tavu::view3d {

namespace byte_lanes_detail {

inline __m128 widen(std::uint32_t word) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<std::int32_t>(word));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Round half away from zero for lanes within 0 .. 2^31, then saturate each
// to 0 .. 255 and pack the four bytes back into a word.
inline std::uint32_t round_and_pack(__m128 v) {
  const __m128i whole = _mm_cvttps_epi32(v);  // truncated; v is not negative
  const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
  const __m128 up = _mm_cmpge_ps(fraction, _mm_set1_ps(0.5f));  // all ones: add 1
  const __m128i rounded = _mm_sub_epi32(whole, _mm_castps_si128(up));
  const __m128i words = _mm_packs_epi32(rounded, rounded);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

}  // namespace byte_lanes_detail

// Each byte of a + (b - a) * t, rounded; t must lie within [0, 1] (the
// results then lie between the two bytes).
inline std::uint32_t lerp_bytes_unit(std::uint32_t a, std::uint32_t b, float t) {
  using namespace byte_lanes_detail;
  const __m128 fa = widen(a);
  const __m128 v = _mm_add_ps(fa, _mm_mul_ps(_mm_sub_ps(widen(b), fa), _mm_set1_ps(t)));
  return round_and_pack(v);
}

// Each byte times the factor, rounded, at most 255; the factor must lie
// within [0, 2^20] so no lane leaves the integer range.
inline std::uint32_t scale_bytes_bounded(std::uint32_t colour, float factor) {
  using namespace byte_lanes_detail;
  return round_and_pack(_mm_mul_ps(widen(colour), _mm_set1_ps(factor)));
}

}  // namespace tavu::view3d
