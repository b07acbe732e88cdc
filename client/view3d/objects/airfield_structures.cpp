/*
 * Decides for each placed world object whether and in what form a pass draws it, then submits the
 * result. draw_airfield_structures takes one entry per placement from a StructureCache, tests
 * visibility, sorts the survivors far first and picks hidden, point, bar or mesh from the
 * projected size and the service slot's state. Ground heights, anchors and placed triangles live
 * in the entries, so they outlast a pass when the scene has a cache. The order matters: begin_pass
 * sizes the entries, kept_placement_visible resets a stale one, placed_structure refreshes its
 * mesh values, and place_mesh then fills triangles and segments.
 */
#include "client/view3d/objects/airfield_structures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "assets/view_settings.h"
#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/view3d/mesh/triangle_runs.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "client/view3d/raster/triangle_clip.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/scene/view_settings.h"

namespace tavu::view3d {

namespace {

using client_assets::WorldObjectPlacement;

constexpr std::string_view kBuildingKeys[] = {"world/airfield_structure_a", "world/airfield_structure_b",
                                              "world/airfield_structure_c"};

// Null means the placement is free, that is, its source holds another alternative than a service
// slot. Callers use this test to choose between the tied and the free rules.
const client_assets::ServiceSlotSource* tie_of(const WorldObjectPlacement& p) {
  return std::get_if<client_assets::ServiceSlotSource>(&p.source);
}

bool building_key(std::string_view key) {
  return std::find(std::begin(kBuildingKeys), std::end(kBuildingKeys), key) != std::end(kBuildingKeys);
}

const protocol::WorldRuntimeFieldSnapshot* find_field(const protocol::WorldRuntimeSnapshot& runtime,
                                                      std::string_view field_id) {
  for (const auto& f : runtime.fields) {
    if (f.field_id == field_id) return &f;
  }
  return nullptr;
}

const protocol::WorldRuntimeServiceSlotSnapshot* find_slot(const protocol::WorldRuntimeFieldSnapshot& field,
                                                           std::string_view slot_id) {
  for (const auto& s : field.service_slots) {
    if (s.slot_id == slot_id) return &s;
  }
  return nullptr;
}

// Null covers three cases alike: a free placement, a field the runtime does not list, and a field
// without that slot.
const protocol::WorldRuntimeServiceSlotSnapshot* slot_of(const protocol::WorldRuntimeSnapshot& runtime,
                                                         const WorldObjectPlacement& p) {
  const auto* tie = tie_of(p);
  if (tie == nullptr) return nullptr;
  const auto* field = find_field(runtime, tie->field_id);
  return field != nullptr ? find_slot(*field, tie->slot_id) : nullptr;
}

// Counterclockwise rotation by yaw of a horizontal offset.
struct Yaw {
  // Cosine and sine are worked out once here, so one Yaw can turn every vertex of a mesh cheaply.
  float c = 1, s = 0;
  explicit Yaw(float yaw) : c(std::cos(yaw)), s(std::sin(yaw)) {}
  std::array<float, 2> turn(float x, float y) const { return {x * c - y * s, x * s + y * c}; }
};

double sq(double v) { return v * v; }

// z0 + g + max(-z_low, 0) s over the ground height g.
float base_on(const WorldObjectPlacement& p, float ground) {
  // The result is the world height of the model's z = 0, raised so that a mesh reaching below its
  // origin stands on the ground. With z 0, ground 1000, min_z -500 and scale 2 the base is 2000,
  // and the lowest vertex lands at 2000 - 1000 = 1000. A positive min_z adds nothing.
  return p.z + ground + fmax_ign(-p.mesh.mesh.min_z, 0.0f) * p.mesh.scale;
}

// The centre of the scaled bounding box, its horizontal part turned by yaw because the box is
// measured in model axes. A mesh without bounds falls back to the placement's own position at the
// base height.
Vec3 anchor_on(const WorldObjectPlacement& p, float base) {
  const auto bounds = mesh_bounds_scaled(p.mesh.mesh, p.mesh.scale);
  if (!bounds) return {p.position.x, p.position.y, base};
  const auto off = Yaw(p.yaw).turn((bounds->min[0] + bounds->max[0]) / 2, (bounds->min[1] + bounds->max[1]) / 2);
  return {p.position.x + off[0], p.position.y + off[1], base + (bounds->min[2] + bounds->max[2]) / 2};
}

// The bar's bottom and top in the world; none for an empty mesh.
std::optional<std::array<Vec3, 2>> bar_ends_on(const WorldObjectPlacement& p, float base) {
  const auto bounds = mesh_bounds_scaled(p.mesh.mesh, p.mesh.scale);
  if (!bounds) return std::nullopt;
  const auto off = Yaw(p.yaw).turn((bounds->min[0] + bounds->max[0]) / 2, (bounds->min[1] + bounds->max[1]) / 2);
  const float x = p.position.x + off[0], y = p.position.y + off[1];
  return std::array<Vec3, 2>{Vec3{x, y, base + bounds->min[2]}, Vec3{x, y, base + bounds->max[2]}};
}

// Both ends must project; a bar with one end out of range is dropped whole rather than shortened.
// Kind, value and colour keep their defaults for the caller to set.
std::optional<StructureCommand> bar_between(const ViewProjection& view, const std::array<Vec3, 2>& ends,
                                            float projected_size) {
  const auto bottom = project_view_point(view, ends[0]);
  const auto top = project_view_point(view, ends[1]);
  if (!bottom || !top) return std::nullopt;
  StructureCommand c;
  c.x0 = bottom->x;
  c.y0 = bottom->y;
  c.x1 = top->x;
  c.y1 = top->y;
  c.z0 = bottom->depth;
  c.z1 = top->depth;
  c.size = projected_size;
  return c;
}

// Tests the bounding sphere around the anchor against the near plane and the four sides of the
// view; there is no far limit.
SphereCull sphere_culled_at(const ViewProjection& view, const WorldObjectPlacement& p, const Vec3& anchor) {
  const float radius = fmax_ign(p.mesh.mesh.radius * p.mesh.scale, 0.0f);
  const Vec3 c = to_camera_space(view, anchor);
  const float x = c[0], y = c[1], d = c[2];
  if (d + radius < kNearDepth) return {true, radius};
  const float tx = frustum_half_slope(view.viewport_width, view.focal_x);
  // The side plane's normal (1, tx) is not of unit length, so the radius is scaled by that length
  // instead of dividing each distance. With tx = 1 and radius 100 the limit is about -141: at
  // depth 2000 a centre at x = -2100 gives -100 and stays, one at x = -2200 gives -200 and is
  // culled.
  const float kx = -radius * std::sqrt(tx * tx + 1.0f);
  if (x + d * tx < kx || -x + d * tx < kx) return {true, radius};
  const float ty = frustum_half_slope(view.viewport_height, view.focal_y);
  const float ky = -radius * std::sqrt(ty * ty + 1.0f);
  if (y + d * ty < ky || -y + d * ty < ky) return {true, radius};
  return {false, radius};
}

// Scales first, then turns, then moves. Yaw affects x and y alone, so the height needs just the
// scale and the base.
Vec3 place_on(const WorldObjectPlacement& p, const Yaw& yaw, float base, const client_assets::ModelPosition& m) {
  const float s = p.mesh.scale;
  const auto off = yaw.turn(m.x * s, m.y * s);
  return {p.position.x + off[0], p.position.y + off[1], m.z * s + base};
}

// Appends without clearing, so several placements can share one vector.
void append_segments_on(std::vector<WorldSegment>& segments, const WorldObjectPlacement& p, float base) {
  const Yaw yaw(p.yaw);
  segments.reserve(segments.size() + p.mesh.mesh.edges.size());
  for (const auto& e : p.mesh.mesh.edges) {
    segments.push_back({place_on(p, yaw, base, e.a), place_on(p, yaw, base, e.b), e.colour.word()});
  }
}

}  // namespace

float structure_ground_height(const StructureScene& scene, float x, float y) {
  if (scene.world == nullptr) return 0.0f;
  return scaled_ground_height(*scene.world, x, y, scene.height_scale);
}

bool is_airfield_building(const WorldObjectPlacement& placement) {
  if (const auto* tie = tie_of(placement)) return building_key(tie->asset_id);
  // std::get throws if the source holds neither alternative, so an untied placement must carry a
  // ConstructSource.
  const auto& free = std::get<client_assets::ConstructSource>(placement.source);
  return free.group == client_assets::WorldObjectGroup::airfield_hangar;
}

std::uint8_t structure_slot_state(const protocol::WorldRuntimeSnapshot& runtime, const WorldObjectPlacement& p) {
  const auto* slot = slot_of(runtime, p);
  if (slot == nullptr) return 0;
  // Disabled is tested before the count, so a disabled slot with current 300 yields 2 and not 1.
  if (slot->disabled) return 2;
  return slot->current > 0 ? 1 : 0;
}

// Reports the count even for a disabled slot; the state has to be asked for separately.
std::uint16_t structure_slot_current(const protocol::WorldRuntimeSnapshot& runtime, const WorldObjectPlacement& p) {
  const auto* slot = slot_of(runtime, p);
  return slot != nullptr ? slot->current : 0;
}

namespace {

// The visibility test over two ground lookups: field_ground(x, y) at a tied
// field's centre, foot_ground() under a free placement.
template <class FieldGround, class FootGround>
bool visible_on(const StructureScene& scene, const WorldObjectPlacement& placement, FieldGround&& field_ground,
                FootGround&& foot_ground) {
  const Vec3& e = scene.view.eye;
  if (const auto* tie = tie_of(placement)) {
    if (scene.runtime == nullptr) return false;
    const auto* field = find_field(*scene.runtime, tie->field_id);
    if (field == nullptr) return false;
    // A field that lists no slots at all still lets its structures through; the slot has to match
    // once the list has entries.
    if (!field->service_slots.empty() && find_slot(*field, tie->slot_id) == nullptr) return false;
    // Sizes and offsets come from the server: whole-number arithmetic in 64 bits.
    double cx = field->center_mm[0], cy = field->center_mm[1];
    // The rectangle's middle replaces the plain centre, but it needs both corner and size. Halving
    // as a double keeps the half millimetre of an odd size.
    if (field->rectangle_min_mm && field->rectangle_size_mm) {
      cx = static_cast<double>((*field->rectangle_min_mm)[0]) + static_cast<double>((*field->rectangle_size_mm)[0]) / 2;
      cy = static_cast<double>((*field->rectangle_min_mm)[1]) + static_cast<double>((*field->rectangle_size_mm)[1]) / 2;
    }
    double hx = 0, hy = 0;
    const assets::WorldFieldLayoutDefinition* layout =
        scene.assets != nullptr ? client_assets::find_field_layout(*scene.assets, tie->field_id) : nullptr;
    // The half size comes from the first source available: the runtime's rectangle size, the
    // field's layout in the assets, or an estimate from the spawn slots. The size counts here even
    // when the rectangle's corner is absent.
    if (field->rectangle_size_mm) {
      hx = static_cast<double>((*field->rectangle_size_mm)[0]) / 2;
      hy = static_cast<double>((*field->rectangle_size_mm)[1]) / 2;
    } else if (layout != nullptr) {
      hx = static_cast<double>(layout->field_pad_size_mm[0]) / 2;
      hy = static_cast<double>(layout->field_pad_size_mm[1]) / 2;
    } else {
      // The estimate starts from a minimum half size and grows to hold every spawn slot with a
      // margin of 28000. A slot at x offset -60000 gives 88000, while one at 20000 leaves the
      // 55000. Widening before abs keeps the largest negative offsets from overflowing.
      std::int64_t ax = 55000, ay = 35750;
      for (const auto& spawn : field->spawn_slots) {
        ax = std::max(ax, std::abs(std::int64_t{spawn.offset_mm[0]}) + 28000);
        ay = std::max(ay, std::abs(std::int64_t{spawn.offset_mm[1]}) + 28000);
      }
      hx = static_cast<double>(ax);
      hy = static_cast<double>(ay);
    }
    // Height is measured from the field's ground, so a field on high ground
    // is still drawn from its own runway.
    const double ground = field_ground(static_cast<float>(cx), static_cast<float>(cy));
    // The reach is a sphere about the field's centre, not a box: the larger half size plus 240 m.
    // Half sizes of 55000 and 35750 give 295000 mm. Comparing squares avoids a root, and a
    // not-a-number distance fails the test and hides the object.
    const double reach = std::max(hx, hy) + 240000.0;
    return sq(reach) >= sq(e[0] - cx) + sq(e[1] - cy) + sq(e[2] - ground);
  }
  const auto& free = std::get<client_assets::ConstructSource>(placement.source);
  // Limits are squared millimetres, ready to compare with the squared distance: 3050 m is 3.05e6
  // mm, whose square is 9.3025e12. Groups not named here are never drawn as free placements.
  double limit_sq = 0;
  switch (free.group) {
    case client_assets::WorldObjectGroup::airfield_hangar: limit_sq = 9.3025e12; break;
    case client_assets::WorldObjectGroup::vegetation_cluster: limit_sq = 2.704e11; break;
    case client_assets::WorldObjectGroup::field_edge_vegetation: limit_sq = 1.296e11; break;
    default: return false;
  }
  if (free.confidence != client_assets::WorldObjectConfidence::high &&
      free.confidence != client_assets::WorldObjectConfidence::medium) {
    return false;
  }
  const float px = placement.position.x, py = placement.position.y;
  // The foot is the placement's height over the ground, without the lift base_on adds for meshes
  // reaching below their origin. The ground is looked up here, after the cheaper rejections.
  const double foot = static_cast<double>(placement.z) + foot_ground();
  return sq(e[0] - static_cast<double>(px)) + sq(e[1] - static_cast<double>(py)) + sq(e[2] - foot) <= limit_sq;
}

}  // namespace

bool placement_visible(const StructureScene& scene, const WorldObjectPlacement& placement) {
  return visible_on(
      scene, placement, [&](float x, float y) { return structure_ground_height(scene, x, y); },
      [&] { return structure_ground_height(scene, placement.position.x, placement.position.y); });
}

// The result points into the given span and keeps its order, so the placements must outlive it and
// stay where they are.
std::vector<const WorldObjectPlacement*> collect_visible_placements(std::span<const WorldObjectPlacement> placements,
                                                                    const StructureScene& scene) {
  std::vector<const WorldObjectPlacement*> out;
  for (const auto& p : placements) {
    if (placement_visible(scene, p)) out.push_back(&p);
  }
  return out;
}

float placement_base_height(const StructureScene& scene, const WorldObjectPlacement& p) {
  return base_on(p, structure_ground_height(scene, p.position.x, p.position.y));
}

Vec3 placed_object_anchor(const StructureScene& scene, const WorldObjectPlacement& p) {
  return anchor_on(p, placement_base_height(scene, p));
}

std::optional<float> structure_projected_size(const StructureScene& scene, const WorldObjectPlacement& p, float depth) {
  // Written as a negated greater-than so that a not-a-number depth is refused too, before the
  // division.
  if (!(depth > kNearDepth)) return std::nullopt;
  const float size = p.mesh.mesh.extent * p.mesh.scale;
  // The larger of the two axes decides. An extent of 10000 at scale 1 with both focal lengths 800
  // and depth 400000 gives 20 pixels.
  return std::fabs(fmax_ign(size * scene.view.focal_x / depth, size * scene.view.focal_y / depth));
}

std::uint8_t structure_lod_class(const WorldObjectPlacement& placement, float p) {
  // Negated so that a not-a-number size counts as hidden.
  if (!(p >= 1.0f)) return 0;
  const auto* tie = tie_of(placement);
  // The thresholds differ by kind. At size 8 a tied object that is no building is a point, a
  // building is already a mesh (its bar ends at 6), and any other free object is still hidden
  // until it reaches 12.
  if (tie != nullptr && !building_key(tie->asset_id)) return p < 12.0f ? 1 : 3;
  if (is_airfield_building(placement)) return p < 6.0f ? 2 : 3;
  return p < 12.0f ? 0 : 3;
}

SphereCull structure_sphere_culled(const StructureScene& scene, const WorldObjectPlacement& p) {
  return sphere_culled_at(scene.view, p, placed_object_anchor(scene, p));
}

std::optional<StructureCommand> structure_bar_command(const StructureScene& scene, const WorldObjectPlacement& p,
                                                      float projected_size) {
  const auto ends = bar_ends_on(p, placement_base_height(scene, p));
  if (!ends) return std::nullopt;
  return bar_between(scene.view, *ends, projected_size);
}

// Looks up the ground and works out the yaw anew for every point. Code placing a whole mesh does
// both once and calls place_on per vertex.
Vec3 place_structure_point(const StructureScene& scene, const WorldObjectPlacement& p,
                           const client_assets::ModelPosition& m) {
  return place_on(p, Yaw(p.yaw), placement_base_height(scene, p), m);
}

void place_structure_segments(std::vector<WorldSegment>& segments, const StructureScene& scene,
                              const WorldObjectPlacement& p) {
  append_segments_on(segments, p, placement_base_height(scene, p));
}

std::uint32_t structure_triangle_colour(std::uint32_t colour, bool building, std::uint8_t slot_state,
                                        std::uint16_t current) {
  // Red sits in the lowest byte, then green, blue and alpha; alpha passes through unchanged.
  std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const std::uint32_t alpha = colour & 0xFF000000u;
  // Near-black building material reads as unlit concrete.
  if (building && r <= 32 && g <= 32 && b <= 32) {
    r = 150;
    g = 150;
    b = 145;
  }
  if (slot_state == 1) {
    // The blend weight in thousandths, reaching its ceiling of 650 at a current of 700, so part of
    // the original colour always remains. A current of 350 gives 325.
    const std::uint32_t n = std::min<std::uint32_t>(current, 700) * 650 / 700;
    const auto darken = [n](std::uint32_t v, std::uint32_t towards) {
      // Adding 500 rounds to nearest. With n = 325, a channel of 150 moving towards 28 becomes
      // (101250 + 9100 + 500) / 1000 = 110. A channel below its target is raised instead.
      return std::min<std::uint32_t>((v * (1000 - n) + towards * n + 500) / 1000, 255);
    };
    r = darken(r, 28);
    g = darken(g, 26);
    b = darken(b, 24);
  }
  return alpha | (b << 16) | (g << 8) | r;
}

void sort_keyed_far_first(std::vector<KeyedPlacement>& keyed) {
  // A not-a-number compares false with everything and would break the strict ordering
  // std::stable_sort requires; as minus infinity it sorts last.
  const auto key = [](double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; };
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const KeyedPlacement& a, const KeyedPlacement& b) { return key(a.first) > key(b.first); });
}

