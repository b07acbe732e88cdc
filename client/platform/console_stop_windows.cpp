#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "client/platform/console_stop.h"

namespace tavu::platform {

namespace {

// Closing the console, logging off and shutting down end the process as soon
// as the handler returns, so for those the handler waits (within the
// system's grace of about five seconds) until the program has gone through
// its quit path and dropped its ConsoleStop.
constexpr auto kCloseGrace = std::chrono::milliseconds(4500);

struct State {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::function<bool()> request_stop;
  bool installed = false;
};

State& state() {
  static State s;
  return s;
}

BOOL WINAPI on_console_event(DWORD event) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (!s.installed || !s.request_stop || !s.request_stop()) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: s.done_cv.wait_for(lock, kCloseGrace, [&] { return !s.installed; }); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

ConsoleStop::ConsoleStop(std::function<bool()> request_stop) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.request_stop = std::move(request_stop);
    s.installed = true;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

ConsoleStop::~ConsoleStop() {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.installed = false;
    s.request_stop = nullptr;
  }
  s.done_cv.notify_all();
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

}  // namespace tavu::platform
