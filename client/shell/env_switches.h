#pragma once
// Small shared readers of configuration text.

#include <string_view>

#include "support/env.h"

namespace tavu::shell {

// The factor on terrain heights: TAVU_TERRAIN_VISUAL_HEIGHT_SCALE when it
// holds a finite number greater than 0, else 1.0. Read afresh at every call
// so a change while the program runs takes effect.
float terrain_visual_height_scale(const support::EnvLookup& lookup);
float terrain_visual_height_scale();

// True when `enabled` and the first word of the chat text is
// "debug_combat_event" in any letter case.
bool is_debug_combat_event_command(bool enabled, std::string_view text);

}  // namespace tavu::shell
