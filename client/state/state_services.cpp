#include "client/state/state_services.h"

#include <optional>
#include <string>

#include "support/log.h"

namespace tavu::state {

StateServices::StateServices()
    : env(support::process_env()), event_sink([](std::string_view line) { support::write_event_line(line); }) {}

StateServices StateServices::quiet() {
  StateServices services;
  services.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  services.event_sink = [](std::string_view) {};
  return services;
}

void write_state_event_line(const StateServices& services, std::string_view line) {
  // Calling an empty std::function throws std::bad_function_call, so a missing sink drops the line
  // instead.
  if (services.event_sink) services.event_sink(line);
}

}  // namespace tavu::state
