// The network client's pure parts: error texts, log words, the reliable
// downlink log, input merging and the control-edge log.
#include <gtest/gtest.h>

#include "client/net/input_uplink.h"
#include "client/net/log_words.h"
#include "client/net/network_types.h"
#include "client/net/reliable_log.h"
#include "client/net/session.h"

namespace tavu::net {
namespace {

using protocol::FireReport;
using protocol::TickControlInput;
using K = ClientNetworkErrorKind;

// Three forms are covered: a codec error shown with no prefix, kinds with a fixed sentence, and
// kinds whose prefix is followed by the cause. Other tests and log lines match on these texts, so
// a change of wording shows up here first.
TEST(SessionErrors, TextsFollowTheirPrefixes) {
  EXPECT_EQ(ClientNetworkError::frame_codec(protocol::FrameCodecError::length_mismatch(12, 3)).display(),
            "frame payload expected 12 bytes but only 3 were provided");
  EXPECT_EQ((ClientNetworkError{K::ReadCertificate, "/x/cert.der", "gone", {}}.display()),
            "failed to read server certificate at /x/cert.der: gone");
  EXPECT_EQ(ClientNetworkError::of(K::JoinThread).display(), "failed to join client network thread");
  EXPECT_EQ(ClientNetworkError::of(K::EventChannelClosed).display(), "client event channel closed unexpectedly");
  EXPECT_EQ(ClientNetworkError::of(K::CommandChannelClosed).display(), "client command channel closed unexpectedly");
  // The one-letter cause makes the whole expected text visible, including the colon and the single
  // space before the cause.
  const std::pair<K, std::string> prefixed[] = {
      {K::SpawnThread, "failed to spawn client network thread: c"},
      {K::BindEndpoint, "failed to bind client endpoint: c"},
      {K::ConfigureQuic, "failed to configure QUIC client: c"},
      {K::BeginConnection, "failed to begin QUIC connection: c"},
      {K::Connection, "QUIC connection failed: c"},
      {K::ReadDownlink, "failed to read framed downlink: c"},
      {K::WriteUplink, "failed to write framed uplink: c"},
  };
  for (const auto& [kind, text] : prefixed) { EXPECT_EQ(ClientNetworkError::with_cause(kind, "c").display(), text); }
}

TEST(SessionLogWords, SanitizeMakesOneWord) {
  // Each replaced character gives its own underscore and runs are not collapsed: the space and the
  // # before the 1 become two.
  EXPECT_EQ(sanitize_log_value("blue team #1"), "blue_team__1");
  // The two UTF-8 bytes of the last letter are one character and give one underscore. Ill-formed
  // input, further down, is counted by the byte instead.
  EXPECT_EQ(sanitize_log_value("caf\xc3\xa9"), "caf_");
  // An empty value becomes a dash, so a key=value pair in the log still has a value.
  EXPECT_EQ(sanitize_log_value(""), "-");
  EXPECT_EQ(sanitize_log_value("a:b.c/d-e_f"), "a:b.c/d-e_f");
  EXPECT_EQ(sanitize_log_value("x=1\ny"), "x_1_y");
  // The result is cut at 96 characters; 200 go in here.
  EXPECT_EQ(sanitize_log_value(std::string(200, 'q')), std::string(96, 'q'));
  EXPECT_EQ(sanitize_log_value("\xe3\x81\x82\xe3\x81\x84"), "__");
  EXPECT_EQ(sanitize_log_value("\xff\xfe"), "__");  // ill-formed bytes count one each
}

// The line tells whether a token is set, as authenticate=0 or 1, and leaves the token itself out.
TEST(SessionLogWords, InitialReliableLine) {
  NetworkClientSettings s;
  s.session = "blue team #1";
  EXPECT_EQ(initial_reliable_line(s),
            "client_network_initial_reliable authenticate=0 session=blue_team__1 auto_spawn=0");
  s.access_token = support::SecretText("secret-token");
  s.auto_spawn = true;
  s.session = "";
  const auto line = initial_reliable_line(s);
  EXPECT_EQ(line, "client_network_initial_reliable authenticate=1 session=- auto_spawn=1");
  // The brackets keep the port's colon apart from those of an IPv6 address; an IPv4 address goes
  // without.
  EXPECT_EQ(format_endpoint(asio::ip::udp::endpoint(asio::ip::make_address("::1"), 7)), "[::1]:7");
  EXPECT_EQ(format_endpoint(asio::ip::udp::endpoint(asio::ip::make_address("10.0.0.2"), 443)), "10.0.0.2:443");
}

TEST(SessionLogWords, ChatLinesGiveTheLengthNeverTheText) {
  using Chat = NetworkCommand::Chat;
  // Bytes, not characters; a text that looks like log words stays out of the line.
  EXPECT_EQ(chat_submitted_line(Chat{protocol::ChatChannel::Global, "caf\xc3\xa9"}),
            "client_chat_event phase=submitted channel=global text_bytes=5");
  // The 31 bytes are 4 for x=1 and its newline plus 27 for the rest. None of them reach the line,
  // so the text cannot pass for a second log entry.
  EXPECT_EQ(chat_submitted_line(Chat{protocol::ChatChannel::Team, "x=1\nclient_chat_event phase=ack"}),
            "client_chat_event phase=submitted channel=team text_bytes=31");
  EXPECT_EQ(chat_submitted_line(Chat{protocol::ChatChannel::Team, ""}),
            "client_chat_event phase=submitted channel=team text_bytes=0");
  // The reason is the error's display text with its spaces kept. It stands last on the line, so no
  // later key can be confused with it.
  EXPECT_EQ(chat_send_failed_line(ClientNetworkError::with_cause(K::WriteUplink, "stream reset")),
            "client_chat_event phase=send_failed reason=failed to write framed uplink: stream reset");
  // The reason can carry the server's words: it cannot start a new line.
  EXPECT_EQ(chat_send_failed_line(ClientNetworkError::with_cause(K::Connection, "closed\nfake_line x=1")),
            "client_chat_event phase=send_failed reason=QUIC connection failed: closed\\nfake_line x=1");
}

// Goes through rejection_code_from_text, so a test can pass a code the client knows or any other
// text.
protocol::ServerReliableMessage reject(std::string code, std::optional<std::string> detail) {
  protocol::ServerReject r;
  r.reason = protocol::rejection_code_from_text(std::move(code));
  r.detail = std::move(detail);
  return r;
}

// Pairs each message with the tail of its line; the shared start is added in the loop. The inputs
// mix plain values with empty, overlong and multi-line ones, because server text must stay within
// one log line.
TEST(SessionReliableLog, OneLinePerKind) {
  using namespace protocol;
  // Only the space is replaced here; colon, slash, dot, hyphen and underscore pass through.
  ServerAck spaced{std::nullopt, "joined blue: ok/1.0-x_y", std::nullopt};
  ServerAck empty{std::nullopt, "", std::nullopt};
  // With an assignment the line shows aircraft, field and slot in place of the detail, which is
  // why that text is absent from the expected line.
  ServerAck assigned{std::nullopt, "ignored", SpawnAssignment{"ac 1", "field-1", "slot:2", std::nullopt}};
  LeaderboardSnapshot board;
  SessionLifecycleNotice life{"s 1", SessionLifecycleState::Joined, std::nullopt};
  // The detail is present but empty, unlike the nullopt above it; both must print as a dash.
  SessionLifecycleNotice life_empty{"s", SessionLifecycleState::Closed, std::string()};
  auto replay = std::make_unique<ReplayCaptureStatus>();
  replay->session_id = "s";
  replay->state = ReplayCaptureState::Degraded;
  replay->degraded = true;
  ServerAuthenticationReject auth_reject;
  auth_reject.code = rejection_code_from_text("access_token_expired");
  std::vector<std::pair<ServerReliableMessage, std::string>> cases;
  cases.emplace_back(spaced, "ack spawn_assignment=0 detail=joined_blue:_ok/1.0-x_y");
  cases.emplace_back(empty, "ack spawn_assignment=0 detail=-");
  cases.emplace_back(assigned, "ack spawn_assignment=1 aircraft=ac_1 field=field-1 slot=slot:2");
  // detail_present reports whether the field is there, not whether it has text: an empty string
  // gives 1, nullopt gives 0.
  cases.emplace_back(reject("arena_full", std::string()),
                     "reject reason=arena_full detail_present=1 spawn_rejection=0");
  // A code outside the known set is printed as received, spaces included; it does not go through
  // the one-word rule used for details.
  cases.emplace_back(reject("brand new code", std::nullopt),
                     "reject reason=brand new code detail_present=0 spawn_rejection=0");
  // The newline comes out as a backslash and an n, two visible characters, so the code stays on
  // its line.
  cases.emplace_back(reject("evil\ncode", std::nullopt),
                     "reject reason=evil\\ncode detail_present=0 spawn_rejection=0");
  cases.emplace_back(ServerAuthenticationAck{}, "auth_ack");
  cases.emplace_back(auth_reject, "auth_reject code=access_token_expired detail_present=0");
  cases.emplace_back(ServerChatMessage{}, "chat");
  cases.emplace_back(board, "leaderboard_snapshot rows=0");
  cases.emplace_back(ServerNotice{std::string(200, 'n')}, "notice detail=" + std::string(96, 'n'));
  cases.emplace_back(life, "session_lifecycle session=s_1 state=Joined detail=-");
  cases.emplace_back(life_empty, "session_lifecycle session=s state=Closed detail=-");
  // replay is a unique_ptr and has to be moved in, so its fields are all set before this point.
  // Its missing capture prints as a dash.
  cases.emplace_back(std::move(replay), "replay_status session=s state=Degraded capture=- degraded=1");
  for (const auto& [message, tail] : cases) {
    EXPECT_EQ(format_reliable_downlink(message), "client_reliable_downlink kind=" + tail);
  }
}

// Pitch repeats the tick, so after a merge the pitch shows which frame the controls came from.
TickControlInput frame(std::uint32_t tick, std::string aircraft = "ac") {
  TickControlInput f;
  f.tick = tick;
  f.aircraft_id = std::move(aircraft);
  f.controls.pitch = static_cast<std::int16_t>(tick);
  return f;
}

// A report without an id is still a report; passing nullopt here is not the same as leaving a
// frame's report unset.
FireReport report(std::optional<std::uint32_t> id) {
  FireReport r;
  r.client_shot_id = id;
  return r;
}

// The slot holds the merged frame between calls, and the return value is a frame that could not be
// merged, so an empty result means nothing was displaced. Levels such as pitch come from the
// newest frame, while one-time events from older frames must survive.
TEST(SessionCoalescing, MergesKeepingEveryEdgeAndTheNewestControls) {
  std::optional<TickControlInput> slot;
  EXPECT_FALSE(coalesce_control_input(slot, frame(1)));
  auto second = frame(2);
  // The third frame has this flag off, yet the merged frame must keep it on: a toggle lost in
  // merging would be a key press lost.
  second.controls.toggle_ignition = true;
  EXPECT_FALSE(coalesce_control_input(slot, second));
  auto third = frame(3);
  third.controls.throttle = 200;
  EXPECT_FALSE(coalesce_control_input(slot, third));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->tick, 3u);
  EXPECT_EQ(slot->controls.pitch, 3);
  EXPECT_EQ(slot->controls.throttle, 200);
  EXPECT_TRUE(slot->controls.toggle_ignition);

