/*
 * Plays a whole game session for one client on top of TestGameServer, with a simulation world
 * behind it. After the accept, run() repeats one turn per tick: take_reliable() and take_inputs()
 * work through the recorded uplink frames, step_world() advances the world, and flush() sends what
 * the turn produced. Answers and updates are queued in outbox_ and leave in the order they were
 * made. A client has to authenticate, then join, before its other requests are served. Answers and
 * steps share the chosen side and field, the aircraft and the waiting input, while record_ gathers
 * what a test can check afterwards.
 */
#include "tests/peers/test_game_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "client/shell/dev_auth_fixture_token.h"
#include "core/fixed_math.h"
#include "core/sim_command.h"
#include "core/sim_tick.h"
#include "tests/peers/test_game_session_downlink.h"
#include "tests/peers/test_runner.h"
#include "support/try.h"

namespace tavu::peers {
namespace {

using Clock = std::chrono::steady_clock;

// The one pilot's names: the simulation's numbers and the wire's texts.
constexpr std::uint64_t kPlayer = 1;
constexpr std::uint64_t kAccount = 1;
constexpr std::uint64_t kAircraft = 1;
constexpr std::string_view kPlayerId = "p1";
constexpr std::string_view kAircraftId = "a1";
// A fixed stamp keeps the session's messages the same from run to run.
constexpr std::string_view kStamp = "2026-01-01T00:00:00Z";
// Used only in the text that answers load_bomb; whether another bomb fits is decided by the core.
constexpr std::uint8_t kMaxBombs = 4;
// The test game server's answer to an accept that met no client in time.
constexpr std::string_view kNoClientYet = "no client within the time limit";

// Texts from the client are valid UTF-8 as read; a replacement character
// rather than an exception should one ever not be.
std::string wire_text(const ojson& doc) { return doc.dump(-1, ' ', false, ojson::error_handler_t::replace); }

// Clearance above the ground that counts as flying rather than a bounce on the roll.
constexpr std::int32_t kAirborneClearanceMm = 3000;

// The slot's pose lifted into the air and set flying along its heading.
core::SimPose air_start_pose(core::SimPose pose, const AirStart& air) {
  pose.z = core::sat_add32(pose.z, air.height_mm);
  pose.pitch = 0;
  // Heading is in thousandths of a degree, with zero along +y. At 90000 and 50,000 mm/s the sine
  // is 1 and the cosine truncates away, so vx is 50,000 and vy is 0.
  const double heading = pose.heading / 1000.0 * M_PI / 180.0;
  pose.vx = static_cast<std::int32_t>(air.speed_mm_s * std::sin(heading));
  pose.vy = static_cast<std::int32_t>(air.speed_mm_s * std::cos(heading));
  return pose;
}

// Whole millimetres of a vector's length; doubles, so no component can overflow.
std::int64_t length_mm(double x, double y, double z) {
  return static_cast<std::int64_t>(std::sqrt(x * x + y * y + z * z));
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

ojson text_or_null(const std::optional<std::string>& s) { return s ? ojson(*s) : ojson(nullptr); }

// The ignition toggle is not copied here: step_world() turns it into a command of its own, because
// it is an event and not a held control.
core::SimControls sim_controls(const UplinkControls& c) {
  core::SimControls s;
  s.pitch = c.pitch;
  s.roll = c.roll;
  s.yaw = c.yaw;
  s.throttle = c.throttle;
  s.fire_primary = c.fire_primary ? 1 : 0;
  s.fire_secondary = c.fire_secondary ? 1 : 0;
  return s;
}

// With no detail the key is left out altogether rather than sent as null.
ojson reject(std::string_view reason, std::optional<std::string> detail) {
  ojson r{{"reason", reason}};
  if (detail) r["detail"] = *detail;
  return r;
}

}  // namespace

// sizeof works here only while the token is a char array; on a pointer it would give the pointer's
// size. The minus one leaves out a literal's closing zero.
std::string dev_fixture_access_token() { return std::string(kDevAuthFixtureToken, sizeof kDevAuthFixtureToken - 1); }

TestGameSession::TestGameSession(asio::io_context& io, TestGameSessionOptions options, SessionWorld world)
    : io_(io), options_(std::move(options)), world_(std::move(world)), sim_(core::new_sim_world(0)) {
  sim_.terrain = world_.terrain;
}

TestGameSession::~TestGameSession() = default;

std::expected<std::unique_ptr<TestGameSession>, std::string> TestGameSession::start(asio::io_context& io,
                                                                                    const TestIdentity& identity,
                                                                                    TestGameSessionOptions options) {
  auto world = load_builtin_session_world();
  if (!world) return support::forward_error(world);
  // The world is loaded first, so a failure there opens no socket. The server also has to take its
  // options before `options` is moved into the session below.
  auto server = TestGameServer::start(io, identity, options.server);
  if (!server) return support::forward_error(server);
  std::unique_ptr<TestGameSession> session(new TestGameSession(io, std::move(options), std::move(*world)));
  session->server_ = std::move(*server);
  return session;
}

// Looked up by number on each call, and null while the pilot has no aircraft, which is the case
// before a spawn and again after a return to the ready room.
const core::SimAircraft* TestGameSession::aircraft() const {
  return sim_aircraft_ ? core::find_aircraft(sim_, *sim_aircraft_) : nullptr;
}

std::optional<std::string> TestGameSession::aircraft_id() const {
  if (!sim_aircraft_) return std::nullopt;
  return std::string(kAircraftId);
}

asio::awaitable<std::expected<void, std::string>> TestGameSession::run(std::chrono::milliseconds accept_limit) {
  // Waited for in short turns, so stop() ends the wait too.
  const auto accept_until = Clock::now() + accept_limit;
  // Starts out as the timeout error, so a limit of zero, or a stop before the first turn, still
  // reports a failure.
  std::expected<void, std::string> accepted = std::unexpected(std::string(kNoClientYet));
  while (!stopping_ && !server_->stopped()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(accept_until - Clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    // A limit of 500 ms is spent in turns of about 200, 200 and 100 ms. Only the plain timeout
    // leads to another turn; a different error, such as uplinks opened too late, ends the run.
    accepted = co_await server_->accept_client(std::min(left, std::chrono::milliseconds(200)));
    if (accepted || accepted.error() != kNoClientYet) break;
  }
  if (!accepted) co_return accepted;
  running_ = true;
  auto next = Clock::now() + options_.tick_period;
  asio::steady_timer timer(io_);
  // Each turn is one world tick; the server's lifetime bounds the count.
  while (!stopping_ && !server_->stopped()) {
    // Reliable frames come first because they settle which uplink carries inputs, and because a
    // spawn answered here gives this turn's inputs an aircraft; take_inputs() passes over inputs
    // that have none.
    take_reliable();
    take_inputs();
    step_world();
    // A failed send ends the loop but not with an error: once a client was accepted, run() returns
    // success however the session ended, and tests look at record_ for the rest.
    if (!co_await flush()) break;
    // Counted in world ticks from the join, not from the accept. It stands after flush(), so this
    // tick's messages are written before the close.
    if (options_.close && joined_ && sim_.tick - join_tick_ >= options_.close->after_ticks) {
      server_->close(options_.close->code, options_.close->reason);
      break;
    }
    // The client is gone once both uplinks have ended.
    if (server_->uplink_error(0) && server_->uplink_error(1)) break;
    timer.expires_at(next);
    asio::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Stepping the due time, not the current time, keeps a steady rate whatever a turn costs. With
    // a 20 ms period, a turn due at 100 that wakes at 135 would next be due at 120, already past,
    // so it is set to 155 and the missed tick is dropped.
    next += options_.tick_period;
    // A late wake-up does not make the world race to catch up.
    if (next < Clock::now()) next = Clock::now() + options_.tick_period;
  }
  // The peer's close, when the client was the one to close.
  if (auto e = server_->connection().close_error(); e && e->kind == net::QuicErrorKind::ApplicationClosed)
    record_.client_close = SessionRecord::Close{e->code, e->detail};
  running_ = false;
  co_return std::expected<void, std::string>{};
}

// ---- uplinks

void TestGameSession::take_reliable() {
  // Both uplinks open with their lane; later frames follow that lane.
  for (std::size_t up = 0; up < 2; ++up) {
    // Frames stay in the server's list, and read_ counts how many of them this session has used on
    // each uplink. No coroutine can add frames while this method runs, as it does not suspend.
    const auto& frames = server_->received(up);
    if (read_[up] > 0 || frames.empty()) continue;
    // Counted as read before it is parsed, so a bad lane frame is refused once. That uplink then
    // has no lane, and its later frames are left unread.
    read_[up] = 1;
    auto lane = read_uplink_lane(text_of(frames[0]));
    if (!lane) {
      record_.refused_frames.push_back(lane.error());
    } else if (*lane == "reliable_uplink") {
      reliable_up_ = up;
    } else if (*lane == "input_uplink") {
      input_up_ = up;
    } else {
      record_.refused_frames.push_back(fmt::format("unknown lane {}", *lane));
    }
  }
  if (!reliable_up_) return;
  const auto& frames = server_->received(*reliable_up_);
  while (read_[*reliable_up_] < frames.size()) {
    // The count moves on before the frame is examined; otherwise each `continue` below would meet
    // the same bad frame for ever.
    const Bytes& frame = frames[read_[*reliable_up_]++];
    // This limit only skips the frame and records it, while the server's own max_frame_bytes ends
    // the uplink's reader.
    if (frame.size() > options_.max_frame_text_bytes) {
      record_.refused_frames.push_back("reliable frame too large");
      continue;
    }
    auto message = read_reliable_uplink(text_of(frame));
    if (!message) {
      record_.refused_frames.push_back(message.error());
      continue;
    }
    // Recorded before it is answered, so a request that is then rejected appears in the record as
    // well.
    record_.reliable.emplace_back(uplink_message_name(message->message));
    answer(message->message);
  }
}

void TestGameSession::take_inputs() {
  if (!input_up_) return;
  const auto& frames = server_->received(*input_up_);
  while (read_[*input_up_] < frames.size()) {
    const Bytes& frame = frames[read_[*input_up_]++];
    if (frame.size() > options_.max_frame_text_bytes) {
      record_.refused_frames.push_back("input frame too large");
      continue;
    }
    auto input = read_input_uplink(text_of(frame));
    if (!input) {
      record_.refused_frames.push_back(input.error());
      continue;
    }
    ++record_.inputs;
    // Only inputs for the pilot's aircraft, newest first: an older number
    // arriving late never moves the controls back.
    if (!sim_aircraft_ || input->aircraft_id != kAircraftId) continue;
    if (applied_seq_ && input->tick <= *applied_seq_) continue;
    // applied_seq_ bars numbers already stepped and newest_input_ bars those older than the one
    // waiting. With 10 applied and 12 waiting, 11 passes the first test and fails this one. Equal
    // numbers fail too, so a repeated frame cannot toggle the ignition twice.
    if (newest_input_ && input->tick <= newest_input_->tick) continue;
    // The ignition toggle and the bomb release are one-shots: kept even
    // when a newer input replaces this one before the next step.
    if (input->controls.toggle_ignition) ignition_toggle_ = !ignition_toggle_;
    // Releases add up, whereas two toggles before a step cancel out. If inputs 5 and 6 both fire
    // and 7 does not, the step uses the controls of 7 with two bomb releases.
    if (input->controls.fire_secondary) ++releases_asked_;
    newest_input_ = std::move(*input);
  }
}

// ---- answers

asio::awaitable<bool> TestGameSession::flush() {
  std::vector<std::pair<DownLane, std::string>> out;
  // The queue is taken whole because the loop suspends at each send; a message queued meanwhile
  // goes to the fresh outbox_ instead of disturbing the iteration. If a send fails, the rest of
  // this batch is dropped.
  out.swap(outbox_);
  for (const auto& [lane, text] : out) {
    const Bytes bytes = text_bytes(text);
    auto sent = co_await server_->send_frame(lane, bytes);
    if (!sent) co_return false;
  }
  co_return true;
}

void TestGameSession::send_reliable(std::string_view type, ojson payload) {
  // Counted when queued, so the totals can include messages that a failed flush() never sent.
  ++record_.reliable_sent;
  if (type == "ack") ++record_.acks_sent;
  outbox_.emplace_back(DownLane::Reliable, wire_text(reliable_downlink(type, std::move(payload))));
}

ojson TestGameSession::member_json() const {
  ojson member{{"player_id", kPlayerId},
               {"account_id", kAccount},
               {"callsign", callsign_},
               {"aircraft_id", sim_aircraft_ ? ojson(kAircraftId) : ojson(nullptr)},
               {"side_id", text_or_null(side_id_)},
               {"selected_spawn_field_id", text_or_null(field_id_)}};
  return member;
}

bool TestGameSession::field_full(const SessionField& field) const {
  return field.slots.empty() || options_.fields_full || options_.full_fields.contains(field.field_id);
}

// Judged by the side the field belongs to, not by side_id_, which the client can choose
// separately. No field at all counts as full.
bool TestGameSession::side_fields_full(const SessionField* field) const {
  if (field == nullptr) return true;
  for (const SessionField& f : world_.fields)
    if (f.side_id == field->side_id && !field_full(f)) return false;
  return true;
}

const SessionField* TestGameSession::spawn_field() const {
  if (field_id_) return world_.field(*field_id_);
  return nullptr;
}

// Snapshots travel on the update lane and acks on the reliable one, so the client may see the two
// in either order.
void TestGameSession::send_snapshot() {
  ojson aircraft_list = ojson::array();
  if (const core::SimAircraft* a = aircraft()) {
    aircraft_list.push_back(
        aircraft_snapshot_json({a, std::string(kAircraftId), std::string(kPlayerId), applied_seq_}));
  }
  ojson members = ojson::array({member_json()});
  add_bot_records(members, aircraft_list);
  // A field of 4 slots holding the pilot reports 1 occupied and 3 available; one that is full by
  // the options reports 4 and 0. The pilot is counted at the field now selected, so a new
  // selection moves the count even in flight.
  const auto counts = [this](const SessionField& f) {
    FieldCounts c;
    c.capacity = static_cast<std::uint32_t>(f.slots.size());
    c.occupied = (sim_aircraft_ && field_id_ == f.field_id) ? 1 : 0;
    c.available = field_full(f) ? 0 : c.capacity - std::min(c.capacity, c.occupied);
    if (field_full(f)) c.occupied = c.capacity;
    return c;
  };
  ojson snapshot{{"session_id", options_.session_id},
                 {"tick", static_cast<std::uint32_t>(sim_.tick)},
                 {"members", std::move(members)},
                 {"aircraft", std::move(aircraft_list)},
                 {"world", world_runtime_json(world_, counts)}};
  outbox_.emplace_back(DownLane::Update, wire_text(update_downlink("snapshot", std::move(snapshot))));
}

// Hello and authenticate are taken at any time, join needs an accepted token, and the rest needs a
// join. Some branches end without a return: the message holds just one alternative, so no later
// test matches it.
void TestGameSession::answer(const UplinkMessage& message) {
  if (const auto* m = std::get_if<UplinkHello>(&message)) {
    callsign_ = m->callsign;
    return;
  }
  if (const auto* m = std::get_if<UplinkAuthenticate>(&message)) {
    const bool accepted = m->credential.kind == "access_token" && m->credential.access_token &&
                          *m->credential.access_token == options_.accepted_token;
    // A refused token leaves authenticated_ as it was, so an earlier success still counts.
    if (!accepted) {
      ojson r{{"code", "access_token_invalid"}, {"detail", "access token not accepted"}};
      {
        send_reliable("auth_reject", r);
        return;
      }
    }
    authenticated_ = true;
    ojson ack{{"account_id", kAccount},
              {"handle_display", callsign_},
              {"handle_normalized", callsign_},
              {"client_version", m->client_version},
              {"authenticated_at", kStamp}};
    {
      send_reliable("auth_ack", ack);
      return;
    }
  }
  if (const auto* m = std::get_if<UplinkJoin>(&message)) {
    if (!authenticated_) {
      send_reliable("reject", reject("auth_required", std::nullopt));
      return;
    }
    // An empty session id is taken as this session; only a different, non-empty one is refused.
    if (m->session_id != options_.session_id && !m->session_id.empty()) {
      {
        send_reliable("reject", reject("join_denied", "no such session"));
        return;
      }
    }
    joined_ = true;
    // The scripted close counts from here, so a second join starts that count again.
    join_tick_ = static_cast<std::uint32_t>(sim_.tick);
    // The asked field and side when they exist, else the world's default.
    if (m->selected_spawn_field_id && world_.field(*m->selected_spawn_field_id)) field_id_ = m->selected_spawn_field_id;
    if (!field_id_ && world_.default_field_id && world_.field(*world_.default_field_id))
      field_id_ = world_.default_field_id;
    if (!field_id_ && !world_.fields.empty()) field_id_ = world_.fields.front().field_id;
    if (m->side_id && world_.side(*m->side_id)) side_id_ = m->side_id;
    // The side falls back on that of the chosen field, which is why the field has to be settled
    // first; the world's first side is the last resort.
    if (!side_id_ && spawn_field()) side_id_ = spawn_field()->side_id;
    if (!side_id_ && !world_.sides.empty()) side_id_ = world_.sides.front().side_id;
    // The other aircraft are in the air before the first snapshot names them.
    std::vector<core::SimCommand> none;
    // The commands gathered in `none` are thrown away; the next step_world() collects its own.
    bot_commands(none);
    ojson notice{{"session_id", options_.session_id}, {"state", "joined"}, {"detail", kPlayerId}};
    send_reliable("session_lifecycle", notice);
    send_reliable("ack", ojson{{"detail", fmt::format("joined {}", options_.session_id)}});
    send_snapshot();
  }
  if (!joined_) {
    send_reliable("reject", reject("join_denied", "join the session first"));
    return;
  }
  if (std::holds_alternative<UplinkSpawn>(message)) return answer_spawn();
  if (const auto* m = std::get_if<UplinkSelectSide>(&message)) {
    if (!world_.side(m->side_id)) {
      send_reliable("reject", reject("join_denied", "unknown side"));
      return;
    }
    // Only the choice changes here: the selected field and an aircraft already spawned stay as
    // they are.
    side_id_ = m->side_id;
    send_reliable("ack", ojson{{"detail", fmt::format("side {}", m->side_id)}});
    send_snapshot();
  }
  if (const auto* m = std::get_if<UplinkSelectField>(&message)) {
    if (!world_.field(m->field_id)) {
      send_reliable("reject", reject("join_denied", "unknown field"));
      return;
    }
    field_id_ = m->field_id;
    send_reliable("ack", ojson{{"detail", fmt::format("field {}", m->field_id)}});
    send_snapshot();
  }
  if (std::holds_alternative<UplinkReadyRoom>(message)) {
    if (sim_aircraft_) core::apply_sim_commands(sim_, {core::SimDespawnAircraft{*sim_aircraft_}});
    // Cleared before the snapshot below, which then lists no aircraft for the pilot. Dropping
    // applied_seq_ lets the next aircraft take input numbers from the start again.
    sim_aircraft_.reset();
    newest_input_.reset();
    releases_asked_ = 0;
    applied_seq_.reset();
    send_reliable("ack", ojson{{"detail", "ready room"}});
    send_snapshot();
  }
  if (const auto* m = std::get_if<UplinkChat>(&message)) {
    const std::string id = fmt::format("m{}", next_message_id_++);
    record_.chat.push_back(m->text);
    // The ack names the message id before the chat message that carries it, and both use the
    // reliable lane, so they arrive in that order. Any channel other than "team" goes out as
    // "global", with no audience side.
    send_reliable("ack", ojson{{"detail", fmt::format("chat accepted {}", id)}});
    ojson chat{{"message_id", id},
               {"session_id", options_.session_id},
               {"account_id", kAccount},
               {"callsign", callsign_},
               {"channel", m->channel == "team" ? "team" : "global"},
               {"audience_side_id", m->channel == "team" ? text_or_null(side_id_) : ojson(nullptr)},
               {"text", m->text},
               {"created_at", kStamp}};
    {
      send_reliable("chat", chat);
      return;
    }
  }
  if (const auto* m = std::get_if<UplinkTextCommand>(&message)) {
    if (m->text == "load_bomb") {
      core::SimAircraft* a = sim_aircraft_ ? core::find_aircraft(sim_, *sim_aircraft_) : nullptr;
      // The count before and after shows whether the core took the rearm. From 2, a count still at
      // 2 is refused, while 3 is answered with "bomb loaded (3/4)". Having no aircraft is refused
      // as well.
      const std::uint8_t before = a ? a->bombs_remaining : 0;
      if (a) core::apply_sim_commands(sim_, {core::SimRearm{*sim_aircraft_}});
      if (a == nullptr || a->bombs_remaining == before) {
        {
          send_reliable("reject", reject("load_bomb_refused", "bombs load on the ground, stopped, with room aboard"));
          return;
        }
      }
      {
        send_reliable("ack", ojson{{"detail", fmt::format("bomb loaded ({}/{})", a->bombs_remaining, kMaxBombs)}});
        return;
      }
    }
    {
      // Any other command is acknowledged with its own text and has no effect on the world.
      send_reliable("ack", ojson{{"detail", fmt::format("command accepted: {}", m->text)}});
      return;
    }
  }
  // Leaving, and the leaderboard, are taken without an answer.
}

void TestGameSession::answer_spawn() {
  // With making_room_refusals at 2, the first two requests are refused here and the third goes on
  // to the field check. The answer carries no spawn_rejection, unlike the one for a full field.
  if (record_.spawn_refusals < options_.making_room_refusals) {
    ++record_.spawn_refusals;
    {
      send_reliable("reject", reject("making_room", "making room"));
      return;
    }
  }
  const SessionField* field = spawn_field();
  // A missing field is answered like a full one, with an empty field_id and a capacity of zero.
  if (field == nullptr || field_full(*field)) {
    ++record_.spawn_refusals;
    const std::string field_id = field ? field->field_id : std::string();
    const auto capacity = static_cast<std::uint32_t>(field ? field->slots.size() : 0);
    ojson refusal{{"field_id", field_id},
                  {"side_id", text_or_null(side_id_)},
                  {"selected_field_full", true},
                  {"all_same_side_spawn_fields_full", side_fields_full(field)},
                  {"availability", ojson{{"field_id", field_id},
                                         {"spawn_slot_capacity", capacity},
                                         {"available_spawn_slot_count", 0},
                                         {"reserved_spawn_slot_count", 0},
                                         {"occupied_spawn_slot_count", capacity}}}};
    ojson r = reject("field_full", std::nullopt);
    r["spawn_rejection"] = std::move(refusal);
    {
      send_reliable("reject", std::move(r));
      return;
    }
  }
  // One pilot: the field's first slot is always free.
  const SessionSpawnSlot& slot = field->slots.front();
  core::SimPose pose = spawn_slot_pose(sim_.terrain, *field, slot);
  if (options_.air_start) pose = air_start_pose(pose, *options_.air_start);
  // Applied at once rather than left for the next step, because the record, the ack and the
  // snapshot below already need the aircraft.
  core::apply_sim_commands(sim_, {core::SimSpawnAtPose{pose, kPlayer, kAircraft}});
  if (options_.air_start) {
    core::apply_sim_commands(sim_, {core::SimToggleIgnition{kAircraft}});
    core::find_aircraft(sim_, kAircraft)->bombs_remaining = options_.air_start->bombs;
  }
  sim_aircraft_ = kAircraft;
  // Whatever was waiting belonged to an earlier aircraft. Without these resets an old toggle or
  // release would act on the new one, and low input numbers would be dropped as stale.
  newest_input_.reset();
  ignition_toggle_ = false;
  releases_asked_ = 0;
  applied_seq_.reset();
  // Distance, top speed and the airborne tick start over with each spawn, while totals such as
  // inputs and bombs released keep running.
  record_.spawn_tick = sim_.tick;
  record_.spawn_position = core::find_aircraft(sim_, kAircraft)->position;
  record_.farthest_mm = 0;
  record_.top_speed_mm_s = 0;
  record_.airborne_tick.reset();
  record_.spawn_field_id = field->field_id;
  record_.spawn_slot_id = slot.slot_id;
  ojson assignment{{"aircraft_id", kAircraftId},
                   {"field_id", field->field_id},
                   {"slot_id", slot.slot_id},
                   {"side_id", text_or_null(side_id_)}};
  ojson ack{{"detail", "spawned"}, {"spawn_assignment", std::move(assignment)}};
  send_reliable("ack", ack);
  send_snapshot();
  // The client binds its ignition prompt to the spawn's lifecycle signal.
  spawn_signal_pending_ = true;
}

// ---- the world

void TestGameSession::note_flight(const core::SimAircraft& a) {
  const core::SimVec3& from = record_.spawn_position;
  // Straight-line distance from the spawn point, height included, kept at its maximum so that
  // flying back does not lower it: an offset of 3000, 4000 and 0 gives 5000. Converting before
  // subtracting keeps far-apart coordinates from overflowing.
  record_.farthest_mm =
      std::max(record_.farthest_mm,
               length_mm(double(a.position.x) - from.x, double(a.position.y) - from.y, double(a.position.z) - from.z));
  record_.top_speed_mm_s = std::max(record_.top_speed_mm_s, length_mm(a.velocity.x, a.velocity.y, a.velocity.z));
  // Off the ground: no gear touching and clear of it by more than a bounce.
  if (!record_.airborne_tick && core::is_live(a) && a.ground_contact_probe_mask == 0 &&
      a.height_above_ground_mm > kAirborneClearanceMm) {
    // Set once per spawn; a landing and second take-off leave the first tick in place.
    record_.airborne_tick = sim_.tick;
  }
}

// Gives nothing for a number that is neither the pilot's nor a bot's, and combat_signals() then
// sends no signal for that event.
std::optional<std::string> TestGameSession::wire_aircraft_id(std::uint64_t sim_id) const {
  if (sim_aircraft_ && sim_id == *sim_aircraft_) return std::string(kAircraftId);
  for (const Bot& bot : bots_)
    if (bot.sim_id == sim_id) return bot.aircraft_id;
  return std::nullopt;
}

ojson TestGameSession::combat_signals(const std::vector<core::SimEvent>& events) {
  ojson combat = ojson::array();
  for (const core::SimEvent& e : events) {
    // Only weapon 1 counts as a bomb release; other firing events are passed over. Bots' bombs are
    // signalled to the client too, but only the pilot's enter record_.
    if (const auto* fired = std::get_if<core::SimWeaponFiredEvent>(&e); fired && fired->weapon == 1) {
      if (auto id = wire_aircraft_id(fired->aircraft_id)) combat.push_back(bomb_released_signal(*id));
      if (sim_aircraft_ && fired->aircraft_id == *sim_aircraft_) ++record_.bombs_released;
    } else if (const auto* ended = std::get_if<core::SimBombResolvedEvent>(&e)) {
      if (auto id = wire_aircraft_id(ended->owner))
        combat.push_back(bomb_resolved_signal(*id, ended->outcome, ended->impact_point));
      if (sim_aircraft_ && ended->owner == *sim_aircraft_)
        record_.bomb_ends.push_back({ended->outcome, ended->impact_point, sim_.tick});
    }
  }
  return combat;
}

void TestGameSession::step_world() {
  std::vector<core::SimCommand> commands;
  std::optional<std::uint32_t> applied_now;
  if (sim_aircraft_ && newest_input_) {
    commands.push_back(core::SimSetControls{sim_controls(newest_input_->controls), *sim_aircraft_});
    if (ignition_toggle_) commands.push_back(core::SimToggleIgnition{*sim_aircraft_});
    // Each release the client asked for, as the core takes a host's.
    for (std::uint32_t i = 0; i < releases_asked_; ++i) commands.push_back(core::SimReleaseBomb{*sim_aircraft_});
    applied_now = newest_input_->tick;
    if (ignition_toggle_) ++record_.ignition_toggles;
    record_.highest_throttle = std::max(record_.highest_throttle, newest_input_->controls.throttle);
    // This number stays in later movement messages until a newer input is applied, while the
    // control_input_applied event goes out only on the tick that used it. After input 41, the next
    // tick without input still reports 41 but has no event.
    applied_seq_ = applied_now;
    // The input and its one-shots are now commands, so they are cleared; kept, they would toggle
    // and release again on the next tick.
    newest_input_.reset();
    ignition_toggle_ = false;
    releases_asked_ = 0;
  }
  bot_commands(commands);
  const core::SimStepResult stepped = core::step_sim_world(sim_, commands);
  ojson combat = combat_signals(stepped.events);
  // The world runs from the accept onwards, but nothing is sent before the join, and combat
  // signals from those ticks are dropped.
  if (!joined_) return;

  const auto tick = static_cast<std::uint32_t>(sim_.tick);
  ojson movement = ojson::array();
  ojson events = ojson::array();
  const core::SimAircraft* a = aircraft();
  if (a != nullptr) note_flight(*a);
  if (a != nullptr) {
    movement.push_back(aircraft_movement_json({a, std::string(kAircraftId), std::string(kPlayerId), applied_seq_}));
    if (applied_now) {
      events.push_back(ojson{{"type", "control_input_applied"},
                             {"payload", ojson{{"player_id", kPlayerId},
                                               {"account_id", kAccount},
                                               {"aircraft_id", kAircraftId},
                                               {"input_seq", *applied_now}}}});
    }
  }
  add_bot_movement(movement);
  bot_chatter();
  if (!movement.empty()) {
    ojson update{{"s", options_.session_id}, {"t", tick}, {"a", std::move(movement)}, {"e", std::move(events)}};
    outbox_.emplace_back(DownLane::Update, wire_text(update_downlink("movement", std::move(update))));
  }
  // A spawn answered earlier in this turn is signalled by this same step. Without signals, a
  // replicated_every of 5 sends the tick message on ticks 5, 10 and 15, and 0 sends none.
  const bool signal = spawn_signal_pending_ && a != nullptr;
  // A tick that carries signals goes out at once.
  if (!signal && combat.empty() && (options_.replicated_every == 0 || tick % options_.replicated_every != 0)) return;
  ojson aircraft_list = ojson::array();
  if (a != nullptr) {
    aircraft_list.push_back(
        aircraft_snapshot_json({a, std::string(kAircraftId), std::string(kPlayerId), applied_seq_}));
  }
  // add_bot_records() fills a member list as well, but a tick message has no members, so this one
  // is discarded.
  ojson no_members = ojson::array();
  add_bot_records(no_members, aircraft_list);
  ojson replicated{{"session_id", options_.session_id},
                   {"tick", tick},
                   {"aircraft", std::move(aircraft_list)},
                   {"events", ojson::array()}};
  if (signal || !combat.empty()) {
    ojson lifecycle = ojson::array();
    if (signal) {
      lifecycle.push_back(
          ojson{{"type", "aircraft_spawned"},
                {"payload", {{"aircraft_id", kAircraftId}, {"pilot_id", kPlayerId}, {"pilot_account_id", kAccount}}}});
      // Cleared once queued, so each spawn is signalled a single time.
      spawn_signal_pending_ = false;
    }
    // The key exists only on ticks with something to signal, and then all three lists are present
    // even when empty.
    replicated["signaling"] = {
        {"identity", ojson::array()}, {"lifecycle", std::move(lifecycle)}, {"combat", std::move(combat)}};
  }
  outbox_.emplace_back(DownLane::Update, wire_text(update_downlink("tick", std::move(replicated))));
}

}  // namespace tavu::peers
