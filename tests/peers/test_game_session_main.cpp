// Serves the game session on loopback so a person can fly the real client
// against it: writes the run-time certificate where asked (and, when asked,
// the start-up documents the client reads before it connects, so no network
// is needed), prints how to start the client, and plays one client after
// another until interrupted or the lifetime ends.
#include <asio.hpp>
#include <charconv>
#include <csignal>
#include <functional>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/log.h"
#include "support/text.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/peers/test_certs.h"
#include "tests/peers/test_game_session.h"

namespace {

using namespace std::chrono_literals;
namespace peers = tavu::peers;
namespace support = tavu::support;

// Printed by main when parse returns nothing, before the program ends with status 2.
constexpr std::string_view kUsage =
    "usage: tavu_test_game_session --cert-out <path> [--client-files-out <folder>] [--port <n>] [--minutes <n>] "
    "[--making-room <n>] [--fields-full] [--close-after-ticks <n>] [--bots <n>] [--loss-per-mille <n>] [--air-start]";

// The session the client joins unless told otherwise.
constexpr std::string_view kSessionId = "session-alpha";

// Defaults hold for each option not given. An empty client_files_out means no start-up documents
// are written, while an empty cert_out makes parse refuse the arguments.
struct Args {
  std::string cert_out;
  std::string client_files_out;
  std::uint16_t port = 47000;
  std::uint32_t minutes = 60;
  std::uint32_t making_room = 0;
  bool fields_full = false;
  bool air_start = false;  // the pilot starts in the air with bombs aboard
  // Optional, so a count of 0 stays distinct from the option not being given at all.
  std::optional<std::uint32_t> close_after_ticks;
  std::uint32_t bots = 0;            // other aircraft flying and firing
  std::uint32_t loss_per_mille = 0;  // datagrams the server drops, each way
};

// Takes the text only when all of it is one number that fits T. "12x" fails because parsing stops
// before the x, an empty text fails as no number, and 70000 fails for the 16-bit port as out of
// range.
template <class T>
bool number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Args> parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? std::string_view(argv[i + 1]) : std::string_view();
    bool ok = true;
    // The two flags carry no value, so they continue past the extra step at the loop's end that
    // skips one.
    if (arg == "--fields-full") {
      a.fields_full = true;
      continue;
    }
    if (arg == "--air-start") {
      a.air_start = true;
      continue;
    }
    // Tested after the flags, so a flag may stand last on the line while an option that needs a
    // value may not.
    if (!has_value) return std::nullopt;
    if (arg == "--cert-out") {
      a.cert_out = value;
    } else if (arg == "--client-files-out") {
      a.client_files_out = value;
    } else if (arg == "--port") {
      ok = number(value, a.port);
    } else if (arg == "--minutes") {
      ok = number(value, a.minutes) && a.minutes > 0;
    } else if (arg == "--making-room") {
      ok = number(value, a.making_room);
    } else if (arg == "--bots") {
      ok = number(value, a.bots) && a.bots <= 16;
    } else if (arg == "--loss-per-mille") {
      // 999 is the highest rate taken; 1000 would drop every datagram and no client could connect.
      ok = number(value, a.loss_per_mille) && a.loss_per_mille < 1000;
    } else if (arg == "--close-after-ticks") {
      std::uint32_t n = 0;
      ok = number(value, n);
      // Set even when the number was bad, which does not matter: the check of ok below then
      // discards the whole result.
      a.close_after_ticks = n;
    } else {
      ok = false;
    }
    if (!ok) return std::nullopt;
    // Steps over the value just used. With "--port 48000 --bots 2", i goes from 1 to 2 here and
    // the loop moves it to 3, the next option.
    ++i;
  }
  if (a.cert_out.empty()) return std::nullopt;
  return a;
}

// A signal handler may do very little, so it only sets this flag, of a type the language lets it
// write. The timer in main does the real stopping on the io thread.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

void status(std::string_view head, std::initializer_list<support::LogField> fields) {
  support::write_status_line(support::format_log_line(head, fields));
}

// Binary mode keeps the certificate's bytes from newline translation. The flush comes before the
// result is judged, since a failed write may otherwise stay hidden in the buffer; a file that
// could not be opened ends in the same error. Folders are not created.
bool write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (out.flush()) return true;
  support::write_event_line(
      support::format_log_line("test_game_session_failed", {{"error", "cannot write a file"}, {"path", path}}));
  return false;
}

}  // namespace

