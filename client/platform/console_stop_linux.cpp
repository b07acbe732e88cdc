#include "client/platform/console_stop.h"

namespace tavu::platform {

// SDL's own SIGINT and SIGTERM handlers post the quit event.
ConsoleStop::ConsoleStop(std::function<bool()>) {}
ConsoleStop::~ConsoleStop() = default;

}  // namespace tavu::platform
