#pragma once
// How the client trusts the game server's certificate; the type lives in
// support so the bootstrap document can name it.
#include "support/server_trust_mode.h"

namespace tavu::net {

using support::server_trust_mode_name;
using support::ServerTrustMode;

}  // namespace tavu::net
