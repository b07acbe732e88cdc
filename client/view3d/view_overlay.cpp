/*
 * Draws the flat layers that lie over the 3D view: callsign plates above aircraft, red bars along
 * the viewport's edges, the cockpit picture with its instruments, and a titled text panel. A plate
 * passes through a chain in which each step may drop the aircraft: label from the session state,
 * distance test, screen box of the projected mesh corners, placement against the viewport, then
 * glow text. The corner lists behind those boxes are kept per thread, so a mesh is not sorted
 * again for each frame. The cockpit layer works through optional callbacks, called bottom layer
 * first. A drawing step that fails ends its function and hands the error to the caller.
 */
#include "client/view3d/view_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/assets/client_asset_set.h"
#include "client/state/session_queries.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/panels.h"
#include "client/view3d/camera_pose.h"
#include "client/view3d/gun_sight.h"
#include "client/view3d/raster_math.h"
#include "client/view3d/vec3_ops.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// These tables share one index from scale_index, so they must keep the same length. Each text
// height is 7 times the text scale and each gap twice it (scale 3: 21 and 6); place_nameplate
// relies on the height matching what is drawn.
constexpr std::int32_t kTextScale[4] = {2, 3, 4, 6};
constexpr std::int32_t kGap[4] = {4, 6, 8, 12};
constexpr std::int32_t kTextHeight[4] = {14, 21, 28, 42};
constexpr std::int32_t kGlow[4] = {1, 2, 2, 3};
constexpr std::uint32_t kNameplateCore = 0xB484FF4Eu;
constexpr std::uint32_t kNameplateGlow = 0x2060FF1Eu;
// In the same millimetres as aircraft positions, so 360 m; it applies when the frame has no world
// to supply a limit.
constexpr float kDefaultLabelDistance = 360000.0f;
constexpr std::int32_t kFlashBar = 18;

// Stand-in outline points (right, forward, up in mm) for an aircraft without a mesh.
constexpr std::array<std::array<float, 3>, 7> kFallbackOutline{{{0, 14000, 0},
                                                                {10000, -2000, 0},
                                                                {-10000, -2000, 0},
                                                                {0, -11000, 0},
                                                                {0, -8000, 5000},
                                                                {4000, -5000, 0},
                                                                {-4000, -5000, 0}}};

// An index past the tables falls back to the smallest size: 3 stays 3, while 4 or 200 gives 0.
std::size_t scale_index(std::uint8_t ui_scale) { return ui_scale < 4 ? ui_scale : 0; }

// The smallest x, largest x and smallest y of the projected points. Rounding
// is monotonic, so the extremes are taken before it and rounded once; a
// coordinate that is not a number rounds to 0, as it would point by point.
struct AnchorBox {
  // True once a point was added, even one whose coordinates were both not numbers; while false,
  // the box holds nothing and the aircraft gets no plate.
  bool any = false;
  bool nan_x = false;
  bool nan_y = false;
  // Meaningful only once seen_x or seen_y is set; the zeros are placeholders and never take part
  // in a comparison.
  float min_x = 0, max_x = 0, min_y = 0;
  void add(float x, float y) {
    if (std::isnan(x)) {
      nan_x = true;
    } else if (!seen_x) {
      // The first number seeds both extremes. Comparing it with the initial 0 instead would
      // stretch a box over 300..340 to 0..340.
      min_x = max_x = x;
      seen_x = true;
    } else {
      min_x = x < min_x ? x : min_x;
      max_x = x > max_x ? x : max_x;
    }
    if (std::isnan(y)) {
      nan_y = true;
    } else if (!seen_y) {
      min_y = y;
      seen_y = true;
    } else {
      min_y = y < min_y ? y : min_y;
    }
    any = true;
  }
  // What `add` leaves after a run of points, given the run's extremes over
  // its coordinates that are numbers and whether any coordinate was not one.
  void add_run(bool seen_run_x, float run_min_x, float run_max_x, bool nan_run_x, bool seen_run_y, float run_min_y,
               bool nan_run_y) {
    // A run stands for at least one point in front of the near plane, so the caller must not
    // report an empty one.
    any = true;
    nan_x = nan_x || nan_run_x;
    nan_y = nan_y || nan_run_y;
    // Without a single number in the run its extremes are still infinities, so the flag has to
    // keep them out of the box.
    if (seen_run_x) {
      min_x = !seen_x || run_min_x < min_x ? run_min_x : min_x;
      max_x = !seen_x || run_max_x > max_x ? run_max_x : max_x;
      seen_x = true;
    }
    if (seen_run_y) {
      min_y = !seen_y || run_min_y < min_y ? run_min_y : min_y;
      seen_y = true;
    }
  }
  std::int32_t left() const { return edge(seen_x, nan_x, round_screen(min_x), true); }
  std::int32_t right() const { return edge(seen_x, nan_x, round_screen(max_x), false); }
  std::int32_t top() const { return edge(seen_y, nan_y, round_screen(min_y), true); }

