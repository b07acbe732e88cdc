/*
 * Maps preset names to presets and works out window sizes for them. Applying a preset first gives
 * the window a plain 4:3 size, then measures its pixel density and tries a size that is a whole
 * multiple of 640x480 device pixels. The renderer's logical size is set last, and it alone changes
 * in fullscreen.
 */
#include "client/shell/render_target.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "client/shell/game_window.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::shell {

std::optional<RenderTargetPreset> parse_render_target(std::string_view text) {
  const auto trimmed = support::trim_unicode_white_space(text);
  for (std::size_t i = 0; i < ui2d::kScreenPresetCount; ++i) {
    const ui2d::ScreenPreset& row = ui2d::kScreenPresets[i];
    if (support::equals_ascii_case_insensitive(trimmed, row.name) ||
        support::equals_ascii_case_insensitive(trimmed, row.alias)) {
      // The table index becomes the enum value, so both must keep the same order; the header's
      // static_assert compares only their count.
      return static_cast<RenderTargetPreset>(i);
    }
  }
  return std::nullopt;
}

std::string render_target_presets() {
  std::string out;
  for (const ui2d::ScreenPreset& row : ui2d::kScreenPresets) out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

namespace {
constexpr WindowSize kDefaultWindow{1280, 960};
}

WindowSize windowed_fit_size(std::optional<DisplayBounds> bounds) {
  if (!bounds) return kDefaultWindow;
  // Bounded by 1280x960, so the products below stay small.
  const std::uint64_t w = std::min<std::uint64_t>(bounds->width, 1280);
  const std::uint64_t h = std::min<std::uint64_t>(bounds->height, 960);
  // Bounds of 1920x1080 clamp to 1280x960, and 3 * 1280 / 4 = 960 fits. For 1366x700 the width
  // would need 960 rows, so the height decides: 4 * 700 / 3 gives 933x700.
  if (3 * w / 4 <= h) return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(3 * w / 4)};
  return {static_cast<std::uint32_t>(4 * h / 3), static_cast<std::uint32_t>(h)};
}

WindowSize display_sized_window(std::optional<DisplayBounds> bounds, std::uint32_t pixel_density) {
  if (!bounds) return kDefaultWindow;
  using u128 = unsigned __int128;
  const u128 d = std::max<std::uint32_t>(pixel_density, 1);
  // The largest multiple that fits in device pixels. For 1440x900 at density 2 it is min(1800 /
  // 480, 2880 / 640) = 3, giving a window of 960x720 screen coordinates.
  const u128 k = std::min(u128{bounds->height} * d / 480, u128{bounds->width} * d / 640);
  // 640n and 480n are both divisible by d exactly when n is a multiple of
  // d / gcd(d, 160), so the largest such n up to k is found directly.
  const u128 step = d / std::gcd<std::uint64_t, std::uint64_t>(static_cast<std::uint64_t>(d), 160);
  // At density 3 the step is 3, so k = 5 drops to n = 3 and the window is exactly 640x480.
  u128 n = k < 2 ? 1 : k / step * step;
  // A step larger than k rounds n down to 0. The minimum of one multiple can exceed small bounds,
  // which is why apply_integer_window_scale compares the result with them.
  if (n < 2) n = 1;
  // 640n / d <= bounds width and 480n / d <= bounds height, so both fit.
  return {static_cast<std::uint32_t>(640 * n / d), static_cast<std::uint32_t>(480 * n / d)};
}

std::expected<WindowSize, std::string> apply_integer_window_scale(GameWindow& window,
                                                                  std::optional<DisplayBounds> bounds,
                                                                  WindowSize fallback) {
  const auto current = window.size();
  int drawable_w = 0;
  int drawable_h = 0;
  window.sdl().get_drawable_size(window.window(), &drawable_w, &drawable_h);
  if (current.width == 0 || drawable_w <= 0) return fallback;
  const auto dw = static_cast<std::uint32_t>(drawable_w);
  // 2560 drawable pixels across a width of 1280 give density 2; 1920 would give 1.5 and end in the
  // fallback.
  if (dw < current.width || dw % current.width != 0) return fallback;
  const auto size = display_sized_window(bounds, dw / current.width);
  if (bounds && (size.width > bounds->width || size.height > bounds->height)) return fallback;
  if (size != current) {
    TAVU_TRY(window.set_size(size));
    window.centre();
  }
  return size;
}

std::expected<WindowSize, std::string> apply_render_target(GameWindow& window, RenderTargetPreset preset,
                                                           std::optional<DisplayBounds> bounds) {
  const auto fit = windowed_fit_size(bounds);
  auto size = fit;
  if (!window.is_fullscreen()) {
    // Set before the scaling step, so that when the step returns `fit` as its fallback, that is
    // the size the window was just given.
    TAVU_TRY(window.set_size(fit));
    window.centre();
    auto scaled = apply_integer_window_scale(window, bounds, fit);
    if (!scaled) return scaled;
    size = *scaled;
  }
  TAVU_TRY(window.set_logical_size(preset));
  return size;
}

}  // namespace tavu::shell