namespace {

// The placement's entry, started over when the placement moved, turned or was rescaled.
PlacedStructure& entry_of(PlacedStructure& e, const WorldObjectPlacement& p) {
  // Bits rather than float values are compared, so a not-a-number coordinate equals itself and
  // does not reset the entry on every pass.
  const std::array<std::uint32_t, 5> place{float_bits(p.position.x), float_bits(p.position.y), float_bits(p.z),
                                           float_bits(p.yaw), float_bits(p.mesh.scale)};
  if (!e.known || e.place != place) {
    // Everything goes, the kept ground and mesh included, because all of it depends on where the
    // placement stands.
    e = PlacedStructure{};
    e.known = true;
    e.place = place;
  }
  return e;
}

// Reads or fills the kept ground without checking the position, so the entry must already have
// gone through entry_of for this placement.
float ground_under(PlacedStructure& e, const StructureScene& scene, const WorldObjectPlacement& p) {
  if (!e.ground) e.ground = structure_ground_height(scene, p.position.x, p.position.y);
  return *e.ground;
}

bool visible_with(PlacedStructure& e, const StructureScene& scene, const WorldObjectPlacement& p) {
  return visible_on(
      scene, p,
      [&](float x, float y) {
        const std::array<std::uint32_t, 2> centre{float_bits(x), float_bits(y)};
        // The centre comes from the runtime and may change while the placement stays put, so the
        // kept height is tied to the exact centre it was looked up for.
        if (e.field_centre != centre) {
          e.field_centre = centre;
          e.field_ground = structure_ground_height(scene, x, y);
        }
        return e.field_ground;
      },
      [&] { return ground_under(e, scene, p); });
}

}  // namespace

