// Loopback figures of the QUIC transport beside plain UDP on the same path
// and beside Debian's ngtcp2 example pair: bulk transfer of one stream and
// the round trip of a small frame, with the CPU time of both ends and the
// system calls each takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <vector>

#include "bench/quic/example_pair.h"
#include "bench/quic/syscall_count.h"
#include "client/net/quic_transport.h"
#include "tests/peers/test_certs.h"

namespace {

using namespace tavu;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs `task` on `io` until it finishes.
template <typename F>
void run(asio::io_context& io, F&& task) {
  bool done = false;
  asio::co_spawn(io, task(), [&](std::exception_ptr) {
    done = true;
    io.stop();
  });
  io.restart();
  io.run_for(std::chrono::seconds(60));
  if (!done) throw std::runtime_error("benchmark step timed out");
}

struct Pair {
  asio::io_context io;
  std::optional<net::QuicEndpoint> server;
  std::optional<net::QuicEndpoint> client;
  net::QuicConnection c, s;
  std::vector<std::uint8_t> anchor;

  Pair() {
    auto ca = peers::make_test_ca("Bench CA");
    anchor = ca->cert_der;
    auto leaf = peers::make_test_server_cert(*ca, {});
    net::TransportSettings t;
    t.stream_receive_window = 8u << 20;
    t.connection_receive_window = 16u << 20;
    t.stream_send_buffer = 4u << 20;
    auto sc = net::build_quic_server_config(leaf->cert_pem, leaf->key_pem, t);
    server.emplace(std::move(*net::QuicEndpoint::listen(io, {asio::ip::address_v4::loopback(), 0}, *sc)));
    auto cc = net::build_quic_client_config(std::span<const std::uint8_t>(ca->cert_der));
    cc->transport = t;
    client.emplace(std::move(*net::QuicEndpoint::bind_for(io, server->local_address())));
    client->set_default_client_config(*cc);
    run(io, [&]() -> asio::awaitable<void> {
      auto connecting = client->connect(server->local_address(), "localhost");
      auto conn = co_await connecting->wait();
      c = *conn;
      s = *(co_await server->accept());
    });
    // The last handshake packets are still in flight; taken now, they do
    // not count the pause before the first step as a round trip.
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
  }
};

void quantiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// System calls made during the timed loop, per iteration.
void report_syscalls(benchmark::State& state, const bench::SyscallCounts& before) {
  const auto d = bench::syscall_counts() - before;
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["syscalls"] = static_cast<double>(d.total()) / n;
  state.counters["sends"] = static_cast<double>(d.sends) / n;
  state.counters["receives"] = static_cast<double>(d.receives) / n;
  state.counters["waits"] = static_cast<double>(d.waits) / n;
  state.counters["reregisters"] = static_cast<double>(d.reregisters) / n;
  state.counters["timer_sets"] = static_cast<double>(d.timer_sets) / n;
  state.counters["wakes"] = static_cast<double>(d.wakes) / n;
}

// Client and server on one thread: the CPU time is both ends'.
void BM_QuicBulkOneStream(benchmark::State& state) {
  Pair p;
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  const Bytes data(size, 0x5a);
  const auto calls = bench::syscall_counts();
  for (auto _ : state) {
    run(p.io, [&]() -> asio::awaitable<void> {
      auto up = co_await p.c.open_uni();
      auto ex = co_await asio::this_coro::executor;
      // The step ends when the writer has every byte acknowledged: the loop
      // stands still between steps, and acknowledgements still in flight
      // then would reach the writer after the pause and count it as a
      // round trip, which slows the next step's pacing.
      bool acknowledged = false;
      asio::steady_timer writer_done(ex, asio::steady_timer::time_point::max());
      asio::co_spawn(
          ex,
          [&, st = std::move(*up)]() mutable -> asio::awaitable<void> {
            (void)co_await st.write_all(data);
            (void)st.finish();
            (void)co_await st.wait_acknowledged();
            acknowledged = true;
            writer_done.cancel();
          },
          asio::detached);
      auto in = co_await p.s.accept_uni();
      Bytes buf(1 << 16);
      std::size_t total = 0;
      while (total < size) {
        auto n = co_await in->read_some(buf);
        if (!n || *n == 0) break;
        total += *n;
      }
      if (!acknowledged) {
        asio::error_code ec;
        co_await writer_done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      if (total != size) throw std::runtime_error("short transfer");
    });
  }
  report_syscalls(state, calls);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_QuicBulkOneStream)->Arg(32)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The reference pair fetching the same bytes: the reported time is the CPU
// time of both processes for the transfer less that of a 64-byte fetch,
// which takes out process start and the handshake.
void BM_ReferenceExamplePairBulk(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  bench::ExamplePair pair(size);
  if (!pair.failure().empty()) {
    state.SkipWithError(pair.failure().c_str());
    return;
  }
  for (auto _ : state) {
    const auto big = pair.fetch("big");
    const auto small = pair.fetch("small");
    if (!big || !small) {
      state.SkipWithError("a fetch of the example pair failed");
      return;
    }
    state.SetIterationTime(std::max(*big - *small, 0.0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReferenceExamplePairBulk)->Arg(32)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_QuicSmallFrameRoundTrip(benchmark::State& state) {
  Pair p;
  const Bytes frame(64, 0x11);
  std::vector<double> us;
  run(p.io, [&]() -> asio::awaitable<void> {
    auto up = co_await p.c.open_uni();
    auto down = co_await p.s.open_uni();
    // Streams exist for the peer only once they carry data.
    (void)co_await down->write_all(frame);
    (void)co_await up->write_all(frame);
    auto in_s = co_await p.s.accept_uni();
    auto in_c = co_await p.c.accept_uni();
    Bytes buf(frame.size());
    (void)co_await in_s->read_exact(buf);
    (void)co_await in_c->read_exact(buf);
    auto ex = co_await asio::this_coro::executor;
    // The server echoes every frame it receives.
    asio::co_spawn(
        ex,
        [&, in = std::move(*in_s), out = std::move(*down)]() mutable -> asio::awaitable<void> {
          Bytes b(frame.size());
          while (co_await in.read_exact(b)) {
            if (!co_await out.write_all(b)) break;
          }
        },
        asio::detached);
    const auto calls = bench::syscall_counts();
    for (auto _ : state) {
      const auto t0 = Clock::now();
      (void)co_await up->write_all(frame);
      if (!co_await in_c->read_exact(buf)) throw std::runtime_error("echo failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    report_syscalls(state, calls);
  });
  quantiles(state, us);
}
BENCHMARK(BM_QuicSmallFrameRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A full handshake (TLS 1.3, certificate check) on a fresh client endpoint.
void BM_QuicHandshake(benchmark::State& state) {
  Pair p;
  auto cc = net::build_quic_client_config(std::span<const std::uint8_t>(p.anchor));
  for (auto _ : state) {
    auto client = net::QuicEndpoint::bind_for(p.io, p.server->local_address());
    client->set_default_client_config(*cc);
    run(p.io, [&]() -> asio::awaitable<void> {
      auto connecting = client->connect(p.server->local_address(), "localhost");
      auto conn = co_await connecting->wait();
      if (!conn) throw std::runtime_error("handshake failed");
      auto accepted = co_await p.server->accept();
      conn->close(0, "done");
    });
  }
}
BENCHMARK(BM_QuicHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reference: plain UDP on loopback, one thread, the same shapes.
struct UdpPair {
  asio::io_context io;
  udp::socket a{io, {asio::ip::address_v4::loopback(), 0}};
  udp::socket b{io, {asio::ip::address_v4::loopback(), 0}};
  UdpPair() {
    a.set_option(asio::socket_base::receive_buffer_size(4 << 20));
    b.set_option(asio::socket_base::receive_buffer_size(4 << 20));
  }
};

void BM_UdpLoopbackBulk(benchmark::State& state) {
  UdpPair p;
  const Bytes datagram(1200, 0x5a);
  Bytes buf(2048);
  const auto to = p.b.local_endpoint();
  constexpr int batch = 64;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) p.a.send_to(asio::buffer(datagram), to);
    for (int i = 0; i < batch; ++i) p.b.receive(asio::buffer(buf));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * datagram.size()));
}
BENCHMARK(BM_UdpLoopbackBulk)->UseRealTime();

void BM_UdpLoopbackRoundTrip(benchmark::State& state) {
  UdpPair p;
  const Bytes datagram(64, 0x11);
  Bytes buf(2048);
  std::vector<double> us;
  const auto to_b = p.b.local_endpoint();
  const auto to_a = p.a.local_endpoint();
  const auto calls = bench::syscall_counts();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    p.a.send_to(asio::buffer(datagram), to_b);
    const auto n = p.b.receive(asio::buffer(buf));
    p.b.send_to(asio::buffer(buf.data(), n), to_a);
    p.a.receive(asio::buffer(buf));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  report_syscalls(state, calls);
  quantiles(state, us);
}
BENCHMARK(BM_UdpLoopbackRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
