#pragma once
// The default sky gradient of the 3D view, deepest first; entry 25 is also
// the haze colour along the horizon. The built-in palette holds it at
// 224..255, and the view falls back to it where a palette does not.
// Header-only, so the content generator shares it without linking the area.

#include <array>
#include <cstdint>

namespace tavu::assets {

inline constexpr std::array<std::array<std::uint8_t, 3>, 32> kDefaultSkyColours = {{
    {75, 120, 190},  {76, 121, 190},  {78, 122, 191},  {81, 124, 192},  {83, 126, 193},  {86, 128, 194},
    {89, 130, 195},  {92, 133, 196},  {96, 135, 197},  {99, 138, 198},  {103, 141, 200}, {107, 144, 201},
    {111, 147, 202}, {115, 150, 204}, {119, 153, 205}, {123, 156, 207}, {128, 159, 208}, {132, 163, 210},
    {137, 166, 212}, {142, 170, 213}, {146, 173, 215}, {151, 177, 217}, {156, 180, 218}, {161, 184, 220},
    {166, 188, 222}, {171, 192, 224}, {177, 196, 225}, {182, 200, 227}, {187, 204, 229}, {193, 208, 231},
    {198, 212, 233}, {204, 216, 235},
}};

}  // namespace tavu::assets
