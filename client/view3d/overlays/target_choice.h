#pragma once
// Which aircraft the guns are aimed at: every live aircraft other than the
// local one is tested for range and angle off the aim axis, the bullet
// intercept is solved (500 m/s rounds, at most 2 s), the lead point is
// projected and the candidate scored. `choose_target` keeps or replaces the
// current target from that list.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/scene/view_scene.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::protocol {
struct AircraftSnapshot;
}

namespace tavu::view3d {

struct TargetChoiceContext {
  Vec3 range_origin{};
  std::optional<std::string> current_target_id;
  float range_limits[2] = {0, 0};  // [other aircraft, current target], mm
  Vec3 aim_axis{};                 // unit
  Vec3 shooter_velocity{};         // mm/s
  ViewProjection view;
  std::optional<std::string> local_aircraft_id;
};

inline constexpr std::int32_t kNoScreenDistance = 2147483647;

struct TargetCandidate {
  std::string aircraft_id;
  bool scored = false;
  std::int32_t angle_score = 0;      // round((1 - cos) x 1e6)
  std::int32_t screen_distance = 0;  // squared pixels from the aim point, saturating
  float time_or_range = 0;           // intercept s when unscored, else range mm
  Vec3 lead_point{};
  float range = 0;
  bool operator==(const TargetCandidate&) const = default;
};

struct AngleOnlyScore {
  std::int32_t angle_score = 0;
  std::int32_t screen_distance = kNoScreenDistance;
  float range = 0;
};
AngleOnlyScore angle_only_score(const Vec3& relative, float range, const Vec3& aim_axis);

std::optional<TargetCandidate> evaluate_target_candidate(const TargetChoiceContext& context,
                                                         const protocol::AircraftSnapshot& aircraft);
// Of the scene's aircraft as the server last sent them: spawned, neither
// fatal nor crashed, not the local aircraft; in key order.
std::vector<TargetCandidate> collect_target_candidates(const TargetChoiceContext& context,
                                                       std::span<const scene::SceneAircraft> aircraft);

// The challenger is the scored candidate other than the current target with
// the smallest angle score, then time or range, then screen distance, then
// list order. A current target still in the list stays when it is within
// 55 m or has no challenger, else yields only to a challenger more than 4000
// better. Returns an index into `candidates`, or nothing.
std::optional<std::size_t> choose_target(const std::vector<TargetCandidate>& candidates,
                                         const std::optional<std::string>& current_target_id);

}  // namespace tavu::view3d