bool kept_placement_visible(PlacedStructure& entry, const StructureScene& scene, const WorldObjectPlacement& p) {
  return visible_with(entry_of(entry, p), scene, p);
}

namespace {

// Whether two meshes hold the same bits: every value worked out from one
// holds for the other. Byte for byte, as the structures pass and the shadows
// pass each ask this of every structure in view every frame.
template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  // The empty check keeps memcmp from being handed the null data pointer an empty vector may have,
  // which is undefined even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
bool same_mesh_bits(const client_assets::MeshAsset& a, const client_assets::MeshAsset& b) {
  // No padding: every byte compared is a value's.
  static_assert(sizeof(client_assets::MeshTriangle) == 9 * sizeof(float) + sizeof(client_assets::Rgba8));
  static_assert(sizeof(client_assets::MeshEdge) == 6 * sizeof(float) + sizeof(client_assets::Rgba8));
  // The cheap scalars come first, so most differing meshes are told apart before the arrays are
  // walked.
  return float_bits(a.extent) == float_bits(b.extent) && float_bits(a.radius) == float_bits(b.radius) &&
         float_bits(a.min_z) == float_bits(b.min_z) && same_bytes(a.triangles, b.triangles) &&
         same_bytes(a.edges, b.edges);
}

}  // namespace

