#pragma once
// Random bytes from the operating system's generator.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tavu::platform {

// Fills `out` completely; the error is the system's text.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

}  // namespace tavu::platform
