#pragma once
// The two Windows generators behind fill_random, reachable one by one so
// each path is tested on systems that have only one of them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tavu::platform::windows_random {

// ProcessPrng of bcryptprimitives.dll: BOOL WINAPI (PBYTE, SIZE_T), which
// never fails.
using ProcessPrngFn = int (*)(unsigned char*, std::size_t);

// Bytes drawn per call, as the sign-in material takes them.
inline constexpr std::size_t kDrawBytes = 32;

// ProcessPrng when this system has it; nothing otherwise.
ProcessPrngFn resolve_process_prng();

// Fills `out` from `process_prng` in draws of kDrawBytes, or from
// BCryptGenRandom with the system-preferred generator when it is null.
std::expected<void, std::string> fill_random_using(ProcessPrngFn process_prng, std::span<std::uint8_t> out);

}  // namespace tavu::platform::windows_random
