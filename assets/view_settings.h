#pragma once
// Content-side view settings that the session state and the 3D view both
// read; each is read afresh at every call so a change while the program runs
// takes effect.
#include "support/env.h"

namespace tavu::assets {

// The factor on terrain heights: TAVU_TERRAIN_VISUAL_HEIGHT_SCALE when it
// holds a finite number greater than 0, else 1.0.
float terrain_visual_height_scale(const support::EnvLookup& lookup);
float terrain_visual_height_scale();

}  // namespace tavu::assets
