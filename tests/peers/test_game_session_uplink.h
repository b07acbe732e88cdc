#pragma once
// What the game session reads from the client: the lane record that opens
// each uplink, the reliable messages in their envelope and the per-tick
// control input. Read with the project's JSON engine: each frame is taken
// whole as a buffered value, then read into these records; unknown keys are
// skipped as the client's own readers skip them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavu::peers {

struct UplinkHello {
  std::string callsign;
};
struct UplinkCredential {
  std::string kind;
  std::optional<std::string> access_token;
};
struct UplinkAuthenticate {
  UplinkCredential credential;
  std::string client_version;
  std::uint16_t protocol_version = 0;
};
struct UplinkJoin {
  std::string session_id;
  std::optional<std::string> side_id;
  std::optional<std::string> selected_spawn_field_id;
  bool takeover = false;
};
struct UplinkLeave {
  std::string session_id;
};
struct UplinkSelectSide {
  std::string side_id;
};
struct UplinkSelectField {
  std::string field_id;
};
struct UplinkSpawn {
  std::optional<std::string> aircraft_id;
};
struct UplinkReadyRoom {};
struct UplinkLeaderboard {
  std::optional<std::uint16_t> limit;
};
struct UplinkChat {
  std::string channel;  // "global" or "team"
  std::string text;
};
struct UplinkTextCommand {
  std::string lane;
  std::string text;
};

struct UplinkMessage
    : std::variant<UplinkHello, UplinkAuthenticate, UplinkJoin, UplinkLeave, UplinkSelectSide, UplinkSelectField,
                   UplinkSpawn, UplinkReadyRoom, UplinkLeaderboard, UplinkChat, UplinkTextCommand> {
  using variant::variant;
};

// The wire name of the message's kind ("hello", "spawn", ...).
std::string_view uplink_message_name(const UplinkMessage& message);

struct UplinkControls {
  std::int16_t pitch = 0;
  std::int16_t roll = 0;
  std::int16_t yaw = 0;
  std::uint8_t throttle = 0;
  bool fire_primary = false;
  bool fire_secondary = false;
  bool toggle_ignition = false;
};

struct UplinkControlInput {
  std::uint32_t tick = 0;  // the client's input sequence number
  std::string aircraft_id;
  UplinkControls controls;
};

// The lane a client names in an uplink's first frame.
std::expected<std::string, std::string> read_uplink_lane(std::string_view payload);
// A frame of the reliable uplink: the message and the envelope's version.
struct UplinkReliable {
  std::uint16_t version = 0;
  UplinkMessage message;
};
std::expected<UplinkReliable, std::string> read_reliable_uplink(std::string_view payload);
std::expected<UplinkControlInput, std::string> read_input_uplink(std::string_view payload);

}  // namespace tavu::peers
