#pragma once
// The private one-aircraft world of the ownship prediction: an aircraft
// record placed in a fresh simulation world as aircraft 1 of player 1, the
// commands of one replayed control input, and the simulated aircraft read
// back as a record. The world has only the flat height-0 ground of a new
// world, so the record is placed at its clearance above the terrain and the
// ground level is added back when reading.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/control_input_state.h"
#include "core/sim_command.h"
#include "core/sim_world.h"

namespace tavu::presentation {

inline constexpr std::uint64_t kOwnshipSimId = 1;

struct PlacedOwnship {
  core::SimWorld world;
  // Taken off the record's height when placing, added back when reading.
  std::int32_t ground_mm = 0;
};

// The terrain height under the record: z minus its clearance, or 0 when the
// clearance is negative or the subtraction leaves the i32 range.
std::int32_t ownship_ground_level(const protocol::AircraftSnapshot& record);

PlacedOwnship place_ownship_in_sim(const protocol::AircraftSnapshot& record, bool tuned_flight);

// Set controls; then ignition toggle, fire and bomb release as the input asks,
// in that order, all for aircraft 1.
std::vector<core::SimCommand> commands_for_input(const protocol::ControlInputState& controls);
// The same, into a list the caller reuses (cleared first).
void fill_commands_for_input(const protocol::ControlInputState& controls, std::vector<core::SimCommand>& out);

// Aircraft 1 as a record, with the identity fields taken from the placed
// record; nothing when the world holds no aircraft 1.
std::optional<protocol::AircraftSnapshot> read_back_ownship(const core::SimWorld& world,
                                                            const protocol::AircraftSnapshot& identity,
                                                            std::int32_t ground_mm);

}  // namespace tavu::presentation
