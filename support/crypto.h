#pragma once
// SHA-256 and lower-case hex, on GnuTLS: one crypto stack for the whole program.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavu::support {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Lower-case hex, two digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace tavu::support
