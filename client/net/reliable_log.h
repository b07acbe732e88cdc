#pragma once
// One event line per reliable downlink message, written by the main loop
// before the message is applied.
#include <string>

#include "client/protocol/server_messages.h"

namespace tavu::net {

// The line without its line break.
std::string format_reliable_downlink(const protocol::ServerReliableMessage& message);
// Writes that line to standard error.
void log_reliable_downlink(const protocol::ServerReliableMessage& message);

}  // namespace tavu::net
