// The full-screen key legend the H key toggles: a title, the help sections
// in two columns with a divider, the controller panel on the live page, and
// a footer. Measured and drawn afresh on every frame it shows.
#pragma once

#include <span>
#include <string_view>

#include "client/ui2d/canvas.h"
#include "client/ui2d/help_tables.h"
#include "client/ui2d/screen.h"

namespace tavu::ui2d {

// Stops at the first drawing failure and returns its text; what was drawn
// stays. Texts are drawn upper-cased.
DrawResult draw_controls_overlay(Canvas2D& canvas, ui2d::Screen screen, std::string_view title,
                                 std::span<const HelpSection> sections, bool controller_picture,
                                 std::string_view footer);

}  // namespace tavu::ui2d