// Returns 2 for bad arguments, 1 when the certificate or a file cannot be made, and 0 once the io
// loop has run out, even if a session failed to start.
int main(int argc, char** argv) {
  const auto args = parse(argc, argv);
  if (!args) {
    support::write_event_line(kUsage);
    return 2;
  }
  // Made once and used for each session in turn, so the certificate file written below stays right
  // for later clients.
  auto identity = peers::make_self_signed_server_cert({});
  if (!identity) {
    support::write_event_line(support::format_log_line("test_game_session_failed", {{"error", identity.error()}}));
    return 1;
  }
  // DER, as the client's --server-cert reads it.
  if (!write_file(args->cert_out, std::string(identity->cert_der.begin(), identity->cert_der.end()))) return 1;
  // The client's start-up gates read a bootstrap document and a release
  // manifest before it connects; these copies let it start offline.
  std::string client_files;
  if (!args->client_files_out.empty()) {
    const std::string bootstrap = args->client_files_out + "/bootstrap.json";
    const std::string release = args->client_files_out + "/release.json";
    if (!write_file(bootstrap, tavu::bootstrap::testing::valid_document_text()) ||
        !write_file(release, tavu::bootstrap::testing::valid_manifest_text()))
      return 1;
    client_files = " --client-bootstrap-file " + bootstrap + " --release-metadata-file " + release;
  }

  asio::io_context io;
  // One deadline for the whole program, not for each client.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(args->minutes);
  bool interrupted = false;
  bool finished = false;
  // Held outside the coroutine so the timer can reach it. It is null before the first start and
  // between clients, hence the checks before stopping it.
  std::unique_ptr<peers::TestGameSession> session;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // The signal flag is looked at ten times a second.
  asio::steady_timer watch(io);
  // A std::function so that the handler can call it again by name. It is captured by reference, as
  // are the other locals, so they must all outlive io.run().
  std::function<void()> arm = [&] {
    watch.expires_after(100ms);
    watch.async_wait([&](const asio::error_code& ec) {
      // Cancelling gives an error code, but a wait that had already expired still arrives without
      // one; finished catches that case, so the timer is not armed again.
      if (ec || finished) return;
      // The session is stopped once only, though the timer keeps running until the coroutine has
      // finished.
      if (stop_requested != 0 && !interrupted) {
        interrupted = true;
        if (session) session->stop();
        if (session) session->server().stop();
      }
      arm();
    });
  };
  arm();

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // One client per game, bounded by the program's lifetime.
        while (!interrupted && std::chrono::steady_clock::now() < until) {
          // Built afresh each turn because the remaining lifetime shrinks: with 60 minutes in all
          // and a first game that took 20, the next session gets 40.
          peers::TestGameSessionOptions options;
          options.session_id = std::string(kSessionId);
          options.server.port = args->port;
          options.server.lifetime =
              std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
          options.server.max_recorded_frames = 60 * 60 * 60 * 2;  // an hour of inputs at 60 Hz, and more
          options.making_room_refusals = args->making_room;
          options.fields_full = args->fields_full;
          options.bots = args->bots;
          if (args->air_start) options.air_start = peers::AirStart{};
          if (args->close_after_ticks)
            options.close = peers::ScriptedClose{*args->close_after_ticks, 0, "session closed"};
          auto started = peers::TestGameSession::start(io, *identity, options);
          if (!started) {
            support::write_event_line(
                support::format_log_line("test_game_session_failed", {{"error", started.error()}}));
            // A failed start ends the program instead of being tried again, as the loop would
            // otherwise spin on the same error.
            break;
          }
          session = std::move(*started);
          // Set for each new session, after its start and before it runs, because the faults
          // belong to that session's own endpoint.
          if (args->loss_per_mille > 0) {
            tavu::net::EndpointFaults lossy;
            lossy.rx_loss_per_mille = args->loss_per_mille;
            lossy.tx_loss_per_mille = args->loss_per_mille;
            session->server().endpoint().set_faults(lossy);
          }
          const auto addr = session->address();
          status("test_game_session_listening",
                 {{"addr", addr.address().to_string() + ":" + std::to_string(addr.port())},
                  {"client_args", "--server-addr " + addr.address().to_string() + ":" + std::to_string(addr.port()) +
                                      " --server-name localhost --server-cert " + args->cert_out +
                                      " --dev-auth-fixture" + client_files}});
          // The deadline may pass between the loop's check and this line, so the time left is held
          // at zero or above.
          auto ran = co_await session->run(std::chrono::duration_cast<std::chrono::milliseconds>(
              std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0))));
          if (ran) {
            const auto& r = session->record();
            std::string reliable;
            // Joins the names with commas and none in front, as in "hello,spawn".
            for (const auto& name : r.reliable) reliable += (reliable.empty() ? "" : ",") + name;
            status("test_game_session_ended",
                   {{"inputs", std::to_string(r.inputs)},
                    {"reliable", reliable},
                    {"highest_throttle", std::to_string(r.highest_throttle)},
                    {"spawn_field", r.spawn_field_id.value_or("none")},
                    {"client_close", r.client_close ? r.client_close->reason : std::string("none")},
                    {"reliable_received", std::to_string(r.reliable.size())},
                    {"reliable_sent", std::to_string(r.reliable_sent)},
                    {"acks_sent", std::to_string(r.acks_sent)},
                    {"reliable_unacknowledged_bytes",
                     std::to_string(session->server().unacknowledged(peers::DownLane::Reliable))},
                    {"datagrams_dropped", std::to_string(session->server().endpoint().stats().datagrams_dropped)},
                    {"bot_spawns", std::to_string(r.bot_spawns)},
                    {"bot_rounds", std::to_string(r.bot_rounds)},
                    {"bombs_released", std::to_string(r.bombs_released)},
                    {"bomb_ends", std::to_string(r.bomb_ends.size())},
                    {"applied_input_seq", std::to_string(session->applied_input_seq().value_or(0))},
                    {"world_tick", std::to_string(session->world().tick)}});
          } else if (!interrupted) {
            // A run that fails after an interrupt is not reported. Otherwise the loop goes on and
            // waits for another client until the deadline.
            support::write_event_line(
                support::format_log_line("test_game_session_no_client", {{"error", ran.error()}}));
          }
          // Destroyed before the next turn starts a session on the same port; the assignment above
          // would release the old one only after the new one had started.
          session.reset();
        }
        // Set before the cancel so that no handler arms the timer again. Without both, the pending
        // wait would keep io.run() from returning.
        finished = true;
        watch.cancel();
      },
      asio::detached);
  io.run();
  return 0;
}
