#pragma once
// A stop asked from the console (Ctrl+C, Ctrl+Break, closing the console
// window, logging off) ends the run the way SIGINT and SIGTERM do on Linux:
// through the program's own quit path, so the network thread is shut down
// and joined and the files are closed.

#include <functional>

namespace tavu::platform {

// Holds the console handler while it lives. `request_stop` runs on the
// system's handler thread and must only post a request (an SDL quit event);
// it answers false when nothing could take the request yet, and the system's
// default handling (ending the process) goes on. On Linux SDL already turns
// SIGINT and SIGTERM into a quit event, so this does nothing there.
class ConsoleStop {
 public:
  explicit ConsoleStop(std::function<bool()> request_stop);
  ~ConsoleStop();
  ConsoleStop(const ConsoleStop&) = delete;
  ConsoleStop& operator=(const ConsoleStop&) = delete;
};

}  // namespace tavu::platform
