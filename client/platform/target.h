#pragma once
// The operating system this build is for, as logs and device labels name it.
#include <string_view>

namespace tavu::platform {

#ifdef _WIN32
inline constexpr std::string_view kTargetOs = "windows";
#else
inline constexpr std::string_view kTargetOs = "linux";
#endif

// How the account service lists this client among a player's devices.
#ifdef _WIN32
inline constexpr std::string_view kDeviceLabel = "TAVU windows";
#else
inline constexpr std::string_view kDeviceLabel = "TAVU linux";
#endif

}  // namespace tavu::platform
