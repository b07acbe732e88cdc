#pragma once
// Without prediction the ownship's newest authoritative record is carried
// forward in a straight line by the time since the tick it belongs to. The
// sample's time advances in exact tick lengths from the first record of an
// aircraft, whenever the updates happen to arrive.
#include <cstdint>
#include <optional>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::presentation {

// n ticks of 1/60 s as a time span: n x 1,000,000,000 / 60 ns, truncated.
Duration tick_span(std::uint32_t ticks);

// Keeps the sample while the tick and the aircraft stay the same; otherwise
// takes the record, stamped one tick span per tick after the old sample (the
// same aircraft alive as before) or at `now`. No record: no sample.
void refresh_local_presentation_sample(std::optional<LocalPresentationSample>& sample, Duration now, std::uint32_t tick,
                                       const protocol::AircraftSnapshot* record);

// The sample carried forward by the time since its stamp, at most
// `max_extrapolation`, without its orientation basis (the carried attitude
// defines the orientation).
std::optional<protocol::AircraftSnapshot> extrapolate_local_presentation_sample(
    const std::optional<LocalPresentationSample>& sample, Duration now, Duration max_extrapolation);

}  // namespace tavu::presentation
