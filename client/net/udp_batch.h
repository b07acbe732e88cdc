#pragma once
// The network thread's batched datagram I/O: the platform's, under the names
// the endpoint uses.
#include "client/platform/udp_batch.h"

namespace tavu::net::detail {

using platform::GsoRun;
using platform::plan_gso_runs;
using platform::ReceivedDatagram;
using platform::SendOutcome;
using platform::UdpBatchSocket;

}  // namespace tavu::net::detail
