// The replay manifest and its nested records: what a replay bundle declares
// about itself. Read strictly; the loader checks the values afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"
#include "support/json/value.h"

namespace tavu::replay {

namespace json = tavu::json;

// Equality compares member by member, and an empty optional equals only another empty one. A
// world_id that is absent therefore differs from one given as "".
struct ReplayWorldMetadata {
  std::optional<std::string> world_id;
  std::string flight_tuning_mode;
  std::optional<std::string> content_bundle_id;
  std::optional<std::string> content_bundle_hash;
  bool terrain_enabled = false;
  bool operator==(const ReplayWorldMetadata&) const = default;
};

// The parameter has no name and is never used: its type alone picks the overload for this record.
// The function has to stay in the record's own namespace, where a lookup through the record type
// can find it.
constexpr auto json_descriptor(json::For<ReplayWorldMetadata>) {
  using R = ReplayWorldMetadata;
  // flight_tuning_mode is the one required key here. The JSON names are plain strings, so renaming
  // a member does not change the format, but changing a string does.
  return json::record<R>("ReplayWorldMetadata", json::defaulted("world_id", &R::world_id),
                         json::required("flight_tuning_mode", &R::flight_tuning_mode),
                         json::defaulted("content_bundle_id", &R::content_bundle_id),
                         json::defaulted("content_bundle_hash", &R::content_bundle_hash),
                         json::defaulted("terrain_enabled", &R::terrain_enabled));
}

// player_id and callsign are plain strings because the descriptor requires them; the three
// optional members can record that nothing was given. An account_id of 0 is thus a stated value,
// distinct from no account_id.
struct ReplayParticipant {
  std::string player_id;
  std::optional<std::uint64_t> account_id;
  std::string callsign;
  std::optional<std::string> aircraft_id;
  std::optional<std::string> side_id;
  bool operator==(const ReplayParticipant&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayParticipant>) {
  using R = ReplayParticipant;
  // A member added to the struct is not read until it is also listed here.
  return json::record<R>("ReplayParticipant", json::required("player_id", &R::player_id),
                         json::defaulted("account_id", &R::account_id), json::required("callsign", &R::callsign),
                         json::defaulted("aircraft_id", &R::aircraft_id), json::defaulted("side_id", &R::side_id));
}

// Ticks are 32 bits wide, as in the playback clock, while byte_size has 64 bits and so can pass 4
// GiB.
struct ReplayChunkRecord {
  std::string path;
  std::uint32_t start_tick = 0;
  std::uint32_t end_tick = 0;
  std::uint64_t byte_size = 0;
  std::string sha256;
  std::uint32_t frame_count = 0;
  std::uint32_t keyframe_count = 0;
  bool degraded = false;
  bool operator==(const ReplayChunkRecord&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayChunkRecord>) {
  using R = ReplayChunkRecord;
  // The two counts and the flag are defaulted, so a frame_count of 0 may mean that the manifest
  // did not state one. Code that uses the counts should not take 0 as proof of an empty chunk.
  return json::record<R>(
      "ReplayChunkRecord", json::required("path", &R::path), json::required("start_tick", &R::start_tick),
      json::required("end_tick", &R::end_tick), json::required("byte_size", &R::byte_size),
      json::required("sha256", &R::sha256), json::defaulted("frame_count", &R::frame_count),
      json::defaulted("keyframe_count", &R::keyframe_count), json::defaulted("degraded", &R::degraded));
}

// Seeking does not go through these entries: seek_replay_to_tick finds its keyframe by scanning
// the loaded frames. Changing an entry therefore does not change where that scan starts.
struct ReplayKeyframeIndexEntry {
  std::uint32_t tick = 0;
  std::string chunk_path;
  std::uint32_t frame_index = 0;
  std::uint64_t byte_offset = 0;
  bool operator==(const ReplayKeyframeIndexEntry&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayKeyframeIndexEntry>) {
  using R = ReplayKeyframeIndexEntry;
  // byte_offset alone is defaulted, so an offset of 0 can be a stated position or just a missing
  // key.
  return json::record<R>("ReplayKeyframeIndexEntry", json::required("tick", &R::tick),
                         json::required("chunk_path", &R::chunk_path), json::required("frame_index", &R::frame_index),
                         json::defaulted("byte_offset", &R::byte_offset));
}

// The type itself does not hold start_tick at or below end_tick; a marker built in code can have
// them in either order.
struct ReplayGapMarker {
  std::uint32_t start_tick = 0;
  std::uint32_t end_tick = 0;
  std::string reason;
  std::uint64_t dropped_frames = 0;
  bool operator==(const ReplayGapMarker&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayGapMarker>) {
  using R = ReplayGapMarker;
  // The reason is required but dropped_frames is not, so 0 there does not prove that no frames
  // were lost.
  return json::record<R>("ReplayGapMarker", json::required("start_tick", &R::start_tick),
                         json::required("end_tick", &R::end_tick), json::required("reason", &R::reason),
                         json::defaulted("dropped_frames", &R::dropped_frames));
}

// The nested records come first in this header because world is held by value and needs its
// complete type. The member order is also the index order of visit_replay_manifest_field, so a new
// member means a matching change in the descriptor and in that key list.
struct ReplayManifest {
  std::uint16_t format_version = 0;
  std::uint16_t protocol_schema_version = 0;
  // Playback reads 0 as 1 tick a second through replay_tick_rate, so use that function rather than
  // this raw value when turning time into ticks.
  std::uint16_t tick_rate_hz = 0;
  std::string codec;
  std::uint64_t created_at_unix_ms = 0;
  std::string session_id;
  std::string capture_id;
  std::optional<std::string> label;
  // An absent tick is not the same as 0. With a first frame at tick 120, replay_playback_range
  // starts at 120 when start_tick is absent, but at 0 when the manifest says 0. The same holds for
  // end_tick and the last frame.
  std::optional<std::uint32_t> start_tick;
  std::optional<std::uint32_t> end_tick;
  std::optional<std::uint64_t> start_unix_ms;
  std::optional<std::uint64_t> end_unix_ms;
  std::vector<ReplayParticipant> participants;
  ReplayWorldMetadata world;
  std::vector<ReplayChunkRecord> chunks;
  std::vector<ReplayKeyframeIndexEntry> keyframes;
  std::vector<ReplayGapMarker> gaps;
  bool degraded = false;
  bool operator==(const ReplayManifest&) const = default;
};

constexpr auto json_descriptor(json::For<ReplayManifest>) {
  using R = ReplayManifest;
  // The first seven keys, up to capture_id, are required and the other eleven are defaulted. World
  // is defaulted although its own flight_tuning_mode is required: the whole object may be left
  // out, but one that is present must carry that key.
  return json::record<R>("ReplayManifest", json::required("format_version", &R::format_version),
                         json::required("protocol_schema_version", &R::protocol_schema_version),
                         json::required("tick_rate_hz", &R::tick_rate_hz), json::required("codec", &R::codec),
                         json::required("created_at_unix_ms", &R::created_at_unix_ms),
                         json::required("session_id", &R::session_id), json::required("capture_id", &R::capture_id),
                         json::defaulted("label", &R::label), json::defaulted("start_tick", &R::start_tick),
                         json::defaulted("end_tick", &R::end_tick), json::defaulted("start_unix_ms", &R::start_unix_ms),
                         json::defaulted("end_unix_ms", &R::end_unix_ms),
                         json::defaulted("participants", &R::participants), json::defaulted("world", &R::world),
                         json::defaulted("chunks", &R::chunks), json::defaulted("keyframes", &R::keyframes),
                         json::defaulted("gaps", &R::gaps), json::defaulted("degraded", &R::degraded));
}

// The whole manifest file's text; nothing but whitespace may follow the document.
json::Result<ReplayManifest> read_replay_manifest(std::string_view text);
// The declaration index 0..17 of a manifest key, 18 for a key to skip.
std::size_t visit_replay_manifest_field(std::string_view key);

// These readers take the Reader by reference and so continue from where the caller has brought it,
// unlike read_replay_manifest, which starts from a complete text.
json::Result<ReplayWorldMetadata> read_replay_world_metadata(json::Reader& r);
json::Result<ReplayParticipant> read_replay_participant(json::Reader& r);
json::Result<ReplayChunkRecord> read_replay_chunk_record(json::Reader& r);
json::Result<ReplayKeyframeIndexEntry> read_replay_keyframe_index_entry(json::Reader& r);
json::Result<ReplayGapMarker> read_replay_gap_marker(json::Reader& r);
json::Result<std::vector<ReplayParticipant>> read_replay_participant_list(json::Reader& r);
json::Result<std::vector<ReplayChunkRecord>> read_replay_chunk_record_list(json::Reader& r);
json::Result<std::vector<ReplayKeyframeIndexEntry>> read_replay_keyframe_index_list(json::Reader& r);
json::Result<std::vector<ReplayGapMarker>> read_replay_gap_marker_list(json::Reader& r);

}  // namespace tavu::replay
