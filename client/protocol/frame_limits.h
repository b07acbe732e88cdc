// Largest payload the stream readers accept on each kind of frame. The codec
// itself takes any length that fits the 32-bit header; the readers check the
// announced length against these before allocating the body.
#pragma once

#include <cstdint>

#include "client/protocol/lane_header.h"

namespace tavu::protocol {

// The first frame of a downlink stream names its lane: a few dozen bytes.
inline constexpr std::uint32_t kMaxLaneBootstrapPayloadBytes = 1024;
// Reliable messages: replies, chat, leaderboard, notices, replay status.
inline constexpr std::uint32_t kMaxReliablePayloadBytes = 1024 * 1024;
// Update frames carry whole session snapshots.
inline constexpr std::uint32_t kMaxUpdatePayloadBytes = 32 * 1024 * 1024;

// The limit for every frame after the lane record on a downlink stream.
constexpr std::uint32_t downlink_payload_limit(DownlinkLane lane) {
  return lane == DownlinkLane::UpdateDownlink ? kMaxUpdatePayloadBytes : kMaxReliablePayloadBytes;
}

// The four length bytes in front of every payload.
inline constexpr std::uint32_t kFrameHeaderBytes = 4;

}  // namespace tavu::protocol
