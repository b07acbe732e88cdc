#pragma once
// The game session: the test game server playing a game with one client.
// It answers authentication and join, seats aircraft at airfield slots of
// the built-in world with the real simulation core, steps that world at a
// fixed rate from the client's control inputs (bomb releases included) and
// sends the snapshot, replicated ticks and movement updates, each movement
// acknowledging the newest input it applied, and the combat signals of the
// bombs. Options script a spawn refused while the server is making room, a
// full field, a start in the air and a close. Loopback only, with the test
// server's certificate, and bounded by the server's lifetime.
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sim_command.h"
#include "core/sim_world.h"
#include "support/json/write_fwd.h"
#include "tests/peers/test_game_server.h"
#include "tests/peers/test_game_session_uplink.h"
#include "tests/peers/test_game_session_world.h"

namespace tavu::peers {

// The development access token the client sends with its dev fixture switch.
std::string dev_fixture_access_token();

struct ScriptedClose {
  std::uint32_t after_ticks = 0;  // world ticks after the join
  std::uint64_t code = 0;
  std::string reason = "session closed";
};

// The pilot's aircraft starts in the air above its slot instead of on the
// ground: this high, flying along the slot's heading at this speed, engine
// running, with these bombs aboard.
struct AirStart {
  std::int32_t height_mm = 60'000;
  std::int32_t speed_mm_s = 60'000;
  std::uint8_t bombs = 2;
};

struct TestGameSessionOptions {
  TestGameServerOptions server = {};
  std::string session_id = "test-session";
  // The token authentication accepts; any other is refused.
  std::string accepted_token = dev_fixture_access_token();
  // One world tick; tests may run the world faster than real time.
  std::chrono::nanoseconds tick_period{16'666'667};
  // A replicated tick every this many world ticks (a movement update on every tick).
  std::uint32_t replicated_every = 30;
  // The first this many spawn requests are refused: the server is making room.
  std::uint32_t making_room_refusals = 0;
  // Every field reports no free slot and every spawn is refused.
  bool fields_full = false;
  // These fields alone report no free slot and refuse spawns.
  std::set<std::string> full_fields;
  std::optional<ScriptedClose> close;
  std::optional<AirStart> air_start;
  // Limits on what one client may make the session hold.
  std::size_t max_frame_text_bytes = 64 * 1024;
  // Other aircraft, flown by the session from the join on: they circle near
  // the pilot's field firing bursts, start again in the air when they crash
  // or run dry, and chat now and then on the reliable lane.
  std::uint32_t bots = 0;
};

// What the session saw and did, for tests and the log.
struct SessionRecord {
  std::vector<std::string> reliable;        // wire names of the reliable messages, in order
  std::vector<std::string> refused_frames;  // read errors of frames that were skipped
  std::uint32_t inputs = 0;                 // control inputs read
  std::uint32_t ignition_toggles = 0;       // of the inputs applied
  std::uint8_t highest_throttle = 0;        // of the inputs applied
  std::uint32_t spawn_refusals = 0;
  std::optional<std::string> spawn_field_id;
  std::optional<std::string> spawn_slot_id;
  // The last flight: where and when it began, how far and how fast it went,
  // and the first tick the aircraft left the ground.
  std::uint64_t spawn_tick = 0;
  core::SimVec3 spawn_position;
  std::int64_t farthest_mm = 0;
  std::int64_t top_speed_mm_s = 0;
  std::optional<std::uint64_t> airborne_tick;
  std::uint32_t bombs_released = 0;  // by the pilot's inputs
  struct BombEnd {
    std::uint8_t outcome = 0;  // the core's: on an aircraft, the terrain or a static object
    core::SimVec3 point;
    std::uint64_t tick = 0;
  };
  std::vector<BombEnd> bomb_ends;  // of the pilot's bombs
  std::vector<std::string> chat;   // texts echoed back
  struct Close {
    std::uint64_t code = 0;
    std::string reason;
  };
  // How the client closed the connection, when it did.
  std::optional<Close> client_close;
  std::uint32_t reliable_sent = 0;  // reliable messages written to the client
  std::uint32_t acks_sent = 0;      // of those, acks of the client's reliable messages
  std::uint32_t bot_spawns = 0;
  std::uint32_t bot_rounds = 0;  // rounds the bots fired
};

class TestGameSession {
 public:
  static std::expected<std::unique_ptr<TestGameSession>, std::string> start(asio::io_context& io,
                                                                            const TestIdentity& identity,
                                                                            TestGameSessionOptions options = {});
  ~TestGameSession();