// Checks the mesh but not the position, so kept_placement_visible must have run on this entry for
// the same placement first. The ground lookup survives a change of mesh.
PlacedStructure& placed_structure(PlacedStructure& e, const StructureScene& scene, const WorldObjectPlacement& p) {
  if (!e.mesh || !same_mesh_bits(*e.mesh, p.mesh.mesh)) {
    // A copy is kept rather than a pointer, so a mesh altered in place is still seen as different.
    e.mesh = p.mesh.mesh;
    e.base = base_on(p, ground_under(e, scene, p));
    e.anchor = anchor_on(p, e.base);
    e.bar = bar_ends_on(p, e.base);
    // The vertices are not placed here: place_mesh does that on first need, so structures shown as
    // points or bars never pay for it.
    e.mesh_placed = false;
    e.triangles.clear();
    e.segments.clear();
  }
  return e;
}

namespace {

// Needs the base from placed_structure. Triangles keep the mesh's order, which lets the drawing
// find each one's colour by the same index.
void place_mesh(PlacedStructure& e, const WorldObjectPlacement& p) {
  if (e.mesh_placed) return;
  const Yaw yaw(p.yaw);
  e.triangles.reserve(p.mesh.mesh.triangles.size());
  for (const auto& t : p.mesh.mesh.triangles) {
    e.triangles.push_back(
        {place_on(p, yaw, e.base, t.a), place_on(p, yaw, e.base, t.b), place_on(p, yaw, e.base, t.c)});
  }
  append_segments_on(e.segments, p, e.base);
  e.mesh_placed = true;
}

// A structure drawn as its mesh: its triangles clipped after the instances are sorted.
struct StructureRun {
  // Both pointers reach into the pass's entries and placement list, so neither may be resized
  // while the runs are in use.
  const PlacedStructure* kept = nullptr;
  const WorldObjectPlacement* placement = nullptr;
  bool building = false;
  std::uint8_t slot_state = 0;
  std::uint16_t current = 0;
};

}  // namespace

