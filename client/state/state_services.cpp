#include "client/state/state_services.h"

#include "support/log.h"

namespace tavu::state {

StateServices::StateServices()
    : env(support::process_env()), event_sink([](std::string_view line) { support::write_event_line(line); }) {}

void write_state_event_line(const StateServices& services, std::string_view line) {
  if (services.event_sink) services.event_sink(line);
}

}  // namespace tavu::state
