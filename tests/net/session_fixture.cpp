/*
 * Starts the test server, builds client settings that fit it, and collects what both sides receive
 * where the tests can inspect it. Tests that connect call start_server first, because settings()
 * copies the server's address. Client events move through drain_until or take_events into events_,
 * which failures() reads, while frames from the client are looked up in the server through
 * uplink(). The waiting coroutines sleep in short steps, so the server on the same io_context
 * keeps running between checks.
 */
#include "tests/net/session_fixture.h"

#include <future>

#include "client/net/command_wake.h"
#include "client/net/session.h"

namespace tavu::net::testing {

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

void SessionFixture::start_server(peers::TestGameServerOptions options) {
  // Replaces any transport settings the caller put in the options.
  options.transport = fast_transport();
  auto s = peers::TestGameServer::start(io_, server_id_, options);
  ASSERT_TRUE(s) << s.error();
  server_ = std::move(*s);
}

NetworkClientSettings SessionFixture::settings() const {
  NetworkClientSettings s;
  // Without a server the address is only a placeholder, enough for tests that fail before
  // connecting.
  s.server_addr = server_ ? server_->address() : udp::endpoint(asio::ip::address_v4::loopback(), 9);
  s.server_name = "localhost";
  s.server_trust_mode = ServerTrustMode::LocalCertificate;
  s.server_cert_der = ca_.cert_der;
  s.callsign = "ace";
  s.session = "session-alpha";
  s.tuning.transport = fast_transport();
  return s;
}

asio::awaitable<bool> SessionFixture::drain_until(NetworkClientHandle& h, std::function<bool()> done,
                                                  std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    while (true) {
      auto e = h.event_receiver.try_recv();
      if (!e) {
        // Any other error just means that nothing is queued right now.
        disconnected_ = e.error() == support::RecvError::Disconnected;
        break;
      }
      events_.push_back(std::move(*e));
    }
    // Asked before the disconnect is considered, so events that came just ahead of it still count.
    if (done()) co_return true;
    if (disconnected_ || std::chrono::steady_clock::now() >= until) co_return done();
    co_await peers::sleep_for(1ms);
  }
}

SessionFixture::InlineSession SessionFixture::start_inline_session(NetworkClientSettings s) {
  InlineSession session;
  // Shared with the completion handler, which may run after the caller's InlineSession is gone.
  session.result = std::make_shared<std::optional<SessionResult>>();
  auto wake = WakeCounter::create();
  EXPECT_TRUE(wake) << "no event counter";
  if (!wake) return session;
  auto [command_tx, command_rx] = support::make_channel<NetworkCommand>(wake);
  auto [event_tx, event_rx] = support::make_channel<NetworkEvent>();
  // Copied before the spawn below moves s away.
  std::optional<std::vector<std::uint8_t>> certificate = s.server_cert_der;
  asio::co_spawn(io_,
                 run_network_session(std::move(s), std::move(certificate), std::move(event_tx),
                                     CommandInbox{std::move(command_rx), wake}),
                 [result = session.result](std::exception_ptr e, SessionResult r) {
                   EXPECT_FALSE(e) << "the session threw";
                   *result = std::move(r);
                 });
  session.events = std::move(event_rx);
  session.commands = std::move(command_tx);
  return session;
}

void SessionFixture::take_events(InlineSession& session) {
  while (auto e = session.events.try_recv()) events_.push_back(std::move(*e));
}

asio::awaitable<std::optional<NetworkClientHandle>> SessionFixture::connect_client(NetworkClientSettings s,
                                                                                   std::size_t opening_frames) {
  auto h = start_network_client(s);
  EXPECT_TRUE(h);
  if (!h) co_return std::nullopt;
  auto accepted = co_await server_->accept_client();
  EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
  // The default of three frames is lane, hello and join; a token or auto spawn each adds one.
  EXPECT_TRUE(co_await wait_uplink(kReliableUp, opening_frames));
  co_return std::move(*h);
}

asio::awaitable<std::expected<void, ClientNetworkError>> SessionFixture::stop_serving(NetworkClientHandle h,
                                                                                      std::chrono::milliseconds limit) {
  auto done =
      std::async(std::launch::async, [h = std::move(h)]() mutable { return stop_network_client(std::move(h)); });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (done.wait_for(0s) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << "stop_network_client did not return in time";
      // Still waits for the stop to return, as the future's destructor would do anyway.
      co_return done.get();
    }
    co_await peers::sleep_for(1ms);
  }
  co_return done.get();
}

asio::awaitable<bool> SessionFixture::drop_serving(NetworkClientHandle h, std::chrono::milliseconds limit) {
  // Assigning an empty handle destroys the old one inside the task, so the future becomes ready
  // only after the drop is complete.
  auto done = std::async(std::launch::async, [h = std::move(h)]() mutable { h = NetworkClientHandle(); });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (done.wait_for(0s) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << "dropping the handle did not return in time";
      done.wait();
      co_return false;
    }
    co_await peers::sleep_for(1ms);
  }
  co_return true;
}

std::vector<std::string> SessionFixture::failures() const {
  std::vector<std::string> out;
  for (const auto* f : events_of<NetworkEvent::Failed>()) out.push_back(f->text);
  return out;
}

// Looks for the lane frame first. If only the input lane has arrived, as number 0, the reliable
// one is not found by name and resolves to the empty number 1.
std::size_t SessionFixture::uplink_index(Up up) const {
  const std::string_view name = up == kReliableUp ? R"({"lane":"reliable_uplink"})" : R"({"lane":"input_uplink"})";
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& frames = server_->received(i);
    if (!frames.empty() && as_text(frames[0]) == name) return i;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (server_->received(i).empty()) return i;  // not named yet: the one still empty
  }
  return up == kReliableUp ? 0 : 1;
}

const std::vector<Bytes>& SessionFixture::uplink(Up up) const { return server_->received(uplink_index(up)); }

// Calls uplink() anew in every round, since the number behind a lane can change until its lane
// frame arrives.
asio::awaitable<bool> SessionFixture::wait_uplink(Up up, std::size_t count, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (uplink(up).size() < count && std::chrono::steady_clock::now() < until) co_await peers::sleep_for(1ms);
  co_return uplink(up).size() >= count;
}

std::vector<std::string> SessionFixture::uplink_texts(Up up) const {
  std::vector<std::string> out;
  const auto& frames = uplink(up);
  // Starts at 1 to skip the lane frame; an uplink with no frames gives an empty list.
  for (std::size_t i = 1; i < frames.size(); ++i) out.push_back(as_text(frames[i]));
  return out;
}

}  // namespace tavu::net::testing
