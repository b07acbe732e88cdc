/*
 * Runs one client connection as a coroutine: set-up binds, connects, exchanges lane names and
 * sends the opening messages, then a loop writes commands and input ticks until a stop or an
 * error. A second coroutine watches the command channel, moves commands into a queue, and either
 * interrupts the set-up or cancels the loop's timer to wake it. Two detached readers take the
 * downlink streams. The queue and flags shared by loop and watcher have no lock, so both must run
 * on one thread. Set-up and loop return to run(), which ends the watcher and releases the
 * transport.
 */
#include "client/net/session.h"

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <random>

#include "client/net/downlink_reader.h"
#include "client/net/log_words.h"
#include "client/protocol/frame_limits.h"
#include "support/log.h"
#include "support/try.h"

namespace tavu::net {
namespace {

using protocol::ClientReliableMessage;
using protocol::ProtocolEnvelope;
using protocol::TickControlInput;
using Clock = std::chrono::steady_clock;
using K = ClientNetworkErrorKind;

ClientNetworkError quic_failure(K kind, const QuicError& e) {
  return ClientNetworkError::with_cause(kind, e.display());
}

protocol::ReliableUplinkFrame enveloped(ClientReliableMessage message) {
  return protocol::ReliableUplinkFrame{
      ProtocolEnvelope<ClientReliableMessage>{protocol::kProtocolVersion, std::move(message)}};
}

// Takes the encoder's result as it is, so the senders need no check of their own: a failed
// encoding comes back as a codec error before anything is written.
asio::awaitable<SessionResult> write_frame(SendStream& stream, protocol::FrameResult<protocol::FrameBytes> bytes) {
  if (!bytes) co_return std::unexpected(ClientNetworkError::frame_codec(std::move(bytes.error())));
  auto written = co_await stream.write_all(*bytes);
  if (!written) co_return std::unexpected(quic_failure(K::WriteUplink, written.error()));
  co_return SessionResult{};
}

// Waits for the timer; cancelled waits return too.
asio::awaitable<void> wait_on(asio::steady_timer& timer) {
  // With the error redirected into ec, a cancel does not throw; callers look at the clock and
  // their conditions again instead of at a result.
  asio::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Set-up either goes on to the loop, stops at the main loop's request, or fails.
enum class SetUp { Continue, Stopped };

class Session : public std::enable_shared_from_this<Session> {
 public:
  // watch_ is built from inbox_.wake, so inbox_ must stay declared before watch_: members are
  // initialised in declaration order.
  Session(const asio::any_io_executor& ex, NetworkClientSettings settings,
          std::optional<std::vector<std::uint8_t>> certificate, EventSender events, CommandInbox inbox)
      : ex_(ex),
        settings_(std::move(settings)),
        certificate_(std::move(certificate)),
        events_(std::move(events)),
        inbox_(std::move(inbox)),
        watch_(ex, inbox_.wake),
        alarm_(ex),
        coin_(static_cast<std::uint32_t>(Clock::now().time_since_epoch().count())) {}

  asio::awaitable<SessionResult> run() {
    // Started before set-up so that a Shutdown can break into a connect or an accept that is still
    // waiting. shared_from_this needs the session to be owned by a shared_ptr already.
    asio::co_spawn(ex_, watch_commands(shared_from_this()), asio::detached);
    auto setup = co_await set_up();
    // A default result is success, which is also what a set-up stopped on request returns.
    SessionResult result;
    if (!setup) {
      result = std::unexpected(std::move(setup.error()));
    } else if (*setup == SetUp::Continue) {
      result = co_await loop();
    }
    // The flag is set before the cancels, so the watcher leaves its loop when it wakes.
    done_ = true;
    watch_.cancel();
    alarm_.cancel();
    // Streams, connection and endpoint go now; on the error path no close is
    // sent and the readers are left to the run time's end.
    reliable_ = SendStream();
    input_ = SendStream();
    conn_ = QuicConnection();
    endpoint_.reset();
    co_return result;
  }

 private:
  // ---- commands

  // Moves every queued command into the session's own queue, in order.
  void pump() {
    // Runs until the channel has nothing more to give. A Shutdown is noted here, when it is queued
    // and not when its turn comes, so a set-up can react while earlier commands still wait.
    while (true) {
      auto c = inbox_.receiver.try_recv();
      if (!c) {
        if (c.error() == support::RecvError::Disconnected) closed_ = true;
        return;
      }
      if (std::holds_alternative<NetworkCommand::Shutdown>(c->value)) shutdown_seen_ = true;
      queued_.push_back(std::move(*c));
    }
  }

  bool stop_requested() const { return shutdown_seen_ || closed_; }

  // The shared_ptr parameter lives in the coroutine frame and keeps the session alive until this
  // detached watcher ends, even if run() has returned.
  asio::awaitable<void> watch_commands(std::shared_ptr<Session> /*keep_alive*/) {
    while (!done_) {
      const bool woke = co_await watch_.wait();
      if (!woke || done_) break;
      pump();
      if (in_setup_ && stop_requested()) interrupt();
      // The queue is filled before the timer is cancelled, so the loop finds the new commands when
      // it wakes.
      alarm_.cancel();
    }
  }

  // Ends a set-up that waits on the network: every pending transport
  // operation fails at once, and the set-up sees why.
  void interrupt() {
    // Set before the closes, so an operation that fails because of them is reported by step_failed
    // as a stop and not as an error.
    interrupted_ = true;
    if (conn_.valid()) conn_.close(0, kCloseReason);
    if (endpoint_) endpoint_->close(0, kCloseReason);
  }

  // ---- set-up

  // A failed set-up step: stopped when the main loop asked, else the step's
  // own error.
  std::expected<SetUp, ClientNetworkError> step_failed(ClientNetworkError error) const {
    if (interrupted_) return SetUp::Stopped;
    return std::unexpected(std::move(error));
  }

  bool stop_between_steps() {
    // Reads the channel directly, so a request is noticed even when the last step finished without
    // waiting and the watcher had no turn.
    pump();
    if (!stop_requested()) return false;
    interrupt();
    return true;
  }

  asio::awaitable<std::expected<SetUp, ClientNetworkError>> set_up() {
    // The downcast holds only if ex_ belongs to an io_context, so the session has to be started on
    // one.
    auto& io = static_cast<asio::io_context&>(asio::query(ex_, asio::execution::context));
    auto ep = QuicEndpoint::bind_for(io, settings_.server_addr, settings_.tuning.transport_clock);
    if (!ep) co_return std::unexpected(quic_failure(K::BindEndpoint, ep.error()));
    endpoint_.emplace(std::move(*ep));

    std::optional<std::span<const std::uint8_t>> der;
    if (certificate_) der = std::span<const std::uint8_t>(*certificate_);
    auto config = build_quic_client_config(der);
    if (!config) co_return std::unexpected(ClientNetworkError::with_cause(K::ConfigureQuic, config.error().text));
    if (settings_.tuning.transport) config->transport = *settings_.tuning.transport;
    endpoint_->set_default_client_config(std::move(*config));

    support::write_event_line(support::format_log_line(
        "client_network_connect",
        {{"addr", format_endpoint(settings_.server_addr)}, {"server_name", settings_.server_name}}));
    if (stop_between_steps()) co_return SetUp::Stopped;
    auto connecting = endpoint_->connect(settings_.server_addr, settings_.server_name);
    // Returned without step_failed: nothing is awaited between the stop check above and this call,
    // so no interrupt can be the cause.
    if (!connecting) co_return std::unexpected(quic_failure(K::BeginConnection, connecting.error()));
    auto conn = co_await connecting->wait();
    if (!conn) co_return step_failed(quic_failure(K::Connection, conn.error()));
    conn_ = std::move(*conn);
    support::write_event_line(support::format_log_line(
        "client_network_handshake_complete",
        {{"remote", format_endpoint(settings_.server_addr)}, {"server_name", settings_.server_name}}));
    if (stop_between_steps()) co_return SetUp::Stopped;

    for (auto [stream, lane] : {std::pair{&reliable_, protocol::UplinkLane::ReliableUplink},
                                std::pair{&input_, protocol::UplinkLane::InputUplink}}) {
      // The stream is named by its first frame before the next one is opened, so the server can
      // tell the two apart by content and need not rely on their order.
      auto opened = co_await conn_.open_uni();
      if (!opened) co_return step_failed(quic_failure(K::Connection, opened.error()));
      *stream = std::move(*opened);
      auto sent = co_await send_lane_bootstrap_frame(*stream, lane);
      if (!sent) co_return step_failed(std::move(sent.error()));
      if (stop_between_steps()) co_return SetUp::Stopped;
    }

    auto lanes = co_await accept_lanes();
    if (!lanes) co_return step_failed(std::move(lanes.error()));
    if (stop_between_steps()) co_return SetUp::Stopped;

    asio::co_spawn(ex_, reliable_downlink_reader_task(std::move(lanes->first), events_, reliable_stop_),
                   asio::detached);
    asio::co_spawn(ex_, update_downlink_reader_task(std::move(lanes->second), events_, update_stop_), asio::detached);
    log_initial_reliable(settings_);

    // The order is fixed: hello, authentication if there is a token, joining, then the spawn
    // request if asked for. With a token and auto_spawn that makes four messages, with neither it
    // makes two.
    std::vector<ClientReliableMessage> opening;
    opening.emplace_back(protocol::HelloMessage{settings_.callsign});
    if (settings_.access_token) {
      protocol::AuthenticateMessage auth;
      auth.credential = protocol::AccessTokenCredential{settings_.access_token->expose()};
      auth.client_version = std::string(kClientVersion);
      auth.protocol_version = protocol::kProtocolVersion;
      opening.emplace_back(std::move(auth));
    }
    opening.emplace_back(protocol::JoinSessionMessage{settings_.session, std::nullopt, std::nullopt, false});
    if (settings_.auto_spawn) opening.emplace_back(protocol::SpawnMessage{});
    for (auto& message : opening) {
      const protocol::ReliableUplinkFrame frame = enveloped(std::move(message));
      SessionResult sent = co_await send_reliable_uplink_frame(reliable_, frame);
      if (!sent) co_return step_failed(std::move(sent.error()));
      if (stop_between_steps()) co_return SetUp::Stopped;
    }
    // From here a Shutdown waits its turn in the queue instead of closing the connection at once.
    in_setup_ = false;
    co_return SetUp::Continue;
  }

  // Accepts streams until both downlink lanes are named; a lane named again
  // replaces the earlier stream, which is released. A slow server is waited
  // for as long as the connection lives: the keep-alives hold it open while
  // the server answers, and the transport's idle timeout ends it once the
  // server has gone quiet.
  asio::awaitable<std::expected<std::pair<RecvStream, RecvStream>, ClientNetworkError>> accept_lanes() {
    // The lane's number is the index: slot 0 goes to the reliable reader, slot 1 to the update
    // reader. The loop tests the slots and does not count streams, so update, update, reliable
    // ends after the third stream.
    std::optional<RecvStream> slots[2];
    while (!slots[0] || !slots[1]) {
      auto stream = co_await conn_.accept_uni();
      if (!stream) co_return std::unexpected(quic_failure(K::Connection, stream.error()));
      auto frame = co_await read_downlink_frame(*stream, protocol::kMaxLaneBootstrapPayloadBytes, "lane bootstrap");
      if (!frame) co_return support::forward_error(frame);
      auto lane = protocol::decode_server_lane_bootstrap_frame(*frame);
      if (!lane) co_return std::unexpected(ClientNetworkError::frame_codec(std::move(lane.error())));
      slots[static_cast<int>(*lane)] = std::move(*stream);
    }
    co_return std::pair{std::move(*slots[0]), std::move(*slots[1])};
  }

  // ---- loop

  asio::awaitable<SessionResult> loop() {
    const auto period = settings_.tuning.input_period;
    std::optional<TickControlInput> pending;
    // The interval's first tick completes at once and is taken here.
    auto next_tick = Clock::now() + period;
    while (true) {
      pump();
      const auto now = Clock::now();
      const bool tick_due = now >= next_tick;
      // A closed channel counts as a ready command, so that an empty queue still leads to the
      // shutdown below.
      const bool command_ready = !queued_.empty() || closed_;
      if (!tick_due && !command_ready) {
        alarm_.expires_at(next_tick);
        co_await wait_on(alarm_);
        continue;
      }
      // Both ready: a fair coin, so neither starves the other.
      const bool take_tick = tick_due && (!command_ready || (coin_() & 1u) == 0);
      if (take_tick) {
        next_tick += period;
        // Skips missed ticks instead of sending a burst, and keeps to the original grid. With a
        // period of 10, a tick due at 100 and now at 135, next_tick is first 110, then gains 10 *
        // (2 + 1) and becomes 140.
        if (next_tick <= now) next_tick += period * ((now - next_tick) / period + 1);
        if (pending) {
          TickControlInput frame = std::move(*pending);
          // Moving out of an optional leaves it engaged, so it is emptied by hand; otherwise the
          // next tick would send a moved-from input.
          pending.reset();
          auto sent = co_await send_input_uplink_frame(input_, std::move(frame), events_);
          if (!sent) co_return sent;
        }
        continue;
      }
      if (queued_.empty()) co_return co_await shut_down(pending);  // every sender gone
      NetworkCommand command = std::move(queued_.front());
      queued_.pop_front();
      // Commands queued ahead of the Shutdown have been carried out by now; those behind it are
      // dropped.
      if (std::holds_alternative<NetworkCommand::Shutdown>(command.value)) co_return co_await shut_down(pending);
      SessionResult done = co_await carry_out(std::move(command), pending);
      if (!done) co_return done;
    }
  }

  // The reliable message a command asks for; nothing for input and shutdown.
  static std::optional<ClientReliableMessage> reliable_message_for(const NetworkCommand& command) {
    using C = NetworkCommand;
    const auto& v = command.value;
    if (std::holds_alternative<C::Spawn>(v)) return protocol::SpawnMessage{};
    if (std::holds_alternative<C::ReturnToReadyRoom>(v)) return protocol::ReturnToReadyRoomMessage{};
    if (auto* c = std::get_if<C::SelectSide>(&v)) return protocol::SelectSideMessage{c->side_id};
    if (auto* c = std::get_if<C::SelectSpawnField>(&v)) return protocol::SelectSpawnFieldMessage{c->field_id};
    if (auto* c = std::get_if<C::TextCommand>(&v)) {
      return protocol::TextCommandMessage{protocol::TextCommandLane::Command, c->text};
    }
    if (auto* c = std::get_if<C::Chat>(&v)) return protocol::ChatMessage{c->channel, c->text};
    return std::nullopt;
  }

  // Temporaries are kept out of the awaited expressions on purpose: GCC 12
  // mishandles their lifetime inside co_await.
  asio::awaitable<SessionResult> carry_out(NetworkCommand command, std::optional<TickControlInput>& pending) {
    if (auto* c = std::get_if<NetworkCommand::ControlInput>(&command.value)) {
      // Nothing is returned when no frame is to go out now; whatever is left in pending is sent on
      // the next due tick or at shutdown.
      std::optional<TickControlInput> out = coalesce_control_input(pending, std::move(c->input));
      if (!out) co_return SessionResult{};
      SessionResult sent = co_await send_input_uplink_frame(input_, std::move(*out), events_);
      co_return sent;
    }
    std::optional<ClientReliableMessage> message = reliable_message_for(command);
    if (!message) co_return SessionResult{};
    // Points into command, which this coroutine owns, so it stays valid across the await. The
    // message was built from a const reference, so the text is still there to be measured for the
    // log.
    const auto* chat = std::get_if<NetworkCommand::Chat>(&command.value);
    if (chat != nullptr) { support::write_event_line(chat_submitted_line(*chat)); }
    const protocol::ReliableUplinkFrame frame = enveloped(std::move(*message));
    SessionResult sent = co_await send_reliable_uplink_frame(reliable_, frame);
    if (!sent && chat != nullptr) { support::write_event_line(chat_send_failed_line(sent.error())); }
    co_return sent;
  }

  asio::awaitable<SessionResult> shut_down(std::optional<TickControlInput>& pending) {
    if (pending) {
      TickControlInput frame = std::move(*pending);
      pending.reset();
      auto sent = co_await send_input_uplink_frame(input_, std::move(frame), events_);
      if (!sent) co_return sent;
    }
    // The close discards what the transport still holds, so the uplinks get
    // a short while to be acknowledged first.
    const auto until = Clock::now() + settings_.tuning.shutdown_flush_limit;
    // Three things end the wait: nothing left unacknowledged, the limit reached, or the connection
    // already closed. It polls about once a millisecond, and running out of time still counts as
    // an orderly shutdown.
    while (reliable_.unacknowledged() + input_.unacknowledged() > 0 && Clock::now() < until && !conn_.close_error()) {
      alarm_.expires_after(std::chrono::milliseconds{1});
      co_await wait_on(alarm_);
    }
    conn_.close(0, kCloseReason);
    endpoint_->close(0, kCloseReason);
    reliable_stop_->stopped = true;
    update_stop_->stopped = true;
    co_return SessionResult{};
  }

  asio::any_io_executor ex_;
  NetworkClientSettings settings_;
  std::optional<std::vector<std::uint8_t>> certificate_;
  EventSender events_;
  CommandInbox inbox_;
  WakeWatch watch_;
  asio::steady_timer alarm_;
  std::minstd_rand coin_;

  std::optional<QuicEndpoint> endpoint_;
  QuicConnection conn_;
  SendStream reliable_;
  SendStream input_;
  // Held by shared_ptr because the detached readers share these flags and may outlive the session.
  std::shared_ptr<ReaderStop> reliable_stop_ = std::make_shared<ReaderStop>();
  std::shared_ptr<ReaderStop> update_stop_ = std::make_shared<ReaderStop>();

  std::deque<NetworkCommand> queued_;
  bool shutdown_seen_ = false;
  bool closed_ = false;
  bool in_setup_ = true;
  bool interrupted_ = false;
  bool done_ = false;
};

}  // namespace

std::string format_endpoint(const asio::ip::udp::endpoint& endpoint) {
  const auto address = endpoint.address();
  // Brackets keep the colons of a v6 address apart from the one before the port.
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

asio::awaitable<SessionResult> send_lane_bootstrap_frame(SendStream& stream, protocol::UplinkLane lane) {
  auto bytes = protocol::encode_client_lane_bootstrap_frame(lane);
  SessionResult written = co_await write_frame(stream, std::move(bytes));
  co_return written;
}

asio::awaitable<SessionResult> send_reliable_uplink_frame(SendStream& stream,
                                                          const protocol::ReliableUplinkFrame& frame) {
  auto bytes = protocol::encode_reliable_uplink_frame(frame);
  SessionResult written = co_await write_frame(stream, std::move(bytes));
  co_return written;
}

asio::awaitable<SessionResult> send_spawn_request(SendStream& stream) {
  // Builds the same message as a queued Spawn command, but needs no session: the caller supplies
  // the stream.
  const protocol::ReliableUplinkFrame frame = enveloped(protocol::SpawnMessage{});
  SessionResult written = co_await send_reliable_uplink_frame(stream, frame);
  co_return written;
}

std::string initial_reliable_line(const NetworkClientSettings& settings) {
  // The access token shows up as 1 or 0 for present or absent, never as its value.
  return support::format_log_line("client_network_initial_reliable",
                                  {{"authenticate", settings.access_token ? "1" : "0"},
                                   {"session", sanitize_log_value(settings.session)},
                                   {"auto_spawn", settings.auto_spawn ? "1" : "0"}});
}

void log_initial_reliable(const NetworkClientSettings& settings) {
  support::write_event_line(initial_reliable_line(settings));
}

std::string chat_submitted_line(const NetworkCommand::Chat& chat) {
  return support::format_log_line("client_chat_event", {{"phase", "submitted"},
                                                        {"channel", protocol::chat_channel_name(chat.channel)},
                                                        {"text_bytes", fmt::to_string(chat.text.size())}});
}

std::string chat_send_failed_line(const ClientNetworkError& error) {
  return support::format_log_line("client_chat_event", {{"phase", "send_failed"}, {"reason", error.display()}});
}

asio::awaitable<SessionResult> run_network_session(NetworkClientSettings settings,
                                                   std::optional<std::vector<std::uint8_t>> certificate,
                                                   EventSender events, CommandInbox commands) {
  auto ex = co_await asio::this_coro::executor;
  // The local pointer keeps the session alive while run() works; the watcher holds one of its own
  // until it ends.
  auto session = std::make_shared<Session>(ex, std::move(settings), std::move(certificate), std::move(events),
                                           std::move(commands));
  co_return co_await session->run();
}

}  // namespace tavu::net
