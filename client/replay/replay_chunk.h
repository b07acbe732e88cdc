// Replay chunk documents and their frames. Frames reuse the update lane's
// records: a keyframe is a session snapshot, a delta a replicated update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/protocol/authoritative_event.h"
#include "client/protocol/session_snapshot.h"
#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"
#include "support/json/value.h"

namespace tavu::replay {

namespace json = tavu::json;

// The events of an events frame, read element by element with the protocol's
// own event reader (the first failing element ends the read).
struct ReplayEventList : std::vector<protocol::AuthoritativeEvent> {
  using vector::vector;
};
json::Result<ReplayEventList> read_replay_event_list_json(json::Reader& r);
json::Result<ReplayEventList> read_replay_event_list_content(const json::Value& v);
constexpr auto json_descriptor(json::For<ReplayEventList>) {
  return json::custom<ReplayEventList>(&read_replay_event_list_json, &read_replay_event_list_content);
}

struct ReplayEventFrame {
  std::string session_id;
  std::uint32_t tick = 0;
  ReplayEventList events;
  bool operator==(const ReplayEventFrame&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayEventFrame>) {
  using R = ReplayEventFrame;
  return json::record<R>("ReplayEventFrame", json::required("session_id", &R::session_id),
                         json::required("tick", &R::tick), json::required("events", &R::events));
}

json::Result<ReplayEventFrame> read_replay_event_frame(json::Reader& r);
json::Result<ReplayEventFrame> read_replay_event_frame(const json::Value& v);

// The frame payloads, each read by the protocol's named readers so those
// records are compiled once, in the protocol area.
struct ReplayKeyframe {
  protocol::SessionSnapshot snapshot;
  bool operator==(const ReplayKeyframe&) const = default;
};
json::Result<ReplayKeyframe> read_replay_keyframe_json(json::Reader& r);
json::Result<ReplayKeyframe> read_replay_keyframe_content(const json::Value& v);
constexpr auto json_descriptor(json::For<ReplayKeyframe>) {
  return json::custom<ReplayKeyframe>(&read_replay_keyframe_json, &read_replay_keyframe_content);
}

struct ReplayDelta {
  protocol::SessionReplicatedUpdate update;
  bool operator==(const ReplayDelta&) const = default;
};
json::Result<ReplayDelta> read_replay_delta_json(json::Reader& r);
json::Result<ReplayDelta> read_replay_delta_content(const json::Value& v);
constexpr auto json_descriptor(json::For<ReplayDelta>) {
  return json::custom<ReplayDelta>(&read_replay_delta_json, &read_replay_delta_content);
}

enum class ReplayFrameKind : std::uint8_t { Keyframe, Delta, Events };

// One recorded frame: {"type": kind, "payload": record} or [kind, record].
struct ReplayFrame : std::variant<ReplayKeyframe, ReplayDelta, ReplayEventFrame> {
  using variant::variant;
  ReplayFrameKind kind() const { return static_cast<ReplayFrameKind>(index()); }
  bool operator==(const ReplayFrame&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayFrame>) {
  return json::tagged_enum<ReplayFrame>("ReplayFrame", json::variant("keyframe"), json::variant("delta"),
                                        json::variant("events"));
}

json::Result<ReplayFrame> read_replay_frame(json::Reader& r);
json::Result<ReplayFrame> read_replay_frame_content(const json::Value& v);
// The payload record of a kind, from the text or from a held value.
json::Result<ReplayFrame> read_replay_frame_payload(ReplayFrameKind kind, json::Reader& r);
json::Result<ReplayFrame> read_replay_frame_payload(ReplayFrameKind kind, const json::Value& v);

std::uint32_t replay_frame_tick(const ReplayFrame& frame);

struct ReplayChunk {
  std::uint16_t format_version = 0;
  std::string capture_id;
  std::string session_id;
  std::uint32_t chunk_index = 0;
  std::uint32_t start_tick = 0;
  std::uint32_t end_tick = 0;
  std::vector<ReplayFrame> frames;
  bool operator==(const ReplayChunk&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayChunk>) {
  using R = ReplayChunk;
  return json::record<R>("ReplayChunk", json::required("format_version", &R::format_version),
                         json::required("capture_id", &R::capture_id), json::required("session_id", &R::session_id),
                         json::required("chunk_index", &R::chunk_index), json::required("start_tick", &R::start_tick),
                         json::required("end_tick", &R::end_tick), json::required("frames", &R::frames));
}

std::size_t count_keyframe_frames(const ReplayChunk& chunk);

// The whole decompressed chunk; nothing but whitespace may follow.
json::Result<ReplayChunk> read_replay_chunk(std::string_view data);
// The same, with what its decoded values hold bounded by `max_held_bytes`
// as the reader counts it (support/json/reader.h); `held` is set to that
// count. Past the bound the read fails at once with the reader's error.
json::Result<ReplayChunk> read_replay_chunk(std::string_view data, std::uint64_t max_held_bytes, std::uint64_t& held);

}  // namespace tavu::replay
