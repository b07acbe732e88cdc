#pragma once
// Render target presets (the logical resolution of every frame), the
// process-wide UI scale and the window size rules.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::shell {

enum class RenderTargetPreset : std::uint8_t {
  R640x480 = 0,
  R1024x768 = 1,
  R1280x960 = 2,
  R1920x1440 = 3,
};

inline constexpr std::size_t kRenderTargetPresetCount = 4;
inline constexpr std::array<std::int32_t, kRenderTargetPresetCount> kRenderTargetWidths{640, 1024, 1280, 1920};
inline constexpr std::array<std::int32_t, kRenderTargetPresetCount> kRenderTargetHeights{480, 768, 960, 1440};
inline constexpr std::array<std::string_view, kRenderTargetPresetCount> kRenderTargetNames{
    "640x480", "1024x768", "1280x960", "1920x1440"};
inline constexpr std::array<std::string_view, kRenderTargetPresetCount> kRenderTargetAliases{
    "classic-640", "hi-1024", "hi-1280", "hi-1920"};

constexpr std::size_t preset_index(RenderTargetPreset preset) { return static_cast<std::size_t>(preset); }
constexpr std::string_view render_target_name(RenderTargetPreset preset) {
  return kRenderTargetNames[preset_index(preset)];
}
constexpr std::int32_t render_target_width(RenderTargetPreset preset) {
  return kRenderTargetWidths[preset_index(preset)];
}
constexpr std::int32_t render_target_height(RenderTargetPreset preset) {
  return kRenderTargetHeights[preset_index(preset)];
}

// A preset name or alias, trimmed of Unicode white space, compared without
// regard to ASCII letter case; nothing for any other text.
std::optional<RenderTargetPreset> parse_render_target(std::string_view text);

// "640x480, 1024x768, 1280x960, 1920x1440".
std::string render_target_presets();

// The process-wide UI scale: the index of the active preset, read by every
// 2D drawing. Main thread only. A stored byte of 4 or more reads as 0.
std::uint8_t ui_scale();
void set_ui_scale(RenderTargetPreset preset);
void store_ui_scale_byte(std::uint8_t value);

// Usable area of display 0, in screen coordinates.
struct DisplayBounds {
  std::uint32_t width;
  std::uint32_t height;
};

struct WindowSize {
  std::uint32_t width;
  std::uint32_t height;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The 4:3 display fit, at most 1280x960; 1280x960 without bounds.
WindowSize windowed_fit_size(std::optional<DisplayBounds> bounds);

// The largest whole multiple of 640x480 device pixels that fits the bounds
// at `pixel_density` device pixels per screen coordinate (1 or more),
// expressed in screen coordinates; 1280x960 without bounds.
WindowSize display_sized_window(std::optional<DisplayBounds> bounds, std::uint32_t pixel_density);

}  // namespace tavu::shell