 private:
  // A coordinate that was not a number counts as a point at 0. With numbers over 40..90 and one
  // such point, left becomes min(40, 0) = 0 and right stays max(90, 0) = 90. If no number was seen
  // at all the edge is 0.
  static std::int32_t edge(bool seen, bool nan, std::int32_t value, bool smallest) {
    if (!seen) return 0;
    if (!nan) return value;
    return smallest ? std::min(value, 0) : std::max(value, 0);
  }
  bool seen_x = false;
  bool seen_y = false;
};

const client_assets::ScaledMesh* anchor_mesh(const client_assets::AircraftAssetSet* set) {
  if (set == nullptr) return nullptr;
  const auto has_points = [](const client_assets::ScaledMesh& m) {
    return !m.mesh.edges.empty() || !m.mesh.triangles.empty();
  };
  if (has_points(set->mesh_near)) return &set->mesh_near;
  if (has_points(set->mesh_mid)) return &set->mesh_mid;
  return nullptr;
}

// Every distinct corner of a mesh's edges and triangles: shared corners are
// projected once per aircraft (the box is the same over the set).
std::vector<client_assets::ModelPosition> distinct_corners(const client_assets::MeshAsset& mesh) {
  std::vector<client_assets::ModelPosition> out;
  out.reserve(mesh.edges.size() * 2 + mesh.triangles.size() * 3);
  for (const client_assets::MeshEdge& e : mesh.edges) {
    out.push_back(e.a);
    out.push_back(e.b);
  }
  for (const client_assets::MeshTriangle& t : mesh.triangles) {
    out.push_back(t.a);
    out.push_back(t.b);
    out.push_back(t.c);
  }
  // Comparing bit patterns gives a strict order even for values that are not numbers, which
  // std::sort needs and a float comparison would not give. +0 and -0 count as different corners,
  // which costs an extra point at most.
  const auto key = [](const client_assets::ModelPosition& p) {
    return std::array<std::uint32_t, 3>{float_bits(p.x), float_bits(p.y), float_bits(p.z)};
  };
  // Sorting brings equal corners next to each other; std::unique removes only neighbours.
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  out.erase(std::unique(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) == key(b); }),
            out.end());
  return out;
}

// A mesh's distinct corners by coordinate, padded with copies of the last
// corner to a multiple of four (a point counted twice leaves the box as it
// is), so four are projected at once.
struct CornerColumns {
  // The three columns must stay equally long and a multiple of four: the SSE2 loop is bounded by x
  // alone and loads four values from each column with no separate tail.
  std::vector<float> x, y, z;
};

CornerColumns corner_columns(const client_assets::MeshAsset& mesh) {
  CornerColumns out;
  const std::vector<client_assets::ModelPosition> corners = distinct_corners(mesh);
  for (const client_assets::ModelPosition& p : corners) {
    out.x.push_back(p.x);
    out.y.push_back(p.y);
    out.z.push_back(p.z);
  }
  // Thirteen corners grow to sixteen. The empty test comes first because back() needs an element;
  // an empty mesh keeps empty columns and is never projected.
  while (!out.x.empty() && out.x.size() % 4 != 0) {
    out.x.push_back(out.x.back());
    out.y.push_back(out.y.back());
    out.z.push_back(out.z.back());
  }
  return out;
}