// The scene must have assets. The returned span stays good until the next call, which may clear or
// resize the entries.
std::span<PlacedStructure> StructureCache::begin_pass(const StructureScene& scene) {
  const auto& placements = scene.assets->world_objects;
  Key key;
  if (scene.world != nullptr) {
    key.world = scene.world;
    // Heights and zones are recognised by address and count, not by content, so the cache relies
    // on their not being rewritten in place.
    key.heights = scene.world->terrain_grid.height_samples.data();
    key.height_count = scene.world->terrain_grid.height_samples.size();
    key.zones = scene.world->flatten_zones.data();
    key.zone_count = scene.world->flatten_zones.size();
  }
  key.scale_bits = float_bits(scene.height_scale);
  key.placements = placements.data();
  if (key != key_) {
    key_ = key;
    entries_.clear();
  }
  // The list's length is not part of the key: a list that grew at the same address gains blank
  // entries and keeps the others.
  entries_.resize(placements.size());
  return entries_;
}

// Without a scene cache the entries live in `fresh`, so the caller must keep it alive as long as
// it uses the span.
std::span<PlacedStructure> begin_structure_pass(const StructureScene& scene, StructureCache& fresh) {
  return (scene.cache != nullptr ? *scene.cache : fresh).begin_pass(scene);
}

