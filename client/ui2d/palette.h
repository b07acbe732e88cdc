#pragma once
// The 2D palette as colour words 0xAABBGGRR.

#include <cstdint>

namespace tavu::ui2d::palette {

inline constexpr std::uint32_t kLabelGrey = 0xff877d6b;
inline constexpr std::uint32_t kLightText = 0xffdcd4c8;
inline constexpr std::uint32_t kDarkText = 0xff14100a;
inline constexpr std::uint32_t kAmber = 0xff57a6d8;
inline constexpr std::uint32_t kGreen = 0xff7cc08e;
inline constexpr std::uint32_t kRed = 0xff6269ea;
inline constexpr std::uint32_t kSkyBlue = 0xffdfc36f;
inline constexpr std::uint32_t kBoxFill = 0xff2c261a;
inline constexpr std::uint32_t kBoxFrame = 0xff42392a;
inline constexpr std::uint32_t kViewPanelTitle = 0xfff0d8c4;
inline constexpr std::uint32_t kViewPanelHint = 0xffba9274;

// A colour word from its channels.
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}

// The word with its alpha replaced.
constexpr std::uint32_t with_alpha(std::uint32_t word, std::uint8_t a) {
  return (word & 0x00ffffffu) | std::uint32_t{a} << 24;
}

}  // namespace tavu::ui2d::palette
