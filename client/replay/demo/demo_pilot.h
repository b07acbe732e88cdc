// The demo's autopilot: flies one aircraft of the simulation core round a
// closed course of waypoints at a set altitude, with the stick and throttle
// only, as a player would. Integer-only, so a recording is the same on every
// machine.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sim_world.h"

namespace tavu::replay::demo {

struct DemoWaypoint {
  std::int32_t x_mm = 0;
  std::int32_t y_mm = 0;
};

struct DemoCourse {
  std::vector<DemoWaypoint> waypoints;  // flown in order, then from the first again
  std::int32_t altitude_mm = 0;         // above the sea, held throughout
};

class DemoPilot {
 public:
  explicit DemoPilot(DemoCourse course);

  // This tick's controls for `aircraft`; moves on to the next waypoint once
  // the aircraft is within reach of the current one.
  core::SimControls steer(const core::SimAircraft& aircraft);

 private:
  DemoCourse course_;
  std::size_t next_ = 0;
};

}  // namespace tavu::replay::demo
