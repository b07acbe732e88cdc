/*
 * Instantiates the JSON readers for the two credit records their header describes.
 */
#include "client/protocol/credit_events.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(KillConfirmedEvent, kill_confirmed_event)
TAVU_DEFINE_READERS(AssistCreditedEvent, assist_credited_event)

}  // namespace tavu::protocol