// The corner lists of the meshes the nameplates met, kept across frames on
// the drawing thread. A list is rebuilt when its mesh's sizes change.
class CornerLists {
 public:
  // Finds the mesh's list by linear search or builds it. The reference holds only until the next
  // call, which may clear or regrow the vector, so use it up before asking for another mesh.
  const CornerColumns& of(const client_assets::ScaledMesh& mesh) {
    // The address alone would not tell a new mesh placed where an old one was, so the sizes and
    // the bits of extent and radius belong to the key as well.
    const Key key{&mesh.mesh, mesh.mesh.edges.size(), mesh.mesh.triangles.size(), float_bits(mesh.mesh.extent),
                  float_bits(mesh.mesh.radius)};
    for (auto& [k, corners] : lists_) {
      if (k == key) return corners;
    }
    // Entries whose key no longer matches are not removed one by one; clearing everything at
    // sixteen bounds them, and meshes still in use are rebuilt when next met.
    if (lists_.size() >= 16) lists_.clear();
    lists_.emplace_back(key, corner_columns(mesh.mesh));
    return lists_.back().second;
  }

 private:
  using Key = std::tuple<const client_assets::MeshAsset*, std::size_t, std::size_t, std::uint32_t, std::uint32_t>;
  std::vector<std::pair<Key, CornerColumns>> lists_;
};

// One cache per thread needs no lock, and its lists die with the thread.
CornerLists& thread_corner_lists() {
  thread_local CornerLists lists;
  return lists;
}

