#pragma once
// Names the calling thread for debuggers and system tools.
#include <string_view>

namespace tavu::platform {

// Best effort: a name the system refuses is ignored. Linux keeps at most 15
// bytes; longer names are cut there.
void set_current_thread_name(std::string_view name);

}  // namespace tavu::platform
