// The strict readers of the replay manifest, its records, chunks and frames.
#include <gtest/gtest.h>

#include <string>

#include "client/replay/replay_chunk.h"
#include "client/replay/replay_manifest.h"

namespace {

using namespace tavu::replay;

// Feeds hand-written JSON text to read_replay_manifest and read_replay_chunk, then compares either
// the values that come back or the exact wording and position of the error. Failure tables go
// through error_of, which runs a read and turns its outcome into one string: empty when the read
// worked, the displayed error when it did not. Frames are tested by wrapping them with chunk_with,
// so their error columns count from the start of the wrapped chunk. The JSON constants are shared
// between cases, and a change in their length moves the expected columns.
template <class F>
std::string error_of(F&& read) {
  auto r = read();
  return r ? std::string() : r.error().display();
}
// Gives "" for a manifest that reads, so a case can assert acceptance by comparing with an empty
// string, as the deep unknown value in DefaultsAndNulls does.
std::string manifest_error(const std::string& text) {
  return error_of([&] { return read_replay_manifest(text); });
}
std::string chunk_error(const std::string& text) {
  return error_of([&] { return read_replay_chunk(text); });
}

// The seven fields without defaults, with no braces so that a case can append more fields after a
// comma. The text is 142 characters long, and the columns in the failure table rest on that: after
// "{" the appended comma is column 144, so a second "codec" key spans 145 to 151 and its duplicate
// error names column 151.
const std::string kRequired =
    R"("format_version":1,"protocol_schema_version":10,"tick_rate_hz":60,"codec":"json-gzip",)"
    R"("created_at_unix_ms":5,"session_id":"s","capture_id":"c")";

// Builds depth arrays one inside another: nested(3) is "[[[]]]". Opening and closing brackets
// match, so a failure on such text comes from its depth or its type, not from broken syntax.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Field order must not matter in the manifest or in its nested records, and an unknown key may
// appear anywhere without changing the result.
TEST(ReplayManifestRead, ReverseOrderWithNestedUnknownKeyReadsTheSame) {
  const std::string forward =
      "{" + kRequired +
      R"(,"label":"L","start_tick":1,"end_tick":9,"start_unix_ms":2,"end_unix_ms":3,)"
      R"("participants":[{"player_id":"p","callsign":"c","aircraft_id":"a1"}],)"
      R"("world":{"flight_tuning_mode":"std","content_bundle_id":"b","content_bundle_hash":"h"},)"
      R"("chunks":[{"path":"c0","start_tick":0,"end_tick":1,"byte_size":3,"sha256":"x"}],)"
      R"("keyframes":[[1,"c0",0]],"gaps":[[1,2,"lost"]],"degraded":true})";
  // The same fields back to front, also inside world and participants. The extra "x" key sits in
  // the middle with an object, an array and more objects in it, so the reader has to skip the
  // whole value and resume at the right comma.
  const std::string reverse =
      R"({"degraded":true,"gaps":[[1,2,"lost"]],"keyframes":[[1,"c0",0]],)"
      R"("chunks":[{"path":"c0","start_tick":0,"end_tick":1,"byte_size":3,"sha256":"x"}],)"
      R"("world":{"content_bundle_hash":"h","content_bundle_id":"b","flight_tuning_mode":"std"},)"
      R"("participants":[{"aircraft_id":"a1","callsign":"c","player_id":"p"}],"x":{"y":[{"z":{}}]},)"
      R"("end_unix_ms":3,"start_unix_ms":2,"end_tick":9,"start_tick":1,"label":"L","capture_id":"c",)"
      R"("session_id":"s","created_at_unix_ms":5,"codec":"json-gzip","tick_rate_hz":60,)"
      R"("protocol_schema_version":10,"format_version":1})";
  auto a = read_replay_manifest(forward);
  auto b = read_replay_manifest(reverse);
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  // Equality alone would also hold if both reads lost the same field, so the checks after it pin
  // single values. The gap is written as [1,2,"lost"], one element short of its four, and
  // dropped_frames falls back to 0.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->keyframes.at(0).chunk_path, "c0");
  EXPECT_EQ(a->gaps.at(0).dropped_frames, 0U);
  EXPECT_EQ(a->world.content_bundle_hash, "h");
}

// For label and start_tick a null means the same as leaving the field out. That does not extend to
// fields with a plain default: the failure table shows null refused for chunks and degraded.
TEST(ReplayManifestRead, DefaultsAndNulls) {
  auto m = read_replay_manifest("{" + kRequired + R"(,"label":null,"start_tick":null})");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_FALSE(m->label);
  EXPECT_FALSE(m->start_tick);
  EXPECT_TRUE(m->chunks.empty());
  EXPECT_EQ(m->world, ReplayWorldMetadata{});
  EXPECT_FALSE(m->degraded);
  // A manifest may also be an array in field order. Seven elements are enough because the
  // remaining eleven have defaults, and blanks or a newline around the document are accepted.
  auto seven = read_replay_manifest(R"( [1,10,60,"json-gzip",5,"s","c"]
)");
  ASSERT_TRUE(seven) << seven.error().display();
  EXPECT_EQ(*seven, *m);
  // 2 reads; the loader refuses it.
  EXPECT_EQ(read_replay_manifest(R"([2,10,60,"json-gzip",5,"s","c"])")->format_version, 2);
  // A 200-deep unknown value is skipped: it is only checked for form.
  EXPECT_EQ(manifest_error("{" + kRequired + R"(,"deep":)" + nested(200) + "}"), "");
}

// Each text holds one deliberate mistake, and the whole message is compared, so the kind of error,
// the expected type and the position are all fixed.
TEST(ReplayManifestRead, Failures) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Short name for building the texts. Where a case uses r.substr(19), it cuts off the 19
  // characters of "format_version":1, and puts a differently cased key in their place, which
  // counts as unknown and leaves the real field missing.
  const std::string r = kRequired;
  // Columns start at 1 and point at the last character read: in {"format_version":65536} the
  // number fills columns 19 to 23, so the range error names 23. For short arrays the reported
  // length is the index of the first element that has no default, not the count present. ["p"]
  // gives length 2 for a participant since account_id at index 1 may be absent and callsign at
  // index 2 may not; an empty world array gives length 1 for the same reason. A null still marks a
  // field as seen, so aircraft_id after a null one is a duplicate.
  const Case cases[] = {
      {"{" + r + R"(,"codec":"json-gzip"})", "duplicate field `codec` at line 1 column 151"},
      {R"({"format_version":1,"protocol_schema_version":10,"tick_rate_hz":60,"codec":"json-gzip",)"
       R"("created_at_unix_ms":5,"session_id":"s"})",
       "missing field `capture_id` at line 1 column 127"},
      {"{" + r + R"(,"chunks":null})", "invalid type: null, expected a sequence at line 1 column 157"},
      {"{" + r + R"(,"degraded":null})", "invalid type: null, expected a boolean at line 1 column 159"},
      {R"([1,10,60,"json-gzip",5,"s"])",
       "invalid length 6, expected struct ReplayManifest with 18 elements at line 1 column 27"},
      {R"([1,10,60,"json-gzip",5,"s","c",null,null,null,null,null,[],{"flight_tuning_mode":""},[],[],[],false,1])",
       "trailing characters at line 1 column 101"},
      {R"({"format_version":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 23"},
      {R"({"format_version":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 20"},
      {R"({"format_version":1.0})", "invalid type: floating point `1.0`, expected u16 at line 1 column 21"},
      {R"({"format_version":"1"})", "invalid type: string \"1\", expected u16 at line 1 column 21"},
      {"{" + std::string(R"("Format_Version":1,)") + r.substr(19) + "}",
       "missing field `format_version` at line 1 column 144"},
      {"{" + r + "} x", "trailing characters at line 1 column 146"},
      {"\xEF\xBB\xBF{" + r + "}", "expected value at line 1 column 1"},
      {"3", "invalid type: integer `3`, expected struct ReplayManifest at line 1 column 1"},
      // Records.
      {"{" + r + R"(,"world":{}})", "missing field `flight_tuning_mode` at line 1 column 154"},
      {"{" + r + R"(,"world":[]})",
       "invalid length 1, expected struct ReplayWorldMetadata with 5 elements at line 1 column 154"},
      {"{" + r + R"(,"world":{"flight_tuning_mode":"","terrain_enabled":null}})",
       "invalid type: null, expected a boolean at line 1 column 199"},
      {"{" + r + R"(,"participants":[["p"]]})",
       "invalid length 2, expected struct ReplayParticipant with 5 elements at line 1 column 165"},
      {"{" + r + R"(,"participants":[{"player_id":"p","callsign":"c","aircraft_id":null,"aircraft_id":"a"}]})",
       "duplicate field `aircraft_id` at line 1 column 224"},
      {"{" + r + R"(,"participants":[{"player_id":"p","callsign":"c","account_id":-1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 207"},
      {"{" + r + R"(,"chunks":[["p",0,1,2]]})",
       "invalid length 4, expected struct ReplayChunkRecord with 8 elements at line 1 column 165"},
      {"{" + r + R"(,"chunks":[["p",0,1,2,"h",0,0,false,1]]})", "trailing characters at line 1 column 180"},
      {"{" + r + R"(,"chunks":[{"Path":"p","start_tick":0,"end_tick":1,"byte_size":2,"sha256":"h"}]})",
       "missing field `path` at line 1 column 221"},
      {"{" + r + R"(,"chunks":[{"path":"p","start_tick":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 189"},
      {"{" + r +
           R"(,"chunks":[{"path":"p","start_tick":0,"end_tick":1,"byte_size":2,"sha256":"h","frame_count":null}]})",
       "invalid type: null, expected u32 at line 1 column 239"},
      {"{" + r + R"(,"chunks":["p"]})",
       "invalid type: string \"p\", expected struct ReplayChunkRecord at line 1 column 157"},
      {"{" + r + R"(,"keyframes":[{"tick":1,"chunk_path":"c","frame_index":0,"byte_offset":null}]})",
       "invalid type: null, expected u64 at line 1 column 218"},
      {"{" + r + R"(,"gaps":[[1,2]]})",
       "invalid length 2, expected struct ReplayGapMarker with 4 elements at line 1 column 157"},
  };
  // The text is streamed into the failure message because the loop gives no other hint which case
  // went wrong.
  for (const Case& c : cases) EXPECT_EQ(manifest_error(c.text), c.error) << c.text;
}

