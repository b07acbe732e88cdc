/*
 * Reduces a mesh's corners, placed on an aircraft and projected to the screen, to the smallest x,
 * largest x and smallest y. Mesh corners are first made distinct, scaled and padded into separate
 * coordinate arrays, which CornerLists keeps for reuse. add_projected_corners then takes them one,
 * four or eight at a time and joins the result into the caller's box, so several meshes can share
 * one box. The lane loop is a single include compiled twice, each time against a different Lanes
 * type.
 */
#include "client/view3d/overlays/anchor_projection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "client/assets/obj_mesh.h"
#include "client/assets/scaled_mesh.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

// Eight fills the widest lane group once and the four-lane group twice.
constexpr std::size_t kPad = 8;

// Ten corners grow to sixteen by six copies of the last. An empty list has no corner to copy and
// stays empty.
void pad(AnchorCorners& c) {
  while (!c.x.empty() && c.x.size() % kPad != 0) {
    c.x.push_back(c.x.back());
    c.y.push_back(c.y.back());
    c.z.push_back(c.z.back());
  }
}

}  // namespace

AnchorCorners anchor_corners(const client_assets::MeshAsset& mesh, float scale) {
  std::vector<client_assets::ModelPosition> all;
  all.reserve(mesh.edges.size() * 2 + mesh.triangles.size() * 3);
  for (const client_assets::MeshEdge& e : mesh.edges) {
    all.push_back(e.a);
    all.push_back(e.b);
  }
  for (const client_assets::MeshTriangle& t : mesh.triangles) {
    all.push_back(t.a);
    all.push_back(t.b);
    all.push_back(t.c);
  }
  // Shared corners are projected once (the box is the same over the set).
  const auto key = [](const client_assets::ModelPosition& p) {
    // Comparing bit patterns gives a strict order even for coordinates that are not numbers, which
    // std::sort needs. 0.0 and -0.0 count as different corners, which costs at most a repeated
    // projection.
    return std::array<std::uint32_t, 3>{float_bits(p.x), float_bits(p.y), float_bits(p.z)};
  };
  std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  all.erase(std::unique(all.begin(), all.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
            all.end());
  AnchorCorners out;
  out.x.reserve(all.size() + kPad);
  out.y.reserve(all.size() + kPad);
  out.z.reserve(all.size() + kPad);
  for (const client_assets::ModelPosition& p : all) {
    out.x.push_back(scale * p.x);
    out.y.push_back(scale * p.y);
    out.z.push_back(scale * p.z);
  }
  pad(out);
  return out;
}

AnchorCorners anchor_corners(std::span<const Vec3> scaled) {
  AnchorCorners out;
  for (const Vec3& p : scaled) {
    out.x.push_back(p[0]);
    out.y.push_back(p[1]);
    out.z.push_back(p[2]);
  }
  pad(out);
  return out;
}

void AnchorExtremes::add(float x, float y) {
  join({true, std::isnan(x) ? 0.0f : x, std::isnan(x) ? 0.0f : x, std::isnan(y) ? 0.0f : y});
}

void AnchorExtremes::join(const AnchorExtremes& o) {
  if (!o.any) return;
  // The first points replace the box whole: its starting zeros are not points, and comparing
  // against them would give a lone x of 300 a min_x of 0.
  if (!any) {
    *this = o;
    return;
  }
  min_x = o.min_x < min_x ? o.min_x : min_x;
  max_x = o.max_x > max_x ? o.max_x : max_x;
  min_y = o.min_y < min_y ? o.min_y : min_y;
}

namespace {

// Rows of the lane loops' constants.
enum : int {
  // Each vector takes three rows from its named one: kRight + 1 is row 4, the right vector's y.
  // kConstantCount sizes the array, so it must stay one past the last row.
  kPosition = 0,
  kRight = 3,
  kForward = 6,
  kUp = 9,
  kEye = 12,
  kViewForward = 15,
  kViewRight = 18,
  kViewUp = 21,
  kCentreX = 24,
  kCentreY = 25,
  kFocalX = 26,
  kFocalY = 27,
  kNear = 28,
  kConstantCount = 29
};

void constant_values(const ViewProjection& view, const AircraftFrame& a, float (&v)[kConstantCount]) {
  for (int i = 0; i < 3; ++i) {
    v[kPosition + i] = a.position[i];
    v[kRight + i] = a.right[i];
    v[kForward + i] = a.forward[i];
    v[kUp + i] = a.up[i];
    v[kEye + i] = view.eye[i];
    v[kViewForward + i] = view.forward[i];
    v[kViewRight + i] = view.right[i];
    v[kViewUp + i] = view.up[i];
  }
  v[kCentreX] = view.centre_x();
  v[kCentreY] = view.centre_y();
  v[kFocalX] = view.focal_x;
  v[kFocalY] = view.focal_y;
  v[kNear] = kNearDepth;
}

void project_one_by_one(const ViewProjection& view, const AircraftFrame& a, const AnchorCorners& c,
                        AnchorExtremes& box) {
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    // The order of the additions, right, forward, then up, is part of the result: another order
    // could round differently from the lane loops.
    const Vec3 p =
        vadd(vadd(vadd(a.position, vscale(a.right, c.x[i])), vscale(a.forward, c.y[i])), vscale(a.up, c.z[i]));
    float sx = 0;
    float sy = 0;
    if (project_overlay_float(view, p, sx, sy)) box.add(sx, sy);
  }
}

#if defined(__x86_64__)

// ---- Four lanes: SSE2, part of every x86-64 CPU.
namespace four {

// The operations the included loop is written in, four floats at a time. row and store need a
// 16-byte aligned address; load takes any.
struct Lanes {
  static constexpr std::size_t kCount = 4;
  using F = __m128;
  static F splat(float v) { return _mm_set1_ps(v); }
  static F all_ones() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
  static F row(const float* p) { return _mm_load_ps(p); }
  static F load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, F v) { _mm_store_ps(p, v); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  // Where a lane is not a number, or both are zeros, the SSE min and max return b, so the operand
  // order matters.
  static F min(F a, F b) { return _mm_min_ps(a, b); }
  static F max(F a, F b) { return _mm_max_ps(a, b); }
  static F and_(F a, F b) { return _mm_and_ps(a, b); }
  static F or_(F a, F b) { return _mm_or_ps(a, b); }
  // All ones where !(a >= b), not a number included.
  static F not_at_least(F a, F b) { return _mm_cmpnge_ps(a, b); }
  // All ones where the lane is a number.
  static F numbers(F a) { return _mm_cmpord_ps(a, a); }
};

#include "client/view3d/overlays/anchor_projection_loop.inc"

}  // namespace four

// ---- Eight lanes: CPUs with AVX. Only AVX: no fused multiply-adds, so the
// products and sums round as the one-corner route's do.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace eight {

// The same operations for eight floats. Names and results must match the four-lane set, as the
// same loop text uses both. row and store need 32-byte alignment here.
struct Lanes {
  static constexpr std::size_t kCount = 8;
  using F = __m256;
  static F splat(float v) { return _mm256_set1_ps(v); }
  static F all_ones() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
  static F row(const float* p) { return _mm256_load_ps(p); }
  static F load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) { _mm256_store_ps(p, v); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F min(F a, F b) { return _mm256_min_ps(a, b); }
  static F max(F a, F b) { return _mm256_max_ps(a, b); }
  static F and_(F a, F b) { return _mm256_and_ps(a, b); }
  static F or_(F a, F b) { return _mm256_or_ps(a, b); }
  static F not_at_least(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
  static F numbers(F a) { return _mm256_cmp_ps(a, a, _CMP_ORD_Q); }
};

#include "client/view3d/overlays/anchor_projection_loop.inc"

}  // namespace eight
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Stands outside the AVX target region, since it must also run on CPUs without AVX.
bool cpu_has_avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}

