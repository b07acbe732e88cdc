/*
 * Gives lanes their wire names and builds the record that opens an uplink stream.
 */
#include "client/protocol/lane_header.h"

#include "support/json/write.h"

namespace tavu::protocol {

std::string_view uplink_lane_name(UplinkLane lane) {
  return lane == UplinkLane::ReliableUplink ? "reliable_uplink" : "input_uplink";
}

std::string_view downlink_lane_name(DownlinkLane lane) {
  // Keep these spellings equal to those in DownlinkLane's json_descriptor, which reading goes by.
  return lane == DownlinkLane::ReliableDownlink ? "reliable_downlink" : "update_downlink";
}

json::ordered_json write_client_lane_bootstrap(const ClientLaneBootstrap& bootstrap) {
  json::ordered_json doc = json::ordered_json::object();
  doc["lane"] = uplink_lane_name(bootstrap.lane);
  return doc;
}

}  // namespace tavu::protocol
