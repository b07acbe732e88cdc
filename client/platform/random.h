#pragma once
// Random bytes from the operating system's generator: getrandom on Linux;
// ProcessPrng on Windows, or BCryptGenRandom with the system-preferred
// generator where ProcessPrng is missing (before Windows 10, and Wine).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tavu::platform {

// Fills `out` completely; the error is the system's text.
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

// The generator fill_random uses on this system: "getrandom", "ProcessPrng"
// or "BCryptGenRandom".
std::string_view random_generator_name();

}  // namespace tavu::platform