PresentResult draw_airfield_structures(const StructureScene& scene, const PassTarget& target) {
  if (scene.world == nullptr || scene.assets == nullptr || scene.runtime == nullptr) return {};
  StructureCache fresh;
  const std::span<PlacedStructure> entries = begin_structure_pass(scene, fresh);
  const std::span<const WorldObjectPlacement> placements = scene.assets->world_objects;
  std::vector<const WorldObjectPlacement*> visible;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    // Besides testing visibility, this brings the entry in line with the placement's position,
    // which placed_structure below relies on.
    if (kept_placement_visible(entries[i], scene, placements[i])) visible.push_back(&placements[i]);
  }
  RenderStats& stats = target.renderer.stats();
  add_count(stats, &RenderStats::world_instances_considered, visible.size());

  const Vec3& e = scene.view.eye;
  std::vector<KeyedPlacement> keyed;
  keyed.reserve(visible.size());
  for (const auto* p : visible) {
    // The sort key uses the placement's own z without the ground height, in doubles because
    // squared millimetres outgrow a float's precision.
    const double dsq = sq(static_cast<double>(p->position.x) - e[0]) + sq(static_cast<double>(p->position.y) - e[1]) +
                       sq(static_cast<double>(p->z) - e[2]);
    keyed.emplace_back(dsq, p);
  }
  sort_keyed_far_first(keyed);

  std::vector<ScreenTriangle> items;
  std::vector<StructureCommand> commands;
  std::vector<WorldSegment> segments;
  auto& runs = target.renderer.kept<TriangleRuns<StructureRun>>();
  runs.clear();
  for (const auto& [dsq, placement] : keyed) {
    const WorldObjectPlacement& p = *placement;
    PlacedStructure& kept =
        placed_structure(entries[static_cast<std::size_t>(placement - placements.data())], scene, p);
    const Vec3& anchor = kept.anchor;
    const float depth = to_camera_space(scene.view, anchor)[2];
    const std::uint8_t u = structure_slot_state(*scene.runtime, p);
    const bool building = is_airfield_building(p);
    const auto bar = [&](float size) { return kept.bar ? bar_between(scene.view, *kept.bar, size) : std::nullopt; };
    bool mesh = false;
    if (depth > kNearDepth) {
      // The depth was checked just above, so the size is present here; the fallback of 0 would
      // mean hidden.
      const float size = structure_projected_size(scene, p, depth).value_or(0.0f);
      const std::uint8_t c = structure_lod_class(p, size);
      // Handled ahead of the levels of detail, so a disabled structure never becomes a mesh or a
      // point, however near it is.
      if (u == 2) {
        // A disabled slot shows only its outline bar.
        if (c == 0) {
          step_count(stats, &RenderStats::world_instances_culled);
        } else {
          step_count(stats, &RenderStats::world_instances_impostor);
          if (auto b = bar(size)) {
            b->kind = 3;
            commands.push_back(*b);
          }
        }
      } else if (c == 0) {
        step_count(stats, &RenderStats::world_instances_culled);
      } else if (c == 1) {
        step_count(stats, &RenderStats::world_instances_point);
        const Vec3 v = to_camera_space(scene.view, anchor);
        StructureCommand point;
        point.kind = 4;
        point.x0 = round_screen(v[0] * scene.view.focal_x / v[2] + scene.view.centre_x());
        point.y0 = round_screen(scene.view.centre_y() - v[1] * scene.view.focal_y / v[2]);
        point.z0 = depth;
        // The first triangle's colour stands for the whole object, then the first edge's, then the
        // fixed fallback. Neither the building grey nor the darkening is applied.
        point.colour = !p.mesh.mesh.triangles.empty() ? p.mesh.mesh.triangles.front().colour.word()
                       : !p.mesh.mesh.edges.empty()   ? p.mesh.mesh.edges.front().colour.word()
                                                      : kStructurePointFallback;
        commands.push_back(point);
      } else if (c == 2) {
        step_count(stats, &RenderStats::world_instances_impostor);
        if (auto b = bar(size)) {
          // The disabled state was dealt with above, so the kind is 0 or 1 here.
          b->kind = u;
          b->value = structure_slot_current(*scene.runtime, p);
          commands.push_back(*b);
        }
      } else {
        mesh = true;
      }
    } else if (u != 2 && building) {
      mesh = true;  // a building around the eye may still reach in front of it
    } else {
      step_count(stats, &RenderStats::world_instances_culled);
    }
    if (!mesh) continue;
    // Just meshes take the sphere test, which saves placing and clipping their triangles. The cull
    // counts here and the mesh counter is stepped after it, so no instance is counted as both.
    if (sphere_culled_at(scene.view, p, anchor).culled) {
      step_count(stats, &RenderStats::world_instances_culled);
      continue;
    }
    step_count(stats, &RenderStats::world_instances_mesh);
    place_mesh(kept, p);
    // The triangle count gives the run its range of work; clipping later calls back with an index
    // t into that range.
    runs.add({&kept, &p, building, u, structure_slot_current(*scene.runtime, p)}, kept.triangles.size());
  }
  // Summing first lets the segments be copied with a single allocation. The runs were added far
  // first, and the segments follow that order.
  std::size_t segment_count = 0;
  for (const StructureRun& run : runs.runs()) segment_count += run.kept->segments.size();
  segments.reserve(segment_count);
  for (const StructureRun& run : runs.runs()) {
    segments.insert(segments.end(), run.kept->segments.begin(), run.kept->segments.end());
  }
  runs.clip(target.pool, items, stats,
            [&](RenderStats& counts, std::vector<ScreenTriangle>& out, std::uint64_t sequence, const StructureRun& run,
                std::size_t t) {
              // The colour is worked out per triangle at clipping time and not kept in the entry,
              // because the slot's state can change while the placed geometry stays the same.
              const std::uint32_t colour = structure_triangle_colour(
                  run.placement->mesh.mesh.triangles[t].colour.word(), run.building, run.slot_state, run.current);
              draw_clipped_triangle(counts, out, scene.view, scene.view, run.kept->triangles[t], colour, sequence,
                                    !run.building, false);
            });

  // Triangles go first, then points and bars, then segments. Empty lists skip their pass, and the
  // first failure ends the drawing and is returned.
  if (!items.empty()) {
    if (auto r = draw_sorted_triangle_items(scene.view, std::move(items), target); !r) return r;
  }
  if (!commands.empty()) {
    if (auto r = with_depth_scratch_structure_pass(scene.view.viewport(), std::move(commands), target); !r) return r;
  }
  if (!segments.empty()) return with_depth_scratch_segment_pass(scene.view, std::move(segments), target);
  return {};
}

StructureScene frame_structure_scene(const ViewFrameContext& frame) {
  // Filled by position, so the order must match StructureScene's fields. A frame without a scene
  // gives a null runtime, and draw_airfield_structures then draws nothing.
  return {frame.world,  frame.settings->terrain.visual_height_scale,           frame.projection,
          frame.assets, frame.scene != nullptr ? frame.scene->world : nullptr, frame.structures};
}

PresentResult airfield_structures_phase(ViewFrameContext& frame) {
  return draw_airfield_structures(frame_structure_scene(frame), frame.pass_target());
}

}  // namespace tavu::view3d
