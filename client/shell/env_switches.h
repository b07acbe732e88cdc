#pragma once
// Small shared readers of configuration text.

#include <string_view>

#include "assets/view_settings.h"
#include "support/env.h"

namespace tavu::shell {

// The terrain height factor lives with the content, where the session state
// and the 3D view read it too.
using assets::terrain_visual_height_scale;

// True when `enabled` and the first word of the chat text is
// "debug_combat_event" in any letter case.
bool is_debug_combat_event_command(bool enabled, std::string_view text);

}  // namespace tavu::shell
