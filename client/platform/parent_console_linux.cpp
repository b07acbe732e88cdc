/*
 * Does nothing on Linux, so shared code can call it unconditionally.
 */
#include "client/platform/parent_console.h"

namespace tavu::platform {

void attach_parent_console() {}

}  // namespace tavu::platform
