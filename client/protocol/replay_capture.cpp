/*
 * Supplies the log names of the capture states and defines the status reader.
 */
#include "client/protocol/replay_capture.h"

#include <array>

#include "support/json/read.h"

namespace tavu::protocol {

std::string_view replay_capture_state_name(ReplayCaptureState state) {
  static constexpr std::array<std::string_view, 6> kNames = {"Inactive", "Active",   "Finalizing",
                                                             "Complete", "Degraded", "Failed"};
  // The enum value is the index, so kNames must keep the declaration order of ReplayCaptureState.
  return kNames[static_cast<std::size_t>(state)];
}

TAVU_DEFINE_READERS(ReplayCaptureStatus, replay_capture_status)

}  // namespace tavu::protocol