// Values at the edge of their type must survive unchanged: the largest u64 for account_id and the
// largest u32 for ticks. Strings are taken as they stand, so a mode of "any mode" and a sha256 of
// "ABC" pass this reader.
TEST(ReplayManifestRead, RecordEdgeValues) {
  auto m = read_replay_manifest(
      "{" + kRequired +
      R"(,"participants":[["p",null,"c"],{"player_id":"q","callsign":"d","account_id":18446744073709551615}],)"
      R"("world":[null,"any mode"],"chunks":[["p",0,4294967295,2,"ABC"]],"keyframes":[[4294967295,"c",0]],)"
      R"("gaps":[[0,1,""]]})");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_FALSE(m->participants[0].account_id);
  EXPECT_EQ(m->participants[1].account_id, 18446744073709551615ULL);
  EXPECT_EQ(m->world.flight_tuning_mode, "any mode");
  EXPECT_EQ(m->chunks[0].end_tick, 4294967295U);
  EXPECT_EQ(m->chunks[0].frame_count, 0U);
  EXPECT_EQ(m->chunks[0].sha256, "ABC");
  // The visitor returns a field's place in the array form, counted from 0: codec is the fourth
  // element, so 3, and degraded the last of 18, so 17. The value 18 means no such field, and
  // matching is case-sensitive.
  EXPECT_EQ(visit_replay_manifest_field("codec"), 3U);
  EXPECT_EQ(visit_replay_manifest_field("degraded"), 17U);
  EXPECT_EQ(visit_replay_manifest_field("Codec"), 18U);
}

