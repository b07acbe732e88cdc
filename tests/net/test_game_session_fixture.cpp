/*
 * Starts a loopback game session, runs a test's body against a connected client and sorts what the
 * client receives into lists that the tests read. Events reach those lists only while a body waits
 * in until(), which hands each one to keep(). start() has to succeed first, because settings()
 * reads the address of the running session. The query helpers return pointers into the stored
 * lists, so a pointer holds only until another event is stored or a list is cleared.
 */
#include "tests/net/test_game_session_fixture.h"

namespace tavu::net::testing {

using namespace std::chrono_literals;

void TestGameSessionTest::start(peers::TestGameSessionOptions options, std::chrono::nanoseconds tick) {
  // These assignments replace whatever the caller put in the options, so a test chooses its tick
  // through the second argument.
  options.server.transport = fast_transport();
  options.server.lifetime = 20s;
  options.tick_period = tick;
  auto s = peers::TestGameSession::start(io_, server_id_, std::move(options));
  ASSERT_TRUE(s) << s.error();
  session_ = std::move(*s);
}

NetworkClientSettings TestGameSessionTest::settings(std::optional<std::string> token) const {
  NetworkClientSettings s;
  s.server_addr = session_->address();
  s.server_name = "localhost";
  s.server_trust_mode = ServerTrustMode::LocalCertificate;
  s.server_cert_der = ca_.cert_der;
  s.callsign = "ace";
  s.session = "test-session";
  if (token) s.access_token = support::SecretText(*token);
  s.tuning.transport = fast_transport();
  s.tuning.input_period = kFastTick;
  return s;
}

asio::awaitable<void> TestGameSessionTest::run_game(
    NetworkClientHandle& h, const std::function<asio::awaitable<void>(NetworkClientHandle&)>& body) {
  auto ex = co_await asio::this_coro::executor;
  // Reset before the game starts, because play() polls this flag after the body and a value left
  // from an earlier run would end its wait too soon.
  game_over_ = false;
  asio::co_spawn(
      ex,
      [this]() -> asio::awaitable<void> {
        auto ran = co_await session_->run(15s);
        EXPECT_TRUE(ran) << (ran ? "" : ran.error());
        // Set on failure too, or play() would wait for a game that has already ended until its own
        // time bound.
        game_over_ = true;
      },
      asio::detached);
  co_await body(h);
  session_->stop();
}

asio::awaitable<bool> TestGameSessionTest::until(NetworkClientHandle& h, const std::function<bool()>& done,
                                                 std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    while (auto e = h.event_receiver.try_recv()) keep(std::move(*e));
    // The check follows a full drain and precedes the deadline, so a condition met on the last
    // pass still counts. A condition that is always false turns the call into a timed wait that
    // keeps collecting events.
    if (done()) co_return true;
    if (std::chrono::steady_clock::now() >= end) co_return false;
    co_await peers::sleep_for(1ms);
  }
}

void TestGameSessionTest::keep(NetworkEvent e) {
  if (auto* r = std::get_if<NetworkEvent::Reliable>(&e.value)) {
    reliable_.push_back(std::move(r->frame.envelope().message));
  } else if (auto* u = std::get_if<NetworkEvent::Update>(&e.value)) {
    updates_.push_back(std::move(*u->frame));
  } else if (auto* f = std::get_if<NetworkEvent::Failed>(&e.value)) {
    failures_.push_back(f->text);
  }
}

std::vector<std::string> TestGameSessionTest::ack_details() const {
  std::vector<std::string> out;
  for (const auto* a : reliable_of<protocol::ServerAck>()) out.push_back(a->detail);
  return out;
}

std::vector<std::string> TestGameSessionTest::reject_reasons() const {
  std::vector<std::string> out;
  for (const auto* r : reliable_of<protocol::ServerReject>())
    out.emplace_back(protocol::rejection_code_text(r->reason));
  return out;
}

std::vector<std::pair<const protocol::SessionReplicatedUpdate*, const protocol::AircraftSpawnedEvent*>>
TestGameSessionTest::spawn_signals() const {
  std::vector<std::pair<const protocol::SessionReplicatedUpdate*, const protocol::AircraftSpawnedEvent*>> out;
  for (const auto* u : updates_of<protocol::SessionReplicatedUpdate>())
    for (const auto& signal : u->signaling.lifecycle)
      if (const auto* e = std::get_if<protocol::AircraftSpawnedEvent>(&signal)) out.emplace_back(u, e);
  return out;
}

const protocol::AircraftMovementSnapshot* TestGameSessionTest::last_movement() const {
  auto m = updates_of<protocol::SessionMovementUpdate>();
  // Walks from the newest update backwards and skips those without aircraft, so an empty latest
  // update does not hide the last known movement.
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (!(*it)->a.empty()) return &(*it)->a.front();
  return nullptr;
}

asio::awaitable<bool> TestGameSessionTest::joined(NetworkClientHandle& h) {
  co_return co_await until(h, [&] { return !updates_of<protocol::SessionSnapshot>().empty(); });
}

asio::awaitable<bool> TestGameSessionTest::spawned(NetworkClientHandle& h) {
  if (!co_await joined(h)) co_return false;
  EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
  co_return co_await until(h, [&] {
    auto s = updates_of<protocol::SessionSnapshot>();
    return !s.empty() && !s.back()->aircraft.empty();
  });
}

asio::awaitable<void> TestGameSessionTest::fly(NetworkClientHandle& h, std::uint32_t first, std::uint32_t last,
                                               protocol::ControlInputState controls, bool ignition_first) {
  for (std::uint32_t seq = first; seq <= last; ++seq) {
    protocol::TickControlInput input;
    input.tick = seq;
    input.aircraft_id = "a1";
    input.controls = controls;
    // Only the first input of the range carries the toggle: fly(h, 1, 360, controls, true) sets it
    // on input 1 and clears it on 2 to 360.
    input.controls.toggle_ignition = ignition_first && seq == first;
    EXPECT_TRUE(h.send(NetworkCommand::ControlInput{input}));
    co_await until(
        h, [] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(kFastTick));
  }
}

}  // namespace tavu::net::testing
