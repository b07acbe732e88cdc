// Byte-exact writing of everything the client sends: lane headers, reliable
// requests with their omission rules, and the per-tick input frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/protocol/frame_codec.h"
#include "support/json/write.h"

namespace {

using namespace tavu::protocol;

// Skips the four header bytes and returns the rest as text. The frame must hold at least four
// bytes, since begin() + 4 would otherwise step past its end; expect_framed checks this before it
// calls here.
std::string payload_text(const FrameBytes& frame) { return std::string(frame.begin() + 4, frame.end()); }

// The frame's header must announce exactly the payload that follows.
void expect_framed(const FrameBytes& frame, const std::string& payload) {
  // Both first<4>() and payload_text need four bytes, so a shorter frame stops the helper here. A
  // fatal assertion leaves this function only; the calling test carries on after it.
  ASSERT_GE(frame.size(), 4U);
  // The announced length leaves out the header itself, which is why the whole frame is four bytes
  // longer than this number.
  EXPECT_EQ(frame_header_length(std::span<const std::uint8_t>(frame).first<4>()), payload.size());
  EXPECT_EQ(frame.size(), payload.size() + 4);
  EXPECT_EQ(payload_text(frame), payload);
}

// Puts the message in an envelope at kProtocolVersion and returns the encoded payload without its
// header. Callers compare the result with wrap_reliable, which spells the version as a literal 10,
// so the two must change together.
std::string reliable(const ClientReliableMessage& m) {
  auto frame = encode_reliable_uplink_frame(ProtocolEnvelope<ClientReliableMessage>{kProtocolVersion, m});
  // The ASSERT macros cannot be used in a function that returns a value. The failure is recorded
  // here instead, and the fallback below keeps an empty optional from being dereferenced.
  EXPECT_TRUE(frame.has_value());
  return frame ? payload_text(*frame) : std::string();
}

std::string wrap_reliable(const std::string& message) {
  // The message must be a complete JSON object. The text before it opens two objects, and the two
  // braces after it close the envelope's payload and then the envelope.
  return R"({"type":"envelope","payload":{"version":10,"message":)" + message + "}}";
}

TEST(MessagesUplink, LaneHeadersAreTheGoldenBytes) {
  auto input = encode_client_lane_bootstrap_frame(UplinkLane::InputUplink);
  auto reliable_lane = encode_client_lane_bootstrap_frame(UplinkLane::ReliableUplink);
  ASSERT_TRUE(input && reliable_lane);
  // The length is big-endian and counts the JSON alone: {"lane":"input_uplink"} is 23 bytes, or
  // 0x17, which makes a frame of 27. The reliable lane's name is three letters longer, so its
  // header says 26, or 0x1A, and the frame has 30 bytes.
  const std::vector<std::uint8_t> input_head{0x00, 0x00, 0x00, 0x17};
  const std::vector<std::uint8_t> reliable_head{0x00, 0x00, 0x00, 0x1A};
  EXPECT_EQ(input->size(), 27U);
  EXPECT_EQ(std::vector<std::uint8_t>(input->begin(), input->begin() + 4), input_head);
  EXPECT_EQ(payload_text(*input), R"({"lane":"input_uplink"})");
  EXPECT_EQ(reliable_lane->size(), 30U);
  EXPECT_EQ(std::vector<std::uint8_t>(reliable_lane->begin(), reliable_lane->begin() + 4), reliable_head);
  EXPECT_EQ(payload_text(*reliable_lane), R"({"lane":"reliable_uplink"})");
}

// One row of the table below. The rows point at string literals, so they can be copied into the
// vector without owning their texts.
struct ReliableCase {
  const char* name;
  ClientReliableMessage message;
  const char* json;  // the message inside the envelope
};

// The rows pin how a missing value is written, which differs by field. An unset
// requested_session_id, side_id, aircraft_id or limit drops its key, and so does a takeover of
// false, but an unset leave reason is written as null. A UsernamePassword that is present but
// empty becomes {}, and an empty chat text stays "". The protocol_version comes from the message
// and not from the envelope: one row sends 65535 inside an envelope of version 10. The resume row
// needs all 64 unsigned bits of the account id.
TEST(MessagesUplink, EveryReliableKindIsWrittenByteExact) {
  const std::vector<ReliableCase> cases = {
      {"hello", HelloMessage{"ace \"one\""}, R"({"type":"hello","payload":{"callsign":"ace \"one\""}})"},
      {"authenticate with access token",
       AuthenticateMessage{AccessTokenCredential{"tok.en"}, "0.3.2", kProtocolVersion, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"access_token","access_token":"tok.en"},)"
       R"("client_version":"0.3.2","protocol_version":10}})"},
      {"authenticate with requested session",
       AuthenticateMessage{AccessTokenCredential{"t"}, "0.3.2", kProtocolVersion, "s-1"},
       R"({"type":"authenticate","payload":{"credential":{"kind":"access_token","access_token":"t"},)"
       R"("client_version":"0.3.2","protocol_version":10,"requested_session_id":"s-1"}})"},
      {"register without username_password",
       AuthenticateMessage{RegisterLocalAccountCredential{"ace", std::nullopt}, "v", 10, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"register_local_account","desired_callsign":"ace"},)"
       R"("client_version":"v","protocol_version":10}})"},
      {"register with empty username_password",
       AuthenticateMessage{RegisterLocalAccountCredential{"ace", UsernamePassword{}}, "v", 10, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"register_local_account","desired_callsign":"ace",)"
       R"("username_password":{}},"client_version":"v","protocol_version":10}})"},
      {"register with full username_password",
       AuthenticateMessage{RegisterLocalAccountCredential{"ace", UsernamePassword{"u", "p\\w"}}, "v", 10, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"register_local_account","desired_callsign":"ace",)"
       R"("username_password":{"username":"u","password":"p\\w"}},"client_version":"v","protocol_version":10}})"},
      {"resume",
       AuthenticateMessage{ResumeLocalAccountCredential{18446744073709551615ULL, "rt"}, "v", 10, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"resume_local_account",)"
       R"("account_id":18446744073709551615,"resume_token":"rt"},"client_version":"v","protocol_version":10}})"},
      {"reserved shape empty", AuthenticateMessage{ReservedUsernamePasswordShape{}, "v", 65535, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"username_password_reserved"},)"
       R"("client_version":"v","protocol_version":65535}})"},
      {"reserved shape password only",
       AuthenticateMessage{ReservedUsernamePasswordShape{std::nullopt, "pw"}, "v", 10, std::nullopt},
       R"({"type":"authenticate","payload":{"credential":{"kind":"username_password_reserved","password":"pw"},)"
       R"("client_version":"v","protocol_version":10}})"},
      {"join with session only", JoinSessionMessage{"s", std::nullopt, std::nullopt, false},
       R"({"type":"join_session","payload":{"session_id":"s"}})"},
      {"join with side and takeover", JoinSessionMessage{"s", "red", std::nullopt, true},
       R"({"type":"join_session","payload":{"session_id":"s","side_id":"red","takeover":true}})"},
      {"join with everything", JoinSessionMessage{"s", "red", "f1", true},
       R"({"type":"join_session","payload":{"session_id":"s","side_id":"red","selected_spawn_field_id":"f1","takeover":true}})"},
      {"leave without reason", LeaveSessionMessage{"s", std::nullopt},
       R"({"type":"leave_session","payload":{"session_id":"s","reason":null}})"},
      {"leave with reason", LeaveSessionMessage{"s", "bye"},
       R"({"type":"leave_session","payload":{"session_id":"s","reason":"bye"}})"},
      {"select side", SelectSideMessage{"blue"}, R"({"type":"select_side","payload":{"side_id":"blue"}})"},
      {"select spawn field", SelectSpawnFieldMessage{"f2"},
       R"({"type":"select_spawn_field","payload":{"field_id":"f2"}})"},
      {"spawn without aircraft", SpawnMessage{}, R"({"type":"spawn","payload":{}})"},
      {"spawn with aircraft", SpawnMessage{"a-7"}, R"({"type":"spawn","payload":{"aircraft_id":"a-7"}})"},
      {"return to ready room", ReturnToReadyRoomMessage{}, R"({"type":"return_to_ready_room","payload":{}})"},
      {"leaderboard with limit", RequestLeaderboardMessage{25},
       R"({"type":"request_leaderboard","payload":{"limit":25}})"},
      {"leaderboard without limit", RequestLeaderboardMessage{}, R"({"type":"request_leaderboard","payload":{}})"},
      {"chat team", ChatMessage{ChatChannel::Team, "hi"},
       R"({"type":"chat","payload":{"channel":"team","text":"hi"}})"},
      {"chat global", ChatMessage{ChatChannel::Global, ""},
       R"({"type":"chat","payload":{"channel":"global","text":""}})"},
      {"text command", TextCommandMessage{TextCommandLane::Command, "load_bomb"},
       R"({"type":"text_command","payload":{"lane":"command","text":"load_bomb"}})"},
      {"text command on the chat lane", TextCommandMessage{TextCommandLane::Chat, "x"},
       R"({"type":"text_command","payload":{"lane":"chat","text":"x"}})"},
  };
  // A mismatch does not end the loop, so one run reports every differing row, and the name tells
  // which one it was.
  for (const auto& c : cases) { EXPECT_EQ(reliable(c.message), wrap_reliable(c.json)) << c.name; }
}

