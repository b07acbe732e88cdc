#pragma once
// The layout a test draws at when it picks no preset: the first one. A test
// file brings it in with `using testing_screen::screen;` and declares its own
// `screen` wherever it picks another.

#include <cstdint>

#include "client/ui2d/screen.h"

namespace tavu::testing_screen {

inline constexpr ui2d::Screen screen{};

// The layout whose screen is `width` x `height`; the first one for any other size.
inline ui2d::Screen screen_of_size(std::uint32_t width, std::uint32_t height) {
  for (std::uint8_t p = 0; p < ui2d::kScreenPresetCount; ++p) {
    const ui2d::Screen candidate(p);
    if (static_cast<std::int32_t>(width) == candidate.width() &&
        static_cast<std::int32_t>(height) == candidate.height())
      return candidate;
  }
  return {};
}

}  // namespace tavu::testing_screen