// Adds the projection of each corner, scaled by s, placed on the aircraft:
// position + right x + forward y + up z, then project_overlay_float. Four
// corners at a time where SSE2 is there: the same single-precision
// operations in the same order, so the same values.
void add_projected_corners(const ViewProjection& view, const AircraftFrame& a, float s, const CornerColumns& c,
                           AnchorBox& box) {
#if defined(__SSE2__)
  const auto all = [](float v) { return _mm_set1_ps(v); };
  const __m128 scale = all(s);
  // Points nearer than 1000 mm along the view direction are left out, which also keeps the
  // divisions by depth away from zero for the lanes that count.
  const __m128 near = all(1000.0f);
  // The viewport's middle in pixels: x 100 and width 800 give 500.
  const __m128 centre_x = all(static_cast<float>(view.viewport_x) + static_cast<float>(view.viewport_width) * 0.5f);
  const __m128 centre_y = all(static_cast<float>(view.viewport_y) + static_cast<float>(view.viewport_height) * 0.5f);
  const __m128 focal_x = all(view.focal_x);
  const __m128 focal_y = all(view.focal_y);
  __m128 d[3];
  // The extremes are kept per lane and joined at the end: points behind the
  // near plane and coordinates that are not numbers stand in as infinities
  // that change no extreme, and are counted apart.
  const __m128 plus_inf = all(std::numeric_limits<float>::infinity());
  const __m128 minus_inf = all(-std::numeric_limits<float>::infinity());
  __m128 min_x = plus_inf, max_x = minus_inf, min_y = plus_inf;
  // Four-bit lane masks gathered over all groups; in the end only zero or not zero matters.
  int front_lanes = 0, x_lanes = 0, y_lanes = 0, nan_x_lanes = 0, nan_y_lanes = 0;
  // SSE2 has no blend instruction, so the choice is made with bits: a mask lane is all ones or all
  // zeros and takes `value` or `other` whole.
  const auto pick = [](__m128 mask, __m128 value, __m128 other) {
    return _mm_or_ps(_mm_and_ps(mask, value), _mm_andnot_ps(mask, other));
  };
  for (std::size_t i = 0; i < c.x.size(); i += 4) {
    const __m128 mx = _mm_mul_ps(scale, _mm_loadu_ps(&c.x[i]));
    const __m128 my = _mm_mul_ps(scale, _mm_loadu_ps(&c.y[i]));
    const __m128 mz = _mm_mul_ps(scale, _mm_loadu_ps(&c.z[i]));
    // Works out one world axis per turn for four corners, then makes it relative to the eye. The
    // additions are nested as in the scalar branch; regrouping them could change the last bits and
    // with them a rounded edge.
    for (int k = 0; k < 3; ++k) {
      const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(all(a.position[k]), _mm_mul_ps(all(a.right[k]), mx)),
                                             _mm_mul_ps(all(a.forward[k]), my)),
                                  _mm_mul_ps(all(a.up[k]), mz));
      d[k] = _mm_sub_ps(p, all(view.eye[k]));
    }
    const auto dot = [&](const Vec3& axis) {
      return _mm_add_ps(_mm_add_ps(_mm_mul_ps(all(axis[0]), d[0]), _mm_mul_ps(all(axis[1]), d[1])),
                        _mm_mul_ps(all(axis[2]), d[2]));
    };
    const __m128 depth = dot(view.forward);
    // Not a number compares false, as the scalar test does.
    const __m128 front = _mm_cmpge_ps(depth, near);
    // Skips the divisions when all four are too near or behind. In a mixed group the rejected
    // lanes are still computed, and `front` masks their results out below.
    if (_mm_movemask_ps(front) == 0) continue;
    front_lanes |= _mm_movemask_ps(front);
    const __m128 sx = _mm_add_ps(centre_x, _mm_div_ps(_mm_mul_ps(dot(view.right), focal_x), depth));
    // Screen y grows downwards, so the upward part is subtracted: 5000 mm up at depth 100000 with
    // focal 800 lands 40 pixels above the centre.
    const __m128 sy = _mm_sub_ps(centre_y, _mm_div_ps(_mm_mul_ps(dot(view.up), focal_y), depth));
    // A value is unordered with itself only when it is not a number, so this keeps the lanes that
    // are in front and usable.
    const __m128 x_ok = _mm_and_ps(front, _mm_cmpord_ps(sx, sx));
    const __m128 y_ok = _mm_and_ps(front, _mm_cmpord_ps(sy, sy));
    x_lanes |= _mm_movemask_ps(x_ok);
    y_lanes |= _mm_movemask_ps(y_ok);
    // In front but not usable: these lanes later pull the box to 0 through `edge`, whereas points
    // behind the near plane leave no trace.
    nan_x_lanes |= _mm_movemask_ps(_mm_andnot_ps(x_ok, front));
    nan_y_lanes |= _mm_movemask_ps(_mm_andnot_ps(y_ok, front));
    // _mm_min_ps returns its second operand when either one is not a number, so an unmasked lane
    // would overwrite the running extreme; the infinity leaves it as it was.
    min_x = _mm_min_ps(min_x, pick(x_ok, sx, plus_inf));
    max_x = _mm_max_ps(max_x, pick(x_ok, sx, minus_inf));
    min_y = _mm_min_ps(min_y, pick(y_ok, sy, plus_inf));
  }
  // Nothing in front leaves the box untouched, with `any` still false.
  if (front_lanes == 0) return;
  alignas(16) float lo_x[4], hi_x[4], lo_y[4];
  _mm_store_ps(lo_x, min_x);
  _mm_store_ps(hi_x, max_x);
  _mm_store_ps(lo_y, min_y);
  box.add_run(x_lanes != 0, std::min({lo_x[0], lo_x[1], lo_x[2], lo_x[3]}),
              std::max({hi_x[0], hi_x[1], hi_x[2], hi_x[3]}), nan_x_lanes != 0, y_lanes != 0,
              std::min({lo_y[0], lo_y[1], lo_y[2], lo_y[3]}), nan_y_lanes != 0);
#else
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const float x = s * c.x[i];
    const float y = s * c.y[i];
    const float z = s * c.z[i];
    const Vec3 p = vadd(vadd(vadd(a.position, vscale(a.right, x)), vscale(a.forward, y)), vscale(a.up, z));
    float sx = 0;
    float sy = 0;
    // A corner the projection refuses is left out of the box altogether.
    if (project_overlay_float(view, p, sx, sy)) box.add(sx, sy);
  }