// Checks the header along with the payload, which the table above leaves out. This greeting is 100
// bytes of JSON, so the header must announce 100 and the frame must hold 104 bytes.
TEST(MessagesUplink, GreetingFrameIsExact) {
  auto frame = encode_reliable_uplink_frame({kProtocolVersion, HelloMessage{"ace"}});
  ASSERT_TRUE(frame);
  expect_framed(
      *frame,
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"hello","payload":{"callsign":"ace"}}}})");
}

TEST(MessagesUplink, TextsAreEscapedAsTheWireRulesSay) {
  // Quote and backslash escaped, the five short control escapes, other
  // controls as \u00xx in lower case, everything else as its UTF-8 bytes.
  const std::string text = std::string("q\"b\\\b\t\n\f\r") + '\x01' + '\x1f' + "/\x7f\xc3\xa4\xf0\x9f\x9b\xa9";
  EXPECT_EQ(reliable(HelloMessage{text}),
            wrap_reliable(R"({"type":"hello","payload":{"callsign":"q\"b\\\b\t\n\f\r\u0001\u001f/)"
                          "\x7f\xc3\xa4\xf0\x9f\x9b\xa9\"}}"));
}

// Does for the input lane what reliable() does for the other one, with the same empty string on
// failure. The expected text has to include the envelope, as there is no wrapping helper for this
// lane.
std::string input_frame(const TickControlInput& input) {
  auto frame = encode_input_uplink_frame(ProtocolEnvelope<ClientTickCommand>{kProtocolVersion, input});
  EXPECT_TRUE(frame.has_value());
  return frame ? payload_text(*frame) : std::string();
}

