#pragma once
// The process-wide UI scale: the index of the active render-target preset
// (0 to 3 = 640x480, 1024x768, 1280x960, 1920x1440), read by every 2D screen
// to look up its per-preset sizes. The shell sets it. Main thread only.

#include <array>
#include <cstdint>

namespace tavu::ui2d {

inline constexpr std::size_t kUiScalePresetCount = 4;

// The stored byte; 4 or more reads as 0.
std::uint8_t ui_scale();
// Alias under the name the frame code uses for the same byte.
inline std::uint8_t ui_scale_preset() { return ui_scale(); }
void set_ui_scale(std::uint8_t preset);
void store_ui_scale_byte(std::uint8_t value);

// A layout constant: its value at preset 0, 1, 2 and 3.
using PresetValues = std::array<std::int32_t, kUiScalePresetCount>;

// The value of a layout constant at the current preset.
inline std::int32_t at_scale(const PresetValues& values) { return values[ui_scale()]; }

inline constexpr PresetValues kScreenWidth{640, 1024, 1280, 1920};
inline constexpr PresetValues kScreenHeight{480, 768, 960, 1440};
// Small and large text scales.
inline constexpr PresetValues kSmallTextScale{1, 2, 2, 3};
inline constexpr PresetValues kLargeTextScale{2, 3, 4, 6};

inline std::int32_t screen_width() { return at_scale(kScreenWidth); }
inline std::int32_t screen_height() { return at_scale(kScreenHeight); }
inline std::int32_t small_text_scale() { return at_scale(kSmallTextScale); }
inline std::int32_t large_text_scale() { return at_scale(kLargeTextScale); }

}  // namespace tavu::ui2d
