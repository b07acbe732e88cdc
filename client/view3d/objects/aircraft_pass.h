#pragma once
// The aircraft pass: every aircraft of the frame's list at near detail (the
// own aircraft and the four nearest others within 200 m), mid detail (below
// 500 m), as a dark point (below 1000 m) or not at all; an aircraft without
// meshes as the built-in seven-point outline. Everything is collected first
// and drawn in one aircraft draw list, which fills the silhouette mask.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "client/assets/scaled_mesh.h"
#include "client/protocol/aircraft_snapshot.h"
#include "client/view3d/scene/frame_aircraft.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/scene/view_frame_context.h"

namespace tavu::client_assets {
struct ClientAssetSet;
struct AircraftAssetSet;
}  // namespace tavu::client_assets

namespace tavu::view3d {

inline constexpr float kNearDetailDistanceSq = 4.0e10f;  // 200 m
inline constexpr float kMidDetailDistanceSq = 2.5e11f;   // 500 m
inline constexpr float kPointMarkDistanceSq = 1.0e12f;   // 1000 m
inline constexpr std::size_t kNearDetailLimit = 4;
inline constexpr std::uint32_t kDistantAircraftColour = 0xff201c18u;

// The outline of an aircraft without meshes, model mm (x forward, y right, z up).
using OutlinePoints = std::array<Vec3, 7>;
inline constexpr OutlinePoints kBuiltinOutline{{{14000, 0, 0},
                                                {-2000, 10000, 0},
                                                {-2000, -10000, 0},
                                                {-11000, 0, 0},
                                                {-8000, 0, 5000},
                                                {-5000, 4000, 0},
                                                {-5000, -4000, 0}}};
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 8> kBuiltinOutlineEdges{
    {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {5, 6}, {1, 5}, {2, 6}}};

enum class AircraftDetail : std::uint8_t { Near, Mid, Point, Hidden };

// Squared distance from the view's eye, f32.
float eye_distance_sq(const ViewProjection& view, const Vec3& p);

// List positions and d^2 of the aircraft other than the local one within
// 200 m, nearest first (ties by position), at most four.
std::vector<std::pair<std::size_t, float>> collect_near_aircraft(std::span<const FrameAircraftEntry> list,
                                                                 std::optional<std::string_view> local_aircraft_id,
                                                                 const ViewProjection& view);

// The detail of every list entry, in list order.
std::vector<AircraftDetail> choose_aircraft_details(std::span<const FrameAircraftEntry> list,
                                                    std::optional<std::string_view> local_aircraft_id,
                                                    CameraKind camera, const ViewProjection& view);

// The mesh of a detail: the preferred one when it has triangles or line
// segments, else the other; none when neither has.
const client_assets::ScaledMesh* aircraft_detail_mesh(const client_assets::AircraftAssetSet* set,
                                                      AircraftDetail detail);

// Each point p to position + forward p.x + right p.y + up p.z (not scaled).
OutlinePoints place_builtin_wireframe(const OutlinePoints& points, const AircraftFrame& frame);
void append_wireframe_edges(std::vector<WorldSegment>& segments,
                            std::span<const std::pair<std::size_t, std::size_t>> edges, const OutlinePoints& points,
                            std::uint32_t colour);

// Nothing drawn and success when all four lists are empty.
PresentResult sort_and_draw_aircraft_list(const ViewProjection& view, std::vector<ScreenTriangle> items,
                                          std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                                          std::span<const PointMark> points, const PassTarget& target);

struct AircraftPassInput {
  const client_assets::ClientAssetSet* assets = nullptr;  // none: every aircraft as its outline
  ViewProjection view;
  std::span<const FrameAircraftEntry> list;  // far first
  std::optional<std::string_view> local_aircraft_id;
  CameraKind camera = CameraKind::Chase;
  bool wireframe_only = false;
  MeshShade shade;
  bool wireframe_overlay = false;  // the wireframe over the shaded mesh too
};
PresentResult draw_aircraft(const AircraftPassInput& in, const PassTarget& target);
// The frame's aircraft phase (every mesh as a wireframe with the POV debug switch).
PresentResult aircraft_phase(ViewFrameContext& frame);

}  // namespace tavu::view3d