// ---- chunks and frames

const std::string kSnapshot = R"({"session_id":"s","tick":7,"members":[],"aircraft":[]})";
// The three payloads carry ticks 7, 8 and 9, so the tick read back from a frame shows which
// payload it was built from.
const std::string kUpdate = R"({"session_id":"s","tick":8,"aircraft":[],"events":[]})";
const std::string kEvents = R"({"session_id":"s","tick":9,"events":[]})";

// The text before frames is 108 characters long, so the first character of a frame stands at
// column 109. That is why a frame of "3" fails at column 109 and "{}" misses its type at column
// 110. With an empty argument the chunk is 110 characters long and still valid.
std::string chunk_with(const std::string& frames) {
  return R"({"format_version":1,"capture_id":"c","session_id":"s","chunk_index":0,"start_tick":0,"end_tick":1,"frames":[)" +
         frames + "]}";
}
// Uses EXPECT_TRUE because an ASSERT cannot return from a function with a result. A failed read is
// therefore recorded and a default frame handed back, so the caller goes on to its own checks. On
// success the chunk must hold at least one frame, as at(0) throws otherwise.
ReplayFrame frame_of(const std::string& text) {
  auto c = read_replay_chunk(chunk_with(text));
  EXPECT_TRUE(c) << c.error().display();
  return c ? c->frames.at(0) : ReplayFrame{};
}

