#pragma once
// The layout of a 2D screen: which render-target preset is in force and the
// sizes that follow from it. The presets live in one table; a `Screen` is
// built from a preset index, and an index past the table reads as the first
// preset. Screens are plain values: the shell makes one when the preset
// changes and hands it to every drawing call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavu::ui2d {

struct ScreenPreset {
  std::int32_t width;
  std::int32_t height;
  // Small and large bitmap text scales.
  std::int32_t small_text_scale;
  std::int32_t large_text_scale;
  // The name players and files use, and the alias the command line accepts.
  std::string_view name;
  std::string_view alias;
};

// The render-target presets, smallest first; a preset's index is its number
// in settings, menus and file names.
inline constexpr std::array kScreenPresets{
    ScreenPreset{640, 480, 1, 2, "640x480", "classic-640"},
    ScreenPreset{1024, 768, 2, 3, "1024x768", "hi-1024"},
    ScreenPreset{1280, 960, 2, 4, "1280x960", "hi-1280"},
    ScreenPreset{1920, 1440, 3, 6, "1920x1440", "hi-1920"},
};
inline constexpr std::size_t kScreenPresetCount = kScreenPresets.size();

// A preset index as stored or received: past the table it reads as 0.
constexpr std::uint8_t screen_preset_index(std::uint8_t index) { return index < kScreenPresetCount ? index : 0; }

// A layout constant: its value at each preset.
using PresetValues = std::array<std::int32_t, kScreenPresetCount>;

class Screen {
 public:
  constexpr Screen() = default;
  constexpr explicit Screen(std::uint8_t preset) : preset_(screen_preset_index(preset)) {}

  constexpr std::uint8_t preset() const { return preset_; }
  constexpr const ScreenPreset& row() const { return kScreenPresets[preset_]; }
  constexpr std::int32_t width() const { return row().width; }
  constexpr std::int32_t height() const { return row().height; }
  constexpr std::int32_t small_text_scale() const { return row().small_text_scale; }
  constexpr std::int32_t large_text_scale() const { return row().large_text_scale; }
  // A layout constant's value at this screen's preset.
  constexpr std::int32_t at(const PresetValues& values) const { return values[preset_]; }

  friend constexpr bool operator==(Screen, Screen) = default;

 private:
  std::uint8_t preset_ = 0;
};

}  // namespace tavu::ui2d