  // A primary report, then none: one frame with the report, fire_primary on.
  slot.reset();
  auto shot = frame(1);
  shot.primary_report = report(5);
  shot.controls.fire_primary = true;
  coalesce_control_input(slot, shot);
  coalesce_control_input(slot, frame(2));
  // Shot 5 comes from frame 1 although the tick has moved on to 2.
  EXPECT_EQ(slot->primary_report, report(5));
  EXPECT_TRUE(slot->controls.fire_primary);
  EXPECT_EQ(slot->tick, 2u);

  // fire_primary without a report counts only through the newer frame.
  slot.reset();
  auto held = frame(1);
  held.controls.fire_primary = true;
  coalesce_control_input(slot, held);
  coalesce_control_input(slot, frame(2));
  EXPECT_FALSE(slot->controls.fire_primary);

  // A secondary report sets fire_secondary on the merged frame.
  slot.reset();
  auto bomb = frame(1);
  // Neither frame sets fire_secondary, so the flag in the result can come only from this report,
  // which has no shot id.
  bomb.secondary_report = report(std::nullopt);
  coalesce_control_input(slot, bomb);
  coalesce_control_input(slot, frame(2));
  EXPECT_TRUE(slot->controls.fire_secondary);
}

// A frame has room for one primary report, and it belongs to one aircraft. When either would be
// lost, the older frame is handed back and the newer one takes the slot, so sending the returned
// frame first keeps the order.
TEST(SessionCoalescing, HandsBackWhatCannotMerge) {
  std::optional<TickControlInput> slot;
  auto a = frame(1);
  a.primary_report = report(1);
  auto b = frame(2);
  b.primary_report = report(2);
  coalesce_control_input(slot, a);
  auto out = coalesce_control_input(slot, b);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, a);
  EXPECT_EQ(*slot, b);

