#pragma once
// The drawing phases of a 3D frame as a table of slots, in frame order. An
// empty slot draws nothing; the content passes fill their slots as they
// land. Each phase runs timed under its render phase id, so the counters its
// passes add go to that phase.

#include <chrono>
#include <functional>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/scene/view_frame_context.h"

namespace tavu::view3d {

using ViewPhase = std::function<PresentResult(ViewFrameContext& frame)>;

struct ViewPhases {
  ViewPhase horizon;      // sky and horizon (id 0)
  ViewPhase terrain;      // terrain stage (id 1)
  ViewPhase shadow;       // ground shadows (id 2)
  ViewPhase world;        // airfield structures (id 3)
  ViewPhase ground_grid;  // reference grid without a world (id 8)
  ViewPhase trail;        // aircraft trails (id 4)
  ViewPhase aircraft;     // aircraft; fills the silhouette mask (id 5)
  ViewPhase smoke;        // smoke particles (id 6)
  ViewPhase ring_marker;  // debug axes marker (id 8)
  ViewPhase weapons;      // local weapon visuals and muzzle flashes (id 7)
};

// The program's phases: the 3D content passes that exist.
ViewPhases default_view_phases();

using FrameClock = std::function<MonoInstant()>;

// Sets the phase id for the run (restoring the previous one), times it into
// the phase's duration and returns its result; an empty slot succeeds.
PresentResult run_timed_phase(RenderPhase id, const ViewPhase& phase, ViewFrameContext& frame, const FrameClock& clock);

}  // namespace tavu::view3d