#endif

}  // namespace

bool anchor_lanes_available(AnchorLanes lanes) {
#if defined(__x86_64__)
  // The CPU is asked once; One and Four need no test on x86-64.
  static const bool avx = cpu_has_avx();
  return lanes != AnchorLanes::Eight || avx;
#else
  return lanes == AnchorLanes::One;
#endif
}

AnchorLanes widest_anchor_lanes() {
  static const AnchorLanes widest = anchor_lanes_available(AnchorLanes::Eight)  ? AnchorLanes::Eight
                                    : anchor_lanes_available(AnchorLanes::Four) ? AnchorLanes::Four
                                                                                : AnchorLanes::One;
  return widest;
}

void add_projected_corners(const ViewProjection& view, const AircraftFrame& aircraft, const AnchorCorners& corners,
                           AnchorExtremes& box, AnchorLanes lanes) {
  // The lane loops read whole groups of eight; anything else (corners not
  // made by anchor_corners) goes one by one.
  const std::size_t n = corners.x.size();
  const bool whole = n % kPad == 0 && corners.y.size() == n && corners.z.size() == n;
  // Eight on a CPU without AVX drops to One, not Four, so no AVX loop is reached there. Twelve
  // corners also go one by one, although four would divide them.
  if (!whole || !anchor_lanes_available(lanes)) lanes = AnchorLanes::One;
  if (lanes == AnchorLanes::One || n == 0) {
    project_one_by_one(view, aircraft, corners, box);
    return;
  }
#if defined(__x86_64__)
  float values[kConstantCount];
  constant_values(view, aircraft, values);
  if (lanes == AnchorLanes::Eight) {
    eight::Constants k;
    eight::fill_constants(k, values);
    // project_run covers this call's corners alone; join keeps what earlier calls put in the box.
    box.join(eight::project_run(k, corners.x.data(), corners.y.data(), corners.z.data(), n));
  } else {
    four::Constants k;
    four::fill_constants(k, values);
    box.join(four::project_run(k, corners.x.data(), corners.y.data(), corners.z.data(), n));
  }
#endif
}

// The returned reference points into lists_, so use it before the next call, which may clear or
// move the entries.
const AnchorCorners& CornerLists::of(const client_assets::ScaledMesh& mesh) {
  // The address alone would not do, since a new mesh can take a freed one's place; the sizes and
  // float bits help tell them apart.
  const Key key{&mesh.mesh,
                mesh.mesh.edges.size(),
                mesh.mesh.triangles.size(),
                {float_bits(mesh.mesh.extent), float_bits(mesh.mesh.radius), float_bits(mesh.scale)}};
  for (auto& [k, corners] : lists_) {
    if (k == key) return corners;
  }
  // A seventeenth key empties the whole store, which also drops the lists left behind by meshes
  // that changed or went away.
  if (lists_.size() >= 16) lists_.clear();
  lists_.emplace_back(key, anchor_corners(mesh.mesh, mesh.scale));
  return lists_.back().second;
}

}  // namespace tavu::view3d