// A frame can be an object or a two-element array, and all forms must give equal values. When
// payload comes before type, the reader cannot know yet how to decode it, so it has to hold the
// payload until the type is read.
TEST(ReplayChunkRead, FrameFormsReadTheSame) {
  const ReplayFrame delta = frame_of(R"({"type":"delta","payload":)" + kUpdate + "}");
  EXPECT_EQ(delta.kind(), ReplayFrameKind::Delta);
  EXPECT_EQ(replay_frame_tick(delta), 8U);
  EXPECT_EQ(frame_of(R"({"payload":)" + kUpdate + R"(,"type":"delta"})"), delta);
  // Here the type is written as an object with the variant name as key and null as value, with
  // unknown keys before, between and after the two known ones.
  EXPECT_EQ(frame_of(R"({"a":[1],"type":{"delta":null},"b":{},"payload":)" + kUpdate + R"(,"c":[{}]})"), delta);
  EXPECT_EQ(frame_of(R"(["delta",)" + kUpdate + "]"), delta);
  const ReplayFrame key = frame_of(R"(["keyframe",)" + kSnapshot + "]");
  EXPECT_EQ(key.kind(), ReplayFrameKind::Keyframe);
  EXPECT_EQ(replay_frame_tick(key), 7U);
  const ReplayFrame events = frame_of(R"({"payload":)" + kEvents + R"(,"type":"events"})");
  EXPECT_EQ(replay_frame_tick(events), 9U);
  EXPECT_EQ(frame_of(R"({"type":"events","payload":)" + kEvents + "}"), events);

  // The chunk itself in array form, with the largest u16 as version and the largest u32 as index
  // and end tick. Its frames list mixes an object frame and an array frame, which shows that the
  // form is chosen per frame.
  auto chunk = read_replay_chunk(R"([65535,"c","s",4294967295,0,4294967295,[{"type":"keyframe","payload":)" +
                                 kSnapshot + R"(},["events",)" + kEvents + "]]]");
  ASSERT_TRUE(chunk) << chunk.error().display();
  EXPECT_EQ(chunk->format_version, 65535);
  EXPECT_EQ(count_keyframe_frames(*chunk), 1U);
  EXPECT_EQ(read_replay_chunk(chunk_with(""))->frames.size(), 0U);
}

