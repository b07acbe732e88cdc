// The records that open each of the four one-way streams and name its lane.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/json/descriptor.h"
#include "support/json/write_fwd.h"

namespace tavu::protocol {

// Streams the client opens.
enum class UplinkLane : std::uint8_t { ReliableUplink, InputUplink };
// Streams the server opens.
enum class DownlinkLane : std::uint8_t { ReliableDownlink, UpdateDownlink };

std::string_view uplink_lane_name(UplinkLane lane);
std::string_view downlink_lane_name(DownlinkLane lane);

// First frame of an uplink stream; only written.
struct ClientLaneBootstrap {
  UplinkLane lane = UplinkLane::ReliableUplink;
};

// First frame of a downlink stream; only read.
struct ServerLaneBootstrap {
  DownlinkLane lane = DownlinkLane::ReliableDownlink;
  friend bool operator==(const ServerLaneBootstrap&, const ServerLaneBootstrap&) = default;
};

constexpr auto json_descriptor(json::For<DownlinkLane>) {
  return json::unit_enum<DownlinkLane>(
      {{"reliable_downlink", DownlinkLane::ReliableDownlink}, {"update_downlink", DownlinkLane::UpdateDownlink}});
}

constexpr auto json_descriptor(json::For<ServerLaneBootstrap>) {
  using R = ServerLaneBootstrap;
  return json::record<R>("ServerLaneBootstrap", json::required("lane", &R::lane));
}

// {"lane":"reliable_uplink"} or {"lane":"input_uplink"}.
json::ordered_json write_client_lane_bootstrap(const ClientLaneBootstrap& bootstrap);

}  // namespace tavu::protocol
