/*
 * Defines the reader its header declares for a chat line.
 */
#include "client/protocol/server_chat.h"

#include "support/json/read.h"

namespace tavu::protocol {

TAVU_DEFINE_READERS(ServerChatMessage, server_chat_message)

}  // namespace tavu::protocol
