#pragma once
// One environment variable as the system holds it, as UTF-8 text. The build
// picks one implementation: os_env_posix.cpp (the bytes as they are) or
// os_env_windows.cpp (the UTF-16 environment, converted; the narrow one
// would be in the ANSI code page and lose every other character).

#include <optional>
#include <string>
#include <string_view>

namespace tavu::support::os {

// Nothing when the variable is absent. On Windows an unpaired surrogate is
// kept in its generalised UTF-8 form, which is not valid UTF-8, so the
// readers that ask for text treat the variable as unset.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace tavu::support::os
