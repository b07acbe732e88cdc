/*
 * Checks the decoding of ReplayCaptureStatus, a record of 40 members of which only session_id and
 * state are required. Two builders give the expected records, one mostly defaults and one with
 * every member set, and two constants spell the full record as a JSON object and as an array.
 * run_cases reads each payload directly and from a buffered value, then compares the record or the
 * error message. A last test covers the display names of the states.
 */
#include "tests/protocol/messages_routes.h"

#include "client/protocol/replay_capture.h"

namespace {

using namespace tavu::protocol;
using namespace tavu::protocol::testing;

// Members other than the two required ones keep their defaults, so this is what a payload must
// read as when it leaves the rest out or names only unknown keys.
ReplayCaptureStatus minimal(ReplayCaptureState state = ReplayCaptureState::Active) {
  ReplayCaptureStatus s;
  s.session_id = "s1";
  s.state = state;
  return s;
}

// The numbers are all different, so two numeric members read into each other's place show up as a
// mismatch. The assignments follow the item order of kFullArray.
ReplayCaptureStatus full() {
  ReplayCaptureStatus s;
  s.session_id = "s1";
  s.state = ReplayCaptureState::Degraded;
  s.capture_id = "c1";
  s.label = "evening";
  // The largest u64. A double cannot hold it exactly, so a reader that went through floating point
  // would fail the comparison.
  s.frames_captured = 18446744073709551615ULL;
  s.frames_dropped = 2;
  // The largest u32; one more, 4294967296, is refused in the cases below.
  s.writer_queue_depth = 4294967295U;
  s.writer_queue_capacity = 4;
  s.writer_queue_high_water = 5;
  s.bytes_written = 6;
  s.bytes_uploaded = 7;
  s.latest_chunk_path = "chunks/8.gz";
  s.local_manifest_path = "m.json";
  s.s3_manifest_uri = "s3://b/m.json";
  s.final_manifest_sha256 = "ab";
  s.degraded = true;
  s.failure = "disk";
  s.auto_configured_mode = ReplayAutoCaptureMode::HumanThreshold;
  s.auto_state = ReplayAutoCaptureState::Faulted;
  s.capture_origin = ReplayCaptureOrigin::Automatic;
  s.auto_human_threshold = 9;
  s.qualifying_human_count = 10;
  s.auto_stop_grace_seconds = 11;
  s.auto_finalization_timeout_seconds = 12;
  s.auto_grace_remaining_ms = 13;
  s.auto_finalization_remaining_ms = 14;
  // Null is accepted for this member but refused for the next one. Their opposite values also
  // reveal a swap of the two.
  s.auto_runtime_override_enabled = false;
  s.auto_runtime_override_process_local = true;
  s.auto_rearm_policy = ReplayAutoRearmPolicy::RequireNewCrossing;
  s.auto_last_transition_reason = "threshold";
  s.auto_last_error = "oops";
  // A negative value shows that this member is signed, whereas stop_to_terminal_ms is unsigned and
  // refuses -1.
  s.stop_requested_unix_ms = -15;
  s.terminal_unix_ms = 16;
  s.stop_to_terminal_ms = 17;
  s.writer_queue_depth_at_stop = 18;
  s.outstanding_finalizer_jobs_at_stop = 19;
  s.final_chunk_bytes = 20;
  s.manifest_bytes = 21;
  s.s3_upload_duration_ms = 22;
  s.s3_upload_errors = 23;
  return s;
}

// Must stay in step with full(). The spelling of enum names differs by member: the mode is
// human-threshold with a hyphen, the rearm policy require_new_crossing with underscores, and the
// cases refuse either one written the other way.
constexpr const char* kFullObject =
    R"({"session_id":"s1","state":"degraded","capture_id":"c1","label":"evening",)"
    R"("frames_captured":18446744073709551615,"frames_dropped":2,"writer_queue_depth":4294967295,)"
    R"("writer_queue_capacity":4,"writer_queue_high_water":5,"bytes_written":6,"bytes_uploaded":7,)"
    R"("latest_chunk_path":"chunks/8.gz","local_manifest_path":"m.json","s3_manifest_uri":"s3://b/m.json",)"
    R"("final_manifest_sha256":"ab","degraded":true,"failure":"disk","auto_configured_mode":"human-threshold",)"
    R"("auto_state":"faulted","capture_origin":"automatic","auto_human_threshold":9,"qualifying_human_count":10,)"
    R"("auto_stop_grace_seconds":11,"auto_finalization_timeout_seconds":12,"auto_grace_remaining_ms":13,)"
    R"("auto_finalization_remaining_ms":14,"auto_runtime_override_enabled":false,)"
    R"("auto_runtime_override_process_local":true,"auto_rearm_policy":"require_new_crossing",)"
    R"("auto_last_transition_reason":"threshold","auto_last_error":"oops","stop_requested_unix_ms":-15,)"
    R"("terminal_unix_ms":16,"stop_to_terminal_ms":17,"writer_queue_depth_at_stop":18,)"
    R"("outstanding_finalizer_jobs_at_stop":19,"final_chunk_bytes":20,"manifest_bytes":21,)"
    R"("s3_upload_duration_ms":22,"s3_upload_errors":23})";

// The same values by position. Reordering the members of the record would break this array but not
// the object above, which is read by key.
constexpr const char* kFullArray =
    R"(["s1","degraded","c1","evening",18446744073709551615,2,4294967295,4,5,6,7,"chunks/8.gz","m.json",)"
    R"("s3://b/m.json","ab",true,"disk","human-threshold","faulted","automatic",9,10,11,12,13,14,false,true,)"
    R"("require_new_crossing","threshold","oops",-15,16,17,18,19,20,21,22,23])";

// The extra text is pasted straight after the state member, so it must be empty or start with a
// comma. The doubled braces are how fmt writes single ones.
std::string with(std::string_view extra) { return fmt::format(R"({{"session_id":"s1","state":"active"{}}})", extra); }

TEST(MessagesReplayCapture, StatusCases) {
  // Each of these copies differs from minimal() in one member, so a matching case shows that its
  // key alone made the change. This one is reached as {"operator":null} on both routes, but
  // {"operator":{}} is refused on the direct route and read on the buffered one.
  auto origin = minimal();
  origin.capture_origin = ReplayCaptureOrigin::Operator;
  auto rearm = minimal();
  rearm.auto_rearm_policy = ReplayAutoRearmPolicy::RequireNewCrossing;
  auto human = minimal();
  human.auto_configured_mode = ReplayAutoCaptureMode::HumanThreshold;
  auto negative_stop = minimal();
  // The smallest i64, written as a subtraction because 9223372036854775808 does not fit in a long
  // long and so cannot be written first and then negated.
  negative_stop.stop_requested_unix_ms = -9223372036854775807LL - 1;
  // Longer lists of names are worded "expected one of", while an enum with two names gives
  // "expected `a` or `b`", as the mode and rearm cases show.
  const std::string state_list = "expected one of `inactive`, `active`, `finalizing`, `complete`, `degraded`, `failed`";
  // An array may stop once the required members are there: ["s1","active"] reads as minimal(),
  // while ["s1"] fails with length 1. The overlong case swaps the closing bracket of kFullArray
  // for ",null]", making 41 items; the direct route then meets trailing characters, and the
  // buffered one counts 41 against 40. Unknown keys are skipped, even when repeated, but a known
  // key given twice is an error even if its first value was null.
  run_cases<ReplayCaptureStatus>({
      {with(""), minimal()},
      {R"(["s1","active"])", minimal()},
      {kFullObject, full()},
      {kFullArray, full()},
      {std::string(kFullArray).replace(std::string(kFullArray).size() - 1, 1, ",null]"),
       {},
       too_long_direct(),
       too_long_buffered(41, 40)},
      {R"(["s1"])", {}, "invalid length 1, expected struct ReplayCaptureStatus with 40 elements"},
      {R"([])", {}, "invalid length 0, expected struct ReplayCaptureStatus with 40 elements"},
      {R"({})", {}, "missing field `session_id`"},
      {R"({"session_id":"s1"})", {}, "missing field `state`"},
      {with(R"(,"label":null,"label":"x")"), {}, "duplicate field `label`"},
      {with(R"(,"x":{"a":[1,{"b":[]}]},"x":[[[]]])"), minimal()},
      {with(R"(,"writer_queue_depth":4294967296)"), {}, "invalid value: integer `4294967296`, expected u32"},
      {with(R"(,"frames_captured":-1)"), {}, "invalid value: integer `-1`, expected u64"},
      {with(R"(,"frames_captured":1.0)"), {}, "invalid type: floating point `1.0`, expected u64"},
      {with(R"(,"frames_captured":"1")"), {}, R"(invalid type: string "1", expected u64)"},
      {with(R"(,"label":5)"), {}, "invalid type: integer `5`, expected a string"},
      {with(R"(,"stop_requested_unix_ms":-9223372036854775808)"), negative_stop},
      {with(R"(,"stop_requested_unix_ms":9223372036854775808)"),
       {},
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with(R"(,"stop_to_terminal_ms":-1)"), {}, "invalid value: integer `-1`, expected u64"},
      {with(R"(,"auto_runtime_override_enabled":null)"), minimal()},
      {with(R"(,"auto_runtime_override_process_local":null)"), {}, "invalid type: null, expected a boolean"},
      {with(R"(,"degraded":null)"), {}, "invalid type: null, expected a boolean"},
      {with(R"(,"auto_state":null)"), {}, "expected value", "invalid type: null, expected string or map"},
      {with(R"(,"auto_configured_mode":null)"), {}, "expected value", "invalid type: null, expected string or map"},
      {with(R"(,"auto_configured_mode":"human-threshold")"), human},
      {with(R"(,"auto_configured_mode":"human_threshold")"),
       {},
       "unknown variant `human_threshold`, expected `manual` or `human-threshold`"},
      {with(R"(,"auto_configured_mode":"Human-Threshold")"),
       {},
       "unknown variant `Human-Threshold`, expected `manual` or `human-threshold`"},
      {with(R"(,"capture_origin":null)"), minimal()},
      {with(R"(,"capture_origin":{"operator":null})"), origin},
      {with(R"(,"capture_origin":{"operator":{}})"), origin, "invalid type: map, expected unit", ""},
      {with(R"(,"auto_rearm_policy":"require_new_crossing")"), rearm},
      {with(R"(,"auto_rearm_policy":"require-new-crossing")"),
       {},
       "unknown variant `require-new-crossing`, expected `immediate_presence` or `require_new_crossing`"},
      {R"({"session_id":"s1","state":"paused"})", {}, "unknown variant `paused`, " + state_list},
      {R"({"session_id":"s1","state":7})", {}, "expected value", "invalid type: integer `7`, expected string or map"},
      {R"(true)", {}, "invalid type: boolean `true`, expected struct ReplayCaptureStatus"},
  });
}

TEST(MessagesReplayCapture, DisplayNames) {
  // The loop compares state i with names[i], so the list must follow the enum's order and the
  // bound of 6 its length. These names are capitalised, unlike the lower-case ones on the wire.
  const char* names[] = {"Inactive", "Active", "Finalizing", "Complete", "Degraded", "Failed"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(replay_capture_state_name(static_cast<ReplayCaptureState>(i)), names[i]);
}

}  // namespace
