#include "client/protocol/server_notices.h"

#include <array>

namespace tavu::protocol {

std::string_view session_lifecycle_state_name(SessionLifecycleState state) {
  static constexpr std::array<std::string_view, 5> kNames = {"Created", "Joined", "Left", "Closed", "Resumed"};
  return kNames[static_cast<std::size_t>(state)];
}

}  // namespace tavu::protocol
