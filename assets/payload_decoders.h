// Decoders of the bundle's binary payloads, after their sizes are checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/canonical_world.h"

namespace tavu::assets {

// One signed 32-bit little-endian height per 4 bytes, in buffer order;
// bytes after the last whole chunk are ignored.
std::vector<std::int32_t> decode_height_samples(std::span<const std::uint8_t> bytes);

// One colour (red, green, blue) per 3 bytes, in buffer order; bytes after the
// last whole chunk are ignored.
std::vector<PaletteEntry> parse_palette_bin(std::span<const std::uint8_t> bytes);

// Appends the two lower-case hexadecimal digits of each byte to `out`.
void append_hex_digits(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace tavu::assets