TEST(MessagesUplink, NeutralInputFrameIsExact) {
  // The empty braces give default controls. Switches that are off are not treated alike:
  // fire_primary and fire_secondary are written as false, while toggle_ignition loses its key. The
  // two unset reports are dropped rather than written as null.
  TickControlInput input{7, "a-1", {}, std::nullopt, std::nullopt};
  auto frame = encode_input_uplink_frame({kProtocolVersion, input});
  ASSERT_TRUE(frame);
  const std::string expected =
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":7,)"
      R"("aircraft_id":"a-1","controls":{"pitch":0,"roll":0,"yaw":0,"throttle":0,"fire_primary":false,)"
      R"("fire_secondary":false}}}}})";
  expect_framed(*frame, expected);
  // Still runs when expect_framed stops at its own fatal assertion.
  EXPECT_EQ(frame->size(), 4 + expected.size());
}

// Drives several numbers to the ends of their ranges, so a narrower type or a wrong sign on the
// way to the JSON would change the digits.
TEST(MessagesUplink, BusyInputFrameIsExact) {
  TickControlInput input;
  input.tick = 4294967295U;
  input.aircraft_id = "a-2";
  input.controls = {-32768, 32767, -1, 255, true, true, true};
  // The literal 2147483648 does not fit a 32-bit int, so the smallest value is built as
  // -2147483647 - 1. A shot id of 0 counts as present and must be written.
  input.primary_report = FireReport{12, {-1, 0, 1}, -2147483647 - 1, 2147483647, 0};
  // Without a shot id the key disappears, in contrast to the 0 in the report above.
  input.secondary_report = FireReport{13, {5, 6, 7}, 45000, -90000, std::nullopt};
  const std::string expected =
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":4294967295,)"
      R"("aircraft_id":"a-2","controls":{"pitch":-32768,"roll":32767,"yaw":-1,"throttle":255,"fire_primary":true,)"
      R"("fire_secondary":true,"toggle_ignition":true},)"
      R"("primary_report":{"reference_tick":12,"origin":{"x":-1,"y":0,"z":1},"pitch_mdeg":-2147483648,)"
      R"("yaw_mdeg":2147483647,"client_shot_id":0},)"
      R"("secondary_report":{"reference_tick":13,"origin":{"x":5,"y":6,"z":7},"pitch_mdeg":45000,"yaw_mdeg":-90000}}}}})";
  EXPECT_EQ(input_frame(input), expected);
}

