#pragma once
// The key help of the help overlay: the keyboard table of a live run and the
// replay table. Both are measured to choose the overlay's text scale.

#include <span>
#include <string_view>

namespace tavu::ui2d {

struct HelpRow {
  std::string_view key;
  std::string_view description;
};

struct HelpSection {
  std::string_view title;
  std::span<const HelpRow> rows;
  int column = 0;  // 0 left, 1 right column of the overlay
};

extern const std::span<const HelpSection> CONTROLS_SECTIONS;
extern const std::span<const HelpSection> REPLAY_CONTROLS_SECTIONS;

}  // namespace tavu::ui2d