#endif
}

AnchorBox anchor_box(const ViewFrameContext& frame, const protocol::AircraftSnapshot& aircraft, CornerLists& lists) {
  const AircraftFrame a = aircraft_frame(aircraft);
  AnchorBox box;
  const client_assets::AircraftAssetSet* set =
      frame.assets != nullptr && !frame.assets->aircraft.empty()
          ? client_assets::find_aircraft_assets(*frame.assets, aircraft.aircraft_profile_id)
          : nullptr;
  if (const client_assets::ScaledMesh* mesh = anchor_mesh(set)) {
    add_projected_corners(frame.projection, a, mesh->scale, lists.of(*mesh), box);
    return box;
  }
  for (const auto& p : kFallbackOutline) {
    // The outline is already in millimetres, so unlike mesh corners it takes no scale.
    const Vec3 at = vadd(vadd(vadd(a.position, vscale(a.right, p[0])), vscale(a.forward, p[1])), vscale(a.up, p[2]));
    float sx = 0;
    float sy = 0;
    if (project_overlay_float(frame.projection, at, sx, sy)) box.add(sx, sy);
  }
  return box;
}

}  // namespace

std::optional<NameplateAnchor> nameplate_anchor(const ViewFrameContext& frame,
                                                const protocol::AircraftSnapshot& aircraft) {
  const AnchorBox box = anchor_box(frame, aircraft, thread_corner_lists());
  if (!box.any) return std::nullopt;
  return NameplateAnchor{box.left(), box.right(), box.top()};
}

