/*
 * Defines the readers for acknowledgements and rejections, including the spawn rejection nested in
 * a refusal, from the header's descriptors.
 */
#include "client/protocol/server_replies.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(ServerAck, server_ack)
TAVU_DEFINE_READERS(SpawnRejection, spawn_rejection)
TAVU_DEFINE_READERS(ServerReject, server_reject)
TAVU_DEFINE_READERS(ServerAuthenticationAck, server_authentication_ack)
TAVU_DEFINE_READERS(ServerAuthenticationReject, server_authentication_reject)

}  // namespace tavu::protocol
