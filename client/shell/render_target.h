#pragma once
// Render target presets (the logical resolution of every frame; their sizes
// and names are the 2D screen presets) and the window size rules.

#include <array>
#include <expected>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/ui2d/screen.h"

namespace tavu::shell {

enum class RenderTargetPreset : std::uint8_t {
  R640x480 = 0,
  R1024x768 = 1,
  R1280x960 = 2,
  R1920x1440 = 3,
};

static_assert(static_cast<std::size_t>(RenderTargetPreset::R1920x1440) + 1 == ui2d::kScreenPresetCount);

// The preset of a stored or received index; past the table it reads as 640x480.
constexpr RenderTargetPreset render_target_preset(std::uint8_t index) {
  return static_cast<RenderTargetPreset>(ui2d::screen_preset_index(index));
}
// The 2D layout of a preset.
constexpr ui2d::Screen screen_of(RenderTargetPreset preset) { return ui2d::Screen(static_cast<std::uint8_t>(preset)); }
constexpr std::string_view render_target_name(RenderTargetPreset preset) { return screen_of(preset).row().name; }
constexpr std::int32_t render_target_width(RenderTargetPreset preset) { return screen_of(preset).width(); }
constexpr std::int32_t render_target_height(RenderTargetPreset preset) { return screen_of(preset).height(); }

// A preset name or alias, trimmed of Unicode white space, compared without
// regard to ASCII letter case; nothing for any other text.
std::optional<RenderTargetPreset> parse_render_target(std::string_view text);

// "640x480, 1024x768, 1280x960, 1920x1440".
std::string render_target_presets();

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

class GameWindow;

// Resizes and centres the window to the whole-multiple size at its whole
// pixel density; leaves it alone and returns `fallback` when the density is
// not whole or the size does not fit the bounds. Errors are "SDL error: {}".
std::expected<WindowSize, std::string> apply_integer_window_scale(GameWindow& window,
                                                                  std::optional<DisplayBounds> bounds,
                                                                  WindowSize fallback);

// Applies a preset to the open window: outside fullscreen the window goes to
// the 4:3 fit and then the whole-multiple size; in every mode the renderer's
// logical size becomes the preset's. Returns the window size (the 4:3 fit in
// fullscreen, where the window is not resized).
std::expected<WindowSize, std::string> apply_render_target(GameWindow& window, RenderTargetPreset preset,
                                                           std::optional<DisplayBounds> bounds);

}  // namespace tavu::shell
