#include "client/shell/event_pump.h"

#include <SDL.h>

#include <atomic>

namespace tavu::shell {
namespace {

std::atomic<bool> g_pump_taken{false};

}  // namespace

EventPump::~EventPump() {
  if (!owns_) return;
  // SDL counts subsystem users, so this undoes exactly the acquire's init.
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  g_pump_taken.store(false, std::memory_order_release);
}

std::expected<EventPump, std::string> acquire_event_pump() {
  if (g_pump_taken.exchange(true, std::memory_order_acq_rel)) return std::unexpected(std::string(kEventPumpTakenText));
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    g_pump_taken.store(false, std::memory_order_release);
    return std::unexpected(std::string(SDL_GetError()));
  }
  return EventPump{};
}

}  // namespace tavu::shell
