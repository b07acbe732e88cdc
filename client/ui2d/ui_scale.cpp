/*
 * Both setters store the byte unchecked; the range check happens on each read, in ui_scale.
 */
#include "client/ui2d/ui_scale.h"

namespace tavu::ui2d {

namespace {
std::uint8_t g_ui_scale = 0;
}

std::uint8_t ui_scale() { return g_ui_scale < kUiScalePresetCount ? g_ui_scale : 0; }
void set_ui_scale(std::uint8_t preset) { g_ui_scale = preset; }
void store_ui_scale_byte(std::uint8_t value) { g_ui_scale = value; }

}  // namespace tavu::ui2d
