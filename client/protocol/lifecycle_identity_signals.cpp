/*
 * Defines the readers its header declares, for single lifecycle and identity signals and for
 * vectors of them.
 */
#include "client/protocol/lifecycle_identity_signals.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(LifecycleSignal, lifecycle_signal)
TAVU_DEFINE_READERS(std::vector<LifecycleSignal>, lifecycle_signal_list)
TAVU_DEFINE_READERS(IdentitySignal, identity_signal)
TAVU_DEFINE_READERS(std::vector<IdentitySignal>, identity_signal_list)

}  // namespace tavu::protocol
