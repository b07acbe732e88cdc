/*
 * Turns the bytes of one client frame into a typed record or an error text. The constexpr
 * descriptors tie JSON keys and type tags to the records' fields, and the JSON engine picks one by
 * its json::For argument. Each public reader passes its payload through read_frame with its own
 * frame type, then strips the wrappers and hands back what lies inside. No state is kept between
 * calls, so the caller has to know which kind of frame it holds.
 */
#include "tests/peers/test_game_session_uplink.h"

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::peers {

namespace json = tavu::json;

constexpr auto json_descriptor(json::For<UplinkHello>) {
  return json::record<UplinkHello>("HelloMessage", json::required("callsign", &UplinkHello::callsign));
}
// The token is a std::optional, so a credential without one stays distinct from one with an empty
// token.
constexpr auto json_descriptor(json::For<UplinkCredential>) {
  using R = UplinkCredential;
  return json::record<R>("ClientAuthenticationCredential", json::required("kind", &R::kind),
                         json::optional("access_token", &R::access_token));
}
constexpr auto json_descriptor(json::For<UplinkAuthenticate>) {
  using R = UplinkAuthenticate;
  return json::record<R>("AuthenticateMessage", json::required("credential", &R::credential),
                         json::required("client_version", &R::client_version),
                         json::required("protocol_version", &R::protocol_version));
}
// Only the session is required. The two ids are empty optionals when absent, while takeover is a
// plain bool that starts as false.
constexpr auto json_descriptor(json::For<UplinkJoin>) {
  using R = UplinkJoin;
  return json::record<R>("JoinSessionMessage", json::required("session_id", &R::session_id),
                         json::optional("side_id", &R::side_id),
                         json::optional("selected_spawn_field_id", &R::selected_spawn_field_id),
                         json::defaulted("takeover", &R::takeover));
}
constexpr auto json_descriptor(json::For<UplinkLeave>) {
  return json::record<UplinkLeave>("LeaveSessionMessage", json::required("session_id", &UplinkLeave::session_id));
}
constexpr auto json_descriptor(json::For<UplinkSelectSide>) {
  return json::record<UplinkSelectSide>("SelectSideMessage", json::required("side_id", &UplinkSelectSide::side_id));
}
constexpr auto json_descriptor(json::For<UplinkSelectField>) {
  return json::record<UplinkSelectField>("SelectSpawnFieldMessage",
                                         json::required("field_id", &UplinkSelectField::field_id));
}
constexpr auto json_descriptor(json::For<UplinkSpawn>) {
  return json::record<UplinkSpawn>("SpawnMessage", json::optional("aircraft_id", &UplinkSpawn::aircraft_id));
}
// Carries no fields; the tag alone is the message.
constexpr auto json_descriptor(json::For<UplinkReadyRoom>) {
  return json::record<UplinkReadyRoom>("ReturnToReadyRoomMessage");
}
constexpr auto json_descriptor(json::For<UplinkLeaderboard>) {
  return json::record<UplinkLeaderboard>("RequestLeaderboardMessage",
                                         json::optional("limit", &UplinkLeaderboard::limit));
}
constexpr auto json_descriptor(json::For<UplinkChat>) {
  return json::record<UplinkChat>("ChatMessage", json::required("channel", &UplinkChat::channel),
                                  json::required("text", &UplinkChat::text));
}
constexpr auto json_descriptor(json::For<UplinkTextCommand>) {
  return json::record<UplinkTextCommand>("TextCommandMessage", json::required("lane", &UplinkTextCommand::lane),
                                         json::required("text", &UplinkTextCommand::text));
}
// The tags pair with the alternatives of UplinkMessage by position: "hello" with UplinkHello,
// "chat" with UplinkChat. A new message kind must take the same place in the variant, in this list
// and in kMessageNames.
constexpr auto json_descriptor(json::For<UplinkMessage>) {
  return json::tagged_enum<UplinkMessage>(
      "ClientReliableMessage", json::variant("hello"), json::variant("authenticate"), json::variant("join_session"),
      json::variant("leave_session"), json::variant("select_side"), json::variant("select_spawn_field"),
      json::variant("spawn"), json::variant("return_to_ready_room"), json::variant("request_leaderboard"),
      json::variant("chat"), json::variant("text_command"));
}
// toggle_ignition is the one control a client may leave out; it then stays false.
constexpr auto json_descriptor(json::For<UplinkControls>) {
  using R = UplinkControls;
  return json::record<R>("ControlInputState", json::required("pitch", &R::pitch), json::required("roll", &R::roll),
                         json::required("yaw", &R::yaw), json::required("throttle", &R::throttle),
                         json::required("fire_primary", &R::fire_primary),
                         json::required("fire_secondary", &R::fire_secondary),
                         json::defaulted("toggle_ignition", &R::toggle_ignition));
}
// The controls object is read through the descriptor above.
constexpr auto json_descriptor(json::For<UplinkControlInput>) {
  using R = UplinkControlInput;
  return json::record<R>("TickControlInput", json::required("tick", &R::tick),
                         json::required("aircraft_id", &R::aircraft_id), json::required("controls", &R::controls));
}
namespace {

struct LaneRecord {
  std::string lane;
};

// The version and message pair shared by both uplinks; M decides which messages the frame may
// carry.
template <class M>
struct Envelope {
  std::uint16_t version = 0;
  M message;
};

// A variant with a single alternative, so that the outer "envelope" tag is read and checked like
// any other tag. Deriving from std::variant makes a distinct type that can have a descriptor of
// its own, and the using line brings in the constructors.
struct ReliableFrame : std::variant<Envelope<UplinkMessage>> {
  using variant::variant;
};

// Again one alternative, here for the "control_input" tag. A reliable message sent in an input
// frame is therefore an error.
struct InputMessage : std::variant<UplinkControlInput> {
  using variant::variant;
};

struct InputFrame : std::variant<Envelope<InputMessage>> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<LaneRecord>) {
  return json::record<LaneRecord>("ClientLaneBootstrap", json::required("lane", &LaneRecord::lane));
}
// One template serves both envelopes; the message is read by the descriptor of whichever M is
// given.
template <class M>
constexpr auto json_descriptor(json::For<Envelope<M>>) {
  using R = Envelope<M>;
  return json::record<R>("ProtocolEnvelope", json::required("version", &R::version),
                         json::required("message", &R::message));
}
constexpr auto json_descriptor(json::For<ReliableFrame>) {
  return json::tagged_enum<ReliableFrame>("ReliableUplinkFrame", json::variant("envelope"));
}
constexpr auto json_descriptor(json::For<InputMessage>) {
  return json::tagged_enum<InputMessage>("ClientTickCommand", json::variant("control_input"));
}
// An input frame has two tags to pass: "envelope" outside and "control_input" around the message.
constexpr auto json_descriptor(json::For<InputFrame>) {
  return json::tagged_enum<InputFrame>("InputUplinkFrame", json::variant("envelope"));
}

// Reads a whole frame as a buffered value first, then the record from it, so
// a payload written before its "type" reads the same as one written after.
template <class T>
std::expected<T, std::string> read_frame(std::string_view payload) {
  // Fails here when the payload is not a JSON document, and at the next step when it is one of the
  // wrong shape. Callers get both as display text.
  auto value = json::read_document<json::Value>(payload);
  if (!value) return std::unexpected(value.error().display());
  auto record = json::read_content<T>(*value);
  if (!record) return std::unexpected(record.error().display());
  return std::move(*record);
}

// Indexed by the variant's index, so the order must be that of the alternatives in UplinkMessage:
// index 0 is "hello", index 6 is "spawn".
constexpr std::string_view kMessageNames[] = {
    "hello", "authenticate",         "join_session",        "leave_session", "select_side",  "select_spawn_field",
    "spawn", "return_to_ready_room", "request_leaderboard", "chat",          "text_command",
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(std::size(kMessageNames) == std::variant_size_v<UplinkMessage::variant>);

}  // namespace

// The view points at a string literal, so it stays valid after the message is gone.
std::string_view uplink_message_name(const UplinkMessage& message) { return kMessageNames[message.index()]; }

// Returns the lane name as sent; whether it is a known lane is for the caller to decide.
std::expected<std::string, std::string> read_uplink_lane(std::string_view payload) {
  auto lane = read_frame<LaneRecord>(payload);
  if (!lane) return support::forward_error(lane);
  return std::move(lane->lane);
}

// The version is passed on unchecked beside the message, so the caller can answer a client that
// speaks another one.
std::expected<UplinkReliable, std::string> read_reliable_uplink(std::string_view payload) {
  auto frame = read_frame<ReliableFrame>(payload);
  if (!frame) return support::forward_error(frame);
  // Cannot throw: the frame type has only this alternative.
  auto& envelope = std::get<0>(*frame);
  return UplinkReliable{envelope.version, std::move(envelope.message)};
}

// Returns the bare control input; unlike the reliable reader it does not pass the envelope's
// version on.
std::expected<UplinkControlInput, std::string> read_input_uplink(std::string_view payload) {
  auto frame = read_frame<InputFrame>(payload);
  if (!frame) return support::forward_error(frame);
  // The inner get opens the frame to reach its envelope, the outer one opens the message. Both
  // variants have one alternative, and the moves spare a copy of the aircraft id.
  return std::get<0>(std::move(std::get<0>(*frame).message));
}

}  // namespace tavu::peers
