#pragma once
// Names the calling thread for debuggers and system tools.
#include <cstddef>
#include <string_view>

namespace tavu::platform {

// The longest name the system keeps, in bytes: Linux keeps 15, Windows has
// no practical limit.
#ifdef _WIN32
inline constexpr std::size_t kThreadNameMaxBytes = 32767;
#else
inline constexpr std::size_t kThreadNameMaxBytes = 15;
#endif

// Best effort: a name the system refuses is ignored, and a name longer than
// kThreadNameMaxBytes is cut there.
void set_current_thread_name(std::string_view name);

}  // namespace tavu::platform