  // The slot holds b from the step above. This frame has no report to clash with b's, so the
  // aircraft id alone prevents the merge.
  auto other = frame(3, "other");
  out = coalesce_control_input(slot, other);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, b);
  EXPECT_EQ(*slot, other);
}

TEST(SessionControlEdges, SwitchWordsAndLines) {
  // The lookup is passed in and answers the same for whichever name is asked, so the test does not
  // depend on the process environment.
  const auto with = [](std::optional<std::string> v) {
    return control_edge_log_enabled([v](std::string_view) { return v; });
  };
  // Surrounding spaces and letter case are ignored, but other words and numbers, like those below,
  // leave the log off.
  EXPECT_TRUE(with(" On "));
  EXPECT_TRUE(with("TRUE"));
  EXPECT_TRUE(with("1"));
  EXPECT_FALSE(with("enabled"));
  EXPECT_FALSE(with("2"));
  EXPECT_FALSE(with(std::nullopt));
  EXPECT_FALSE(with(std::string("\xff")));

  auto f = frame(7);
  f.controls.fire_primary = true;
  EXPECT_FALSE(control_edge_line(f));  // fire_primary alone is no edge
  // The report makes the frame an edge even without an id, which prints as a dash. The expected
  // pitch=7 comes from the helper, which copies the tick.
  f.primary_report = report(std::nullopt);
  EXPECT_EQ(*control_edge_line(f),
            "client_control_uplink env=TAVU_CONTROL_EDGE_LOG tick=7 aircraft=ac pitch=7 roll=0 yaw=0 throttle=0 "
            "ignition=false fire_primary=true fire_secondary=false primary_report=true primary_shot_id=- "
            "secondary_report=false secondary_shot_id=-");
  EXPECT_EQ(format_shot_id(report(42)), "42");
  // No report and a report without an id print the same dash; the primary_report flag in the line
  // tells them apart.
  EXPECT_EQ(format_shot_id(std::nullopt), "-");
}

}  // namespace
}  // namespace tavu::net
