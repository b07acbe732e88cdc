#pragma once
// The system's message for a Windows error code, in the form the Linux build
// gives an errno value: the text, then " (os error N)".
#include <cstdint>
#include <string>

namespace tavu::platform {

std::string win32_error_text(std::uint32_t code);

}  // namespace tavu::platform
