#pragma once
// How well the tracks cover the delayed presentation when an update has been
// applied: per candidate delay, per tier of update rate, and the time since
// each remote aircraft's newest sample.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/presentation/presentation_types.h"
#include "client/protocol/state_values.h"

namespace tavu::presentation {

// The candidate delays every timing record reports, in milliseconds.
inline constexpr std::uint32_t kTimingCandidateDelaysMs[] = {67, 83, 100};
inline constexpr double kMsPerTick = 16.666666666666668;

// The angle between two vectors in milli-degrees; 0 when either is (near)
// zero length.
std::int32_t vector_angle_mdeg(const protocol::FixedVec3& a, const protocol::FixedVec3& b);

// Value at index min(n - 1, ceil(p x (n - 1))) of the sorted values; 0 for none.
double percentile_of_sorted(const std::vector<double>& sorted, double p);
std::pair<double, double> percentiles_p50_p95(std::vector<double> values);

// Coverage of one candidate delay over the remote tracks.
DelayCandidateFigures delay_candidate_figures(std::uint32_t delay_ms, std::uint32_t tick,
                                              std::optional<std::string_view> local_aircraft_id,
                                              const PresentationStore& store);

}  // namespace tavu::presentation
