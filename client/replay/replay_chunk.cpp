/*
 * Reads replay chunks and their frames from JSON. The frame readers come in pairs, one pulling
 * from a streaming reader and one taking an already parsed value, and both give the same types.
 * Keyframes and deltas are parsed by the protocol readers and then wrapped, while event frames,
 * whole frames and chunks go through the generic JSON reading templates. Errors travel back as
 * results, so a caller has to test each one before using its value.
 */
#include "client/replay/replay_chunk.h"

#include <algorithm>

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::replay {

// The protocol reader returns its own list type; the move iterators carry the events over into
// ReplayEventList without copying them.
json::Result<ReplayEventList> read_replay_event_list_json(json::Reader& r) {
  auto v = protocol::read_authoritative_event_list_json(r);
  if (!v) return support::forward_error(v);
  return ReplayEventList(std::make_move_iterator(v->begin()), std::make_move_iterator(v->end()));
}
json::Result<ReplayEventList> read_replay_event_list_content(const json::Value& v) {
  auto l = protocol::read_authoritative_event_list_content(v);
  if (!l) return support::forward_error(l);
  return ReplayEventList(std::make_move_iterator(l->begin()), std::make_move_iterator(l->end()));
}

json::Result<ReplayEventFrame> read_replay_event_frame(json::Reader& r) { return json::read_json<ReplayEventFrame>(r); }
json::Result<ReplayEventFrame> read_replay_event_frame(const json::Value& v) {
  return json::read_content<ReplayEventFrame>(v);
}

// The payload is the bare session snapshot: the wrapper struct adds no JSON level of its own.
json::Result<ReplayKeyframe> read_replay_keyframe_json(json::Reader& r) {
  auto s = protocol::read_session_snapshot_json(r);
  if (!s) return support::forward_error(s);
  return ReplayKeyframe{std::move(*s)};
}
json::Result<ReplayKeyframe> read_replay_keyframe_content(const json::Value& v) {
  auto s = protocol::read_session_snapshot_content(v);
  if (!s) return support::forward_error(s);
  return ReplayKeyframe{std::move(*s)};
}
json::Result<ReplayDelta> read_replay_delta_json(json::Reader& r) {
  auto u = protocol::read_session_replicated_update_json(r);
  if (!u) return support::forward_error(u);
  return ReplayDelta{std::move(*u)};
}
json::Result<ReplayDelta> read_replay_delta_content(const json::Value& v) {
  auto u = protocol::read_session_replicated_update_content(v);
  if (!u) return support::forward_error(u);
  return ReplayDelta{std::move(*u)};
}

json::Result<ReplayFrame> read_replay_frame(json::Reader& r) { return json::read_json<ReplayFrame>(r); }
json::Result<ReplayFrame> read_replay_frame_content(const json::Value& v) { return json::read_content<ReplayFrame>(v); }

namespace {
// Lifts the result for one payload type into the ReplayFrame variant, forwarding an error
// unchanged, so that the branches of the payload readers can share one return type.
template <class P, class Source>
json::Result<ReplayFrame> frame_of(json::Result<P> p) {
  if (!p) return support::forward_error(p);
  return ReplayFrame(std::move(*p));
}
}  // namespace

// The kind must be known before the payload is read, as it alone picks the parser. Events leaves
// the switch for the final return, which also gives the function a return on every path.
json::Result<ReplayFrame> read_replay_frame_payload(ReplayFrameKind kind, json::Reader& r) {
  switch (kind) {
    case ReplayFrameKind::Keyframe: return frame_of<ReplayKeyframe, json::Reader>(read_replay_keyframe_json(r));
    case ReplayFrameKind::Delta: return frame_of<ReplayDelta, json::Reader>(read_replay_delta_json(r));
    case ReplayFrameKind::Events: break;
  }
  return frame_of<ReplayEventFrame, json::Reader>(read_replay_event_frame(r));
}

// Same choice by kind as the overload above, for a payload that has already been parsed into a
// value.
json::Result<ReplayFrame> read_replay_frame_payload(ReplayFrameKind kind, const json::Value& v) {
  switch (kind) {
    case ReplayFrameKind::Keyframe: return frame_of<ReplayKeyframe, json::Value>(read_replay_keyframe_content(v));
    case ReplayFrameKind::Delta: return frame_of<ReplayDelta, json::Value>(read_replay_delta_content(v));
    case ReplayFrameKind::Events: break;
  }
  return frame_of<ReplayEventFrame, json::Value>(read_replay_event_frame(v));
}

// Each kind keeps its tick in a different place. std::get throws if the variant holds another
// alternative, so kind() has to agree with the one stored.
std::uint32_t replay_frame_tick(const ReplayFrame& frame) {
  switch (frame.kind()) {
    case ReplayFrameKind::Keyframe: return std::get<ReplayKeyframe>(frame).snapshot.tick;
    case ReplayFrameKind::Delta: return std::get<ReplayDelta>(frame).update.tick;
    case ReplayFrameKind::Events: break;
  }
  return std::get<ReplayEventFrame>(frame).tick;
}

// Reads without a practical limit on held bytes, and drops the count that the longer overload
// reports.
json::Result<ReplayChunk> read_replay_chunk(std::string_view data) {
  std::uint64_t held = 0;
  return read_replay_chunk(data, UINT64_MAX, held);
}

// `held` is set before the error test, so the caller learns the reader's byte count even when the
// chunk fails to parse. The error passes through the same reader's fix() on its way out. finish()
// runs only after a good parse, and its failure fails the call although the chunk itself was read.
json::Result<ReplayChunk> read_replay_chunk(std::string_view data, std::uint64_t max_held_bytes, std::uint64_t& held) {
  json::Reader r(data, {.max_held_bytes = max_held_bytes});
  auto chunk = json::read_json<ReplayChunk>(r);
  held = r.held_bytes();
  if (!chunk) return std::unexpected(r.fix(std::move(chunk.error())));
  TAVU_TRY(r.finish());
  return chunk;
}

// Counts by walking the frames on each call, so the cost grows with the chunk; an empty chunk
// gives 0.
std::size_t count_keyframe_frames(const ReplayChunk& chunk) {
  return static_cast<std::size_t>(std::count_if(chunk.frames.begin(), chunk.frames.end(), [](const ReplayFrame& f) {
    return f.kind() == ReplayFrameKind::Keyframe;
  }));
}

}  // namespace tavu::replay
