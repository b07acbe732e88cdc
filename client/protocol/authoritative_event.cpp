/*
 * Defines the JSON readers for a single event, a whole event list and the two payload records
 * declared in the matching header.
 */
#include "client/protocol/authoritative_event.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(AuthoritativeEvent, authoritative_event)
TAVU_DEFINE_READERS(std::vector<AuthoritativeEvent>, authoritative_event_list)
TAVU_DEFINE_READERS(ControlInputAppliedEvent, control_input_applied_event)
TAVU_DEFINE_READERS(SessionResetEvent, session_reset_event)

}  // namespace tavu::protocol
