#pragma once
// The locally predicted weapon visuals, drawn last in the 3D view with depth
// tests: bomb scorch decals, tracers (bright head, faint streak), muzzle
// sparks, impact sparks, falling bombs (mesh or glyph) and bomb explosions.
// While the forward cockpit overlay is shown it also lists the muzzle
// flashes of the local aircraft's newest rounds.

#include <array>
#include <cstdint>
#include <vector>

#include "client/scene/view_scene.h"
#include "client/view3d/cockpit/forward_overlay.h"
#include "client/view3d/mesh/mesh_instances.h"
#include "client/view3d/scene/view_frame_context.h"
#include "client/view3d/cockpit/muzzle_flash_mark.h"
#include "client/view3d/raster/primitives.h"

namespace tavu::client_assets {
struct ClientAssetSet;
}

namespace tavu::view3d {

inline constexpr std::uint32_t kDecalInner = 0x1c232au;
inline constexpr std::uint32_t kDecalRing = 0x344e69u;
inline constexpr std::uint32_t kExplosionCore = 0xff76e2ffu;
inline constexpr std::uint32_t kExplosionRays = 0xff54acf4u;
inline constexpr std::uint32_t kBombGlyph = 0xff4c4844u;
inline constexpr std::uint32_t kMuzzleSplat = 0xfff5feffu;
inline constexpr std::uint32_t kTracerStreak = 0x1ae4faffu;
inline constexpr std::uint32_t kTracerHead = 0xe4faffu;
inline constexpr std::uint32_t kImpactGround = 0xff7d9ec3u;
inline constexpr std::uint32_t kImpactAircraft = 0xff55ffffu;

// Render-target width of a preset (4 and above count as 0).
std::int32_t preset_width(std::uint8_t preset);
std::int32_t preset_height(std::uint8_t preset);
// A 640-wide reference offset at the preset's width, rounded half away from zero.
std::int32_t scale_reference_pixels(std::int32_t offset, std::uint8_t preset);

// The round's sequence number when it has one, else a hash of its start point.
std::uint64_t visual_hash(const scene::LocalShotVisual& visual);
// The splitmix64 finaliser.
std::uint64_t splitmix64_finish(std::uint64_t h);
// Right gun for sequence numbers 0, 1, 3, 5, ...
bool right_gun_from_sequence(std::uint32_t n);

struct TracerPoints {
  Vec3 a{}, b{}, c{};  // tail start, previous step, head
};
TracerPoints tracer_points(const scene::LocalShotVisual& visual);

struct WeaponVisualsInput {
  const scene::ViewScene* scene = nullptr;                // none: nothing drawn
  const client_assets::ClientAssetSet* assets = nullptr;  // none: bombs as glyphs
  ViewProjection view;
  bool draw_muzzle_splats = true;
  float near_offset = 25.0f;       // the tracer near limit is this + 1000 mm
  float min_tracer_length = 0.0f;  // mm of path never drawn
  std::uint8_t preset = 0;         // render-target preset of the pixel offsets
  ForwardViewOverlay overlay;      // preset 4: no overlay, no muzzle-flash marks
  MeshShade shade;                 // bomb bodies
};

// Everything but bomb meshes, collected for the line-list pass.
struct WeaponDrawLists {
  std::vector<WorldSegment> segments;
  std::vector<ScreenLine> lines;
  std::vector<PointMark> points;
};

// Whether a visual's owner is drawn: no owner, the local aircraft, or an
// aircraft within 1000 m of the eye.
bool weapon_visual_owner_drawn(const scene::ViewScene& scene, const scene::LocalShotVisual& visual, const Vec3& eye);

void collect_bomb_decals(WeaponDrawLists& out, std::span<const scene::BombImpactMarker> markers,
                         const ViewProjection& view, std::uint8_t preset);
// The muzzle-flash mark of a local round, if it makes one.
std::optional<MuzzleFlashMark> muzzle_flash_mark_for(const WeaponVisualsInput& in,
                                                     const scene::LocalShotVisual& visual);

PresentResult draw_local_weapon_visuals(const WeaponVisualsInput& in, std::vector<MuzzleFlashMark>& marks,
                                        const PassTarget& target);
// The frame's weapons phase; muzzle-flash marks go to the frame's list.
PresentResult weapon_visuals_phase(ViewFrameContext& frame);

}  // namespace tavu::view3d