  asio::ip::udp::endpoint address() const { return server_->address(); }
  TestGameServer& server() { return *server_; }
  const SessionWorld& session_world() const { return world_; }

  // Accepts one client and plays until the client goes, the scripted close,
  // stop() or the server's lifetime ends. Fails when no client came.
  asio::awaitable<std::expected<void, std::string>> run(
      std::chrono::milliseconds accept_limit = std::chrono::seconds(10));

  // Ends the game at the next world tick.
  void stop() { stopping_ = true; }

  const core::SimWorld& world() const { return sim_; }
  // The client's aircraft in the world, once spawned.
  const core::SimAircraft* aircraft() const;
  std::optional<std::string> aircraft_id() const;
  // The newest input sequence number applied to the aircraft.
  std::optional<std::uint32_t> applied_input_seq() const { return applied_seq_; }
  const SessionRecord& record() const { return record_; }
  bool running() const { return running_; }

 private:
  TestGameSession(asio::io_context& io, TestGameSessionOptions options, SessionWorld world);

  void take_reliable();
  void take_inputs();
  void answer(const UplinkMessage& message);
  void answer_spawn();
  void step_world();
  void note_flight(const core::SimAircraft& a);
  // The wire id of an aircraft of the simulation.
  std::optional<std::string> wire_aircraft_id(std::uint64_t sim_id) const;
  // The combat signals of a step's events.
  json::ordered_json combat_signals(const std::vector<core::SimEvent>& events);
  // Answers are queued while a tick is worked out and sent after it.
  void send_reliable(std::string_view type, json::ordered_json payload);
  void send_snapshot();
  asio::awaitable<bool> flush();
  json::ordered_json member_json() const;
  const SessionField* spawn_field() const;
  bool field_full(const SessionField& field) const;
  // True when no field of `field`'s side has a free slot.
  bool side_fields_full(const SessionField* field) const;
  // The other aircraft (test_game_session_bots.cpp).
  struct Bot {
    std::uint64_t sim_id = 0;
    std::string aircraft_id;
    std::string player_id;
    std::string callsign;
    std::uint64_t spawned_tick = 0;
    std::int32_t hold_z_mm = 0;
  };
  void spawn_bot(Bot& bot, std::size_t index);
  void bot_commands(std::vector<core::SimCommand>& commands);
  void bot_chatter();
  void add_bot_records(json::ordered_json& members, json::ordered_json& aircraft) const;
  void add_bot_movement(json::ordered_json& movement) const;

  asio::io_context& io_;
  TestGameSessionOptions options_;
  SessionWorld world_;
  std::unique_ptr<TestGameServer> server_;
  core::SimWorld sim_;
  SessionRecord record_;

  // The uplinks by lane, found from their first frames, and how far each was read.
  std::optional<std::size_t> reliable_up_;
  std::optional<std::size_t> input_up_;
  std::size_t read_[2] = {0, 0};
  std::vector<std::pair<DownLane, std::string>> outbox_;
  // A spawn whose lifecycle signal the next replicated tick carries; that
  // tick goes out at once.
  bool spawn_signal_pending_ = false;

  // The one pilot.
  std::string callsign_ = "pilot";
  bool authenticated_ = false;
  bool joined_ = false;
  std::uint32_t join_tick_ = 0;
  std::optional<std::string> side_id_;
  std::optional<std::string> field_id_;
  std::optional<std::uint64_t> sim_aircraft_;
  std::optional<UplinkControlInput> newest_input_;  // newest read, not yet applied
  bool ignition_toggle_ = false;                    // asked since the last step
  std::uint32_t releases_asked_ = 0;                // bomb releases asked since the last step
  std::optional<std::uint32_t> applied_seq_;
  std::uint64_t next_message_id_ = 1;
  bool stopping_ = false;
  bool running_ = false;
  std::vector<Bot> bots_;
};

}  // namespace tavu::peers