// Gives the pilot's callsign, trimmed and in capitals, as the caller's own copy. No label comes
// back for the local player's own aircraft, for a pilot who is not among the members, or for a
// callsign of blanks.
std::optional<std::string> nameplate_label(const state::ClientState& state,
                                           const protocol::AircraftSnapshot& aircraft) {
  if (state.members.empty()) return std::nullopt;
  // The own aircraft is recognised through the local player's member entry; without an id or an
  // entry, nothing is held back here.
  if (state.local_player_id) {
    const auto local = state.members.find(*state.local_player_id);
    if (local != state.members.end() && local->second.aircraft_id == aircraft.aircraft_id) return std::nullopt;
  }
  const auto pilot = state.members.find(aircraft.pilot_id);
  if (pilot == state.members.end()) return std::nullopt;
  std::string label(support::trim_unicode_white_space(pilot->second.callsign));
  if (label.empty()) return std::nullopt;
  for (char& c : label) {
    // Only ASCII letters change. Bytes of multi-byte UTF-8 characters lie outside a..z, so they
    // pass through whole.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return label;
}

std::optional<NameplatePlacement> place_nameplate(std::int32_t min_x, std::int32_t max_x, std::int32_t min_y,
                                                  std::int32_t text_width, const ViewportRect& viewport,
                                                  std::uint8_t ui_scale) {
  const std::size_t s = scale_index(ui_scale);
  // The sums run in 64 bits because box edges near the 32-bit limits would overflow when added.
  const std::int64_t w = text_width;
  const std::int64_t left = (std::int64_t{min_x} + max_x) / 2 - w / 2;
  const std::int64_t base = std::int64_t{min_y} - kGap[s];
  const std::int64_t top = base - kTextHeight[s];
  // Drops a plate only when it lies wholly outside. The comparisons are strict, so one that just
  // touches an edge is kept, and one partly outside is not pushed back in.
  if (left > std::int64_t{viewport.x} + viewport.width || left + w < viewport.x) return std::nullopt;
  if (top > std::int64_t{viewport.y} + viewport.height || base < viewport.y) return std::nullopt;
  return NameplatePlacement{clamp_screen(left), clamp_screen(top)};
}

PresentResult draw_nameplates(const ViewFrameContext& frame, std::uint8_t ui_scale) {
  if (frame.flags.byte(1) == 0) return {};
  const state::ClientState& state = *frame.state;
  const std::size_t s = scale_index(ui_scale);
  const float limit = frame.world != nullptr ? frame.label_distance_limit : kDefaultLabelDistance;
  // The glow is the same text drawn to the left and right by the same amount, with no vertical
  // shift.
  const ui2d::GlowOffset glow[2] = {{-kGlow[s], 0}, {kGlow[s], 0}};
  for (const FrameAircraftEntry& entry : frame.aircraft) {
    if (entry.aircraft == nullptr) continue;
    const protocol::AircraftSnapshot& aircraft = *entry.aircraft;
    const auto label = nameplate_label(state, aircraft);
    if (!label) continue;
    const Vec3 position{static_cast<float>(aircraft.position.x), static_cast<float>(aircraft.position.y),
                        static_cast<float>(aircraft.position.z)};
    const Vec3 offset = vsub(position, frame.projection.eye);
    // Squared lengths spare the square root, and an aircraft exactly at the limit keeps its plate.
    // The test stands before the anchor because projecting a whole mesh is the costly step.
    if (vdot(offset, offset) > limit * limit) continue;
    const auto anchor = nameplate_anchor(frame, aircraft);
    if (!anchor) continue;
    // Placement needs the width at the very scale used for drawing, or the plate would sit off
    // centre.
    const std::int32_t width = ui2d::bitmap_text_width(*label, kTextScale[s]);
    const auto placed = place_nameplate(anchor->left, anchor->right, anchor->top, width, frame.viewport, ui_scale);
    if (!placed) continue;
    if (auto r = ui2d::draw_glow_text(*frame.canvas, placed->left, placed->top, *label, kNameplateCore, kTextScale[s],
                                      glow, kNameplateGlow, ui2d::TextFills::Joined);
        !r)
      return r;
  }
  return {};
}

std::uint8_t damage_flash_alpha(std::uint32_t counter) {
  // Capping at 12 before multiplying keeps the product small and the result within a byte: 1 gives
  // 16, 6 gives 100, and 12 or more gives 200.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(counter, 12) * 200 / 12);
}

PresentResult draw_damage_flash(ui2d::Canvas2D& canvas, const ViewportRect& v, std::uint32_t counter) {
  // Returns before the canvas is touched, so an idle frame costs no state changes.
  if (counter == 0) return {};
  // The canvas is shared with other layers, so its blend mode is read here to be put back after
  // the bars.
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !r) return r;
  if (auto r = canvas.set_draw_color({220, 32, 32, damage_flash_alpha(counter)}); !r) return r;
  const std::int64_t x = v.x;
  const std::int64_t y = v.y;
  // An empty viewport counts as one pixel wide and high.
  const std::int64_t w = std::max<std::uint32_t>(v.width, 1);
  const std::int64_t h = std::max<std::uint32_t>(v.height, 1);
  const auto rect = [](std::int64_t rx, std::int64_t ry, std::int64_t rw, std::int64_t rh) {
    return SDL_Rect{clamp_screen(rx), clamp_screen(ry), clamp_screen(rw), clamp_screen(rh)};
  };
  // Top, bottom, left, right. The side bars run the full height, so the 18 by 18 corners are
  // blended twice and look denser than the rest.
  const SDL_Rect bars[4] = {rect(x, y, w, kFlashBar), rect(x, y + h - kFlashBar, w, kFlashBar),
                            rect(x, y, kFlashBar, h), rect(x + w - kFlashBar, y, kFlashBar, h)};
  for (const SDL_Rect& bar : bars) {
    if (auto r = canvas.fill_rect(bar); !r) return r;
  }
  return canvas.set_blend_mode(*saved);
}