// Frame mistakes and chunk mistakes have separate tables because the first are wrapped by
// chunk_with and the second are complete documents.
TEST(ReplayChunkRead, Failures) {
  struct Case {
    std::string frames;
    const char* error;
  };
  // A repeated key fails at the key itself, before its value is looked at, so the 200-deep value
  // behind the second "type" is not reached. Payload order also changes the error: after a known
  // type a fourth element is "trailing characters" at column 129, at the element. Held before its
  // type, the same payload is decoded once the frame has ended, so the error speaks of "3 elements
  // in sequence" and names column 148, the frame's closing brace.
  const Case frame_cases[] = {
      {"{}", "missing field `type` at line 1 column 110"},
      {R"({"payload":)" + kUpdate + "}", "missing field `type` at line 1 column 173"},
      {R"({"type":"events"})", "missing field `payload` at line 1 column 125"},
      {R"({"type":"delta","type":)" + std::string(R"({"x":)") + nested(200) + "}}",
       "duplicate field `type` at line 1 column 130"},
      {R"({"payload":{},"payload":{}})", "duplicate field `payload` at line 1 column 131"},
      {R"({"type":"delta","payload":)" + kUpdate + R"(,"type":"delta"})",
       "duplicate field `type` at line 1 column 194"},
      {R"({"type":"Delta","payload":{}})",
       "unknown variant `Delta`, expected one of `keyframe`, `delta`, `events` at line 1 column 123"},
      {R"({"type":1,"payload":{}})", "expected value at line 1 column 117"},
      {"[]", "invalid length 0, expected adjacently tagged enum ReplayFrame at line 1 column 110"},
      {R"(["delta"])", "invalid length 1, expected adjacently tagged enum ReplayFrame at line 1 column 117"},
      {R"(["events",)" + kEvents + ",1]", "trailing characters at line 1 column 159"},
      {R"([1,{}])", "invalid type: integer `1`, expected variant identifier at line 1 column 110"},
      {"3", "invalid type: integer `3`, expected adjacently tagged enum ReplayFrame at line 1 column 109"},
      {R"(["events",["s",1]])",
       "invalid length 2, expected struct ReplayEventFrame with 3 elements at line 1 column 125"},
      {R"(["events",["s",1,[],4]])", "trailing characters at line 1 column 129"},
      {R"({"payload":["s",1,[],4],"type":"events"})",
       "invalid length 4, expected 3 elements in sequence at line 1 column 148"},
      {R"(["events",{"session_id":"s","tick":-1,"events":[]}])",
       "invalid value: integer `-1`, expected u32 at line 1 column 145"},
      {R"(["events",{"session_id":"s","tick":1,"events":null}])",
       "invalid type: null, expected a sequence at line 1 column 158"},
  };
  for (const Case& c : frame_cases) EXPECT_EQ(chunk_error(chunk_with(c.frames)), c.error) << c.frames;

  // These go to the reader as they are, so columns count from the start of each text. "Frames"
  // with a capital is skipped as unknown, and the missing field is then reported at column 110,
  // the closing brace.
  const std::pair<std::string, const char*> chunk_cases[] = {
      {"1", "invalid type: integer `1`, expected struct ReplayChunk at line 1 column 1"},
      {R"([1,"c","s",0,0,0])", "invalid length 6, expected struct ReplayChunk with 7 elements at line 1 column 17"},
      {R"([1,"c","s",0,0,0,[],1])", "trailing characters at line 1 column 21"},
      {R"({"format_version":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 23"},
      {R"({"chunk_index":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 25"},
      {R"({"start_tick":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 17"},
      {R"([1,"c","s",0,0,0,null])", "invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"format_version":1,"capture_id":"c","session_id":"s","chunk_index":0,"start_tick":0,"end_tick":1,"Frames":[]})",
       "missing field `frames` at line 1 column 110"},
      {chunk_with("") + "x", "trailing characters at line 1 column 111"},
  };
  for (const auto& [text, error] : chunk_cases) EXPECT_EQ(chunk_error(text), error) << text;
}

TEST(ReplayChunkRead, NestingLimitCountsHeldPayloadsButNotSkippedValues) {
  // Chunk (1), frames (2), frame (3): a held payload nested to 125 more levels
  // reaches 128 and fails; a skipped value of the same depth does not count.
  const std::string held = R"({"payload":)" + nested(125) + R"(,"type":"delta"})";
  // The search is for a part of the message, as the position inside the brackets does not matter
  // here.
  EXPECT_NE(chunk_error(chunk_with(held)).find("recursion limit exceeded"), std::string::npos);
  const std::string within = R"({"payload":)" + nested(124) + R"(,"type":"delta"})";
  // One level less makes 3 + 124 = 127, which stays under the limit. The payload is then held in
  // full and fails later for its type, since nested arrays are not an update's fields. The
  // different message proves that the depth was accepted.
  EXPECT_NE(chunk_error(chunk_with(within)).find("invalid type"), std::string::npos);
  const std::string skipped = R"({"x":)" + nested(300) + R"(,"type":"events","payload":)" + kEvents + "}";
  EXPECT_EQ(chunk_error(chunk_with(skipped)), "");
}

}  // namespace
