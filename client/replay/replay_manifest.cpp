/*
 * Turns JSON text into a ReplayManifest and its nested records. A whole document goes through
 * json::read_document, while the smaller readers take one record, or a list of them, from a
 * json::Reader the caller already holds. The readers name no fields themselves: the mapping comes
 * from the json_descriptor overloads in the header. The key lookup stands apart from them and
 * keeps its own copy of the manifest's key list.
 */
#include "client/replay/replay_manifest.h"

#include <array>

#include "support/json/read.h"

namespace tavu::replay {

json::Result<ReplayManifest> read_replay_manifest(std::string_view text) {
  return json::read_document<ReplayManifest>(text);
}

std::size_t visit_replay_manifest_field(std::string_view key) {
  // The order must match the member and descriptor order of ReplayManifest, because the position
  // is the result: "tick_rate_hz" gives 2 and "degraded" gives 17. A nineteenth entry does not
  // compile until the size is raised, and that also moves the skip value returned below.
  static constexpr std::array<std::string_view, 18> kKeys = {"format_version",
                                                             "protocol_schema_version",
                                                             "tick_rate_hz",
                                                             "codec",
                                                             "created_at_unix_ms",
                                                             "session_id",
                                                             "capture_id",
                                                             "label",
                                                             "start_tick",
                                                             "end_tick",
                                                             "start_unix_ms",
                                                             "end_unix_ms",
                                                             "participants",
                                                             "world",
                                                             "chunks",
                                                             "keyframes",
                                                             "gaps",
                                                             "degraded"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    // An exact, case-sensitive match, so "Codec" is not found and gives 18.
    if (kKeys[i] == key) return i;
  }
  return kKeys.size();
}

json::Result<ReplayWorldMetadata> read_replay_world_metadata(json::Reader& r) {
  return json::read_json<ReplayWorldMetadata>(r);
}
json::Result<ReplayParticipant> read_replay_participant(json::Reader& r) {
  return json::read_json<ReplayParticipant>(r);
}
json::Result<ReplayChunkRecord> read_replay_chunk_record(json::Reader& r) {
  return json::read_json<ReplayChunkRecord>(r);
}
json::Result<ReplayKeyframeIndexEntry> read_replay_keyframe_index_entry(json::Reader& r) {
  return json::read_json<ReplayKeyframeIndexEntry>(r);
}
json::Result<ReplayGapMarker> read_replay_gap_marker(json::Reader& r) { return json::read_json<ReplayGapMarker>(r); }
// The list readers pass the vector type itself, so they need no descriptor here beyond the one of
// the element type.
json::Result<std::vector<ReplayParticipant>> read_replay_participant_list(json::Reader& r) {
  return json::read_json<std::vector<ReplayParticipant>>(r);
}
json::Result<std::vector<ReplayChunkRecord>> read_replay_chunk_record_list(json::Reader& r) {
  return json::read_json<std::vector<ReplayChunkRecord>>(r);
}
json::Result<std::vector<ReplayKeyframeIndexEntry>> read_replay_keyframe_index_list(json::Reader& r) {
  return json::read_json<std::vector<ReplayKeyframeIndexEntry>>(r);
}
json::Result<std::vector<ReplayGapMarker>> read_replay_gap_marker_list(json::Reader& r) {
  return json::read_json<std::vector<ReplayGapMarker>>(r);
}

}  // namespace tavu::replay