// A missing primary report leaves no null or gap behind: secondary_report comes right after
// controls. The writer is called without the encoder, so the text has neither the message type nor
// an envelope.
TEST(MessagesUplink, OnlyASecondaryReportFollowsControlsDirectly) {
  TickControlInput input{1, "a", {}, std::nullopt, FireReport{2, {}, 0, 0, 9}};
  EXPECT_EQ(write_tick_control_input(input).dump(),
            R"({"tick":1,"aircraft_id":"a","controls":{"pitch":0,"roll":0,"yaw":0,"throttle":0,"fire_primary":false,)"
            R"("fire_secondary":false},"secondary_report":{"reference_tick":2,"origin":{"x":0,"y":0,"z":0},)"
            R"("pitch_mdeg":0,"yaw_mdeg":0,"client_shot_id":9}})");
}

TEST(MessagesUplink, KeyCountsFollowTheOmissionRules) {
  ControlInputState controls;
  // Six keys are the four axes and the two fire switches; the seventh appears once toggle_ignition
  // is true.
  EXPECT_EQ(write_control_input_state(controls).size(), 6U);
  controls.toggle_ignition = true;
  auto with = write_control_input_state(controls);
  EXPECT_EQ(with.size(), 7U);
  // The first and last keys show that members keep the order in which they were written. Sorted
  // keys would start with fire_primary and end with yaw.
  EXPECT_EQ(with.items().begin().key(), "pitch");
  EXPECT_EQ(std::prev(with.end()).key(), "toggle_ignition");

  FireReport report;
  EXPECT_EQ(write_fire_report(report).size(), 4U);
  // Presence decides here, not the value: setting the id to 0 adds the fifth key.
  report.client_shot_id = 0;
  EXPECT_EQ(write_fire_report(report).size(), 5U);

  // The three keys left are tick, aircraft_id and controls, which are written even at their
  // defaults.
  EXPECT_EQ(write_tick_control_input(TickControlInput{}).size(), 3U);
}

}  // namespace

namespace {

// The encoders take either a frame record or the bare envelope, and both ways must give the same
// bytes. The last check pins the JSON of the record itself, before any header is added.
TEST(MessagesUplink, FrameRecordsEncodeLikeTheirEnvelopes) {
  const ProtocolEnvelope<ClientReliableMessage> reliable_env{kProtocolVersion, SpawnMessage{}};
  EXPECT_EQ(encode_reliable_uplink_frame(ReliableUplinkFrame(reliable_env)),
            encode_reliable_uplink_frame(reliable_env));
  const ProtocolEnvelope<ClientTickCommand> input_env{kProtocolVersion, TickControlInput{3, "a", {}, {}, {}}};
  EXPECT_EQ(encode_input_uplink_frame(InputUplinkFrame(input_env)), encode_input_uplink_frame(input_env));
  EXPECT_EQ(write_reliable_uplink_frame(ReliableUplinkFrame(reliable_env)).dump(),
            R"({"type":"envelope","payload":{"version":10,"message":{"type":"spawn","payload":{}}}})");
}

TEST(MessagesUplink, CredentialsAreWrittenUnchangedAndWritingNeverFails) {
  // Texts that are not UTF-8 cannot come from the client's own inputs; should
  // one reach the writer it still writes (the bad bytes replaced) instead of
  // failing with a text that could quote the credential.
  const std::string bad = std::string("pa\xff") + "ss";
  auto frame = encode_reliable_uplink_frame(
      {kProtocolVersion, AuthenticateMessage{ResumeLocalAccountCredential{1, bad}, "v", 10, std::nullopt}});
  ASSERT_TRUE(frame);
  // The byte 0xff cannot occur in UTF-8. It is replaced by EF BF BD, the encoding of U+FFFD, while
  // the letters on both sides stay, so the five-byte text is written as seven bytes.
  EXPECT_NE(payload_text(*frame).find("\"resume_token\":\"pa\xef\xbf\xbdss\""), std::string::npos);
  // Holds no quote, backslash or control character, so escaping leaves it alone and it can be
  // searched for word for word.
  const std::string token = "eyJhbGciOi.secret.sig";
  auto ok =
      encode_reliable_uplink_frame({kProtocolVersion, AuthenticateMessage{AccessTokenCredential{token}, "v", 10, {}}});
  ASSERT_TRUE(ok);
  EXPECT_NE(payload_text(*ok).find("\"access_token\":\"" + token + "\""), std::string::npos);
}

}  // namespace