// Picks the picture for a look direction; null means either a direction without one or a set that
// lacks it, and callers treat both alike. The pointer refers into `set`, so no bitmap is copied.
const client_assets::OverlayBitmap* cockpit_overlay_for_look(const client_assets::AircraftAssetSet& set,
                                                             std::uint8_t look) {
  const std::optional<client_assets::OverlayBitmap>* overlay = nullptr;
  switch (look) {
    case 6: overlay = &set.overlay_forward; break;
    case 1: overlay = &set.overlay_left; break;
    case 2: overlay = &set.overlay_right; break;
    case 0: overlay = &set.overlay_rear_down; break;
    default: return nullptr;
  }
  return overlay->has_value() ? &**overlay : nullptr;
}

PresentResult draw_cockpit_overlay(const ViewFrameContext& frame, const ViewOverlayServices& services) {
  if (frame.effective_kind != CameraKind::Pov || frame.assets == nullptr) return {};
  const state::ClientState& state = *frame.state;
  const client_assets::ClientAssetSet& assets = *frame.assets;
  const protocol::AircraftSnapshot* aircraft = nullptr;
  // The focused aircraft comes first. An id that is no longer in the state falls through to the
  // local aircraft, and with neither the default profile below picks the set.
  if (state.focus_aircraft_id) {
    const auto it = state.aircraft.find(*state.focus_aircraft_id);
    if (it != state.aircraft.end()) aircraft = &state::aircraft_for_view(state, it->second);
  }
  if (aircraft == nullptr) aircraft = state::local_aircraft_for_view(state);
  // Only a view of the aircraft's own string, so it is good while the state is unchanged.
  const std::string_view profile =
      aircraft != nullptr ? std::string_view(aircraft->aircraft_profile_id) : std::string_view("aircraft/type_a");
  const client_assets::AircraftAssetSet* set =
      assets.aircraft.empty() ? nullptr : client_assets::find_aircraft_assets(assets, profile);
  if (set == nullptr) return {};
  const std::uint8_t look = frame.flags.look_direction();
  const client_assets::OverlayBitmap* overlay = cockpit_overlay_for_look(*set, look);
  if (overlay == nullptr) return {};

  std::optional<ReactionSource> reaction;
  // An unset callback, or one that finds no source, leaves `reaction` empty and the reaction layer
  // is skipped.
  if (services.choose_reaction_source) reaction = services.choose_reaction_source(frame.muzzle_flashes);
  const ViewportRect& v = frame.viewport;
  const ViewportRect rect{v.x, v.y, std::max<std::uint32_t>(v.width, 1), std::max<std::uint32_t>(v.height, 1)};
  if (frame.cache == nullptr) return {};
  // The order of these three steps is the stacking order: cockpit picture, then the reaction
  // blended over the same rectangle, then the instruments on top.
  if (services.forward_overlay_texture) {
    if (auto r = services.forward_overlay_texture(*frame.cache, *frame.canvas, rect, *overlay); !r) return r;
  }
  if (reaction && services.cockpit_reaction_texture) {
    if (auto r =
            services.cockpit_reaction_texture(*frame.cache, *frame.canvas, rect, *overlay, *reaction, reaction->alpha);
        !r)
      return r;
  }
  // Instruments belong to the forward look alone and need the glyph sheets; without them the
  // cockpit picture stands by itself.
  if (look == kLookForward && assets.cockpit_glyph_sheets && services.draw_instrument_panel) {
    if (auto r = services.draw_instrument_panel(*frame.canvas, rect, state, *assets.cockpit_glyph_sheets,
                                                frame.flags.panel_variant());
        !r)
      return r;
  }
  return {};
}

std::string_view view_text_panel_title(bool has_world, bool authoritative_world) {
  // A missing world decides first, whatever the session says.
  if (!has_world) return "3D FALLBACK";
  return authoritative_world ? "3D AUTH WORLD" : "3D BUNDLE WORLD";
}

PresentResult draw_view_text_panel_step(const ViewFrameContext& frame) {
  if (!frame.flags.text_panel()) return {};
  // The session's world counts as authoritative once a snapshot named the session.
  const bool authoritative = frame.state->session_id.has_value();
  return ui2d::draw_view_text_panel(*frame.canvas, view_text_panel_title(frame.world != nullptr, authoritative),
                                    kViewTextPanelHint, std::nullopt);
}

}  // namespace tavu::view3d
