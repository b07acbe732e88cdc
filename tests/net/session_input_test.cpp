// Input coalescing at the main loop's rate, and the loopback latency of an
// update from the server's write to the main side's receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "tests/net/session_fixture.h"

namespace tavu::net::testing {
namespace {

using SessionInput = SessionFixture;

// 240 control inputs per second for 2 seconds reach the server as at most
// one frame per 60 Hz tick, the last carrying the newest values, and every
// written frame comes back as InputSent.
TEST_F(SessionInput, ControlInputsAreCoalescedToTheTickRate) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    constexpr std::uint32_t kInputs = 480;
    const auto start = std::chrono::steady_clock::now();
    // Each deadline is start plus i steps, not the previous wake plus one, so a late wake-up does
    // not push later inputs back: 480 steps of 4167 us end at about 2.0 s.
    for (std::uint32_t i = 1; i <= kInputs; ++i) {
      protocol::TickControlInput input;
      input.tick = i;
      input.aircraft_id = "ac-1";
      input.controls.pitch = static_cast<std::int16_t>(i);
      EXPECT_TRUE(h->send(NetworkCommand::ControlInput{input}));
      asio::steady_timer t(co_await asio::this_coro::executor, start + std::chrono::microseconds(4167) * i);
      asio::error_code ec;
      co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Gives the last merged frame time to reach the server, since the count below is taken once
    // and everything after compares with it.
    co_await peers::sleep_for(100ms);
    // The first frame on the lane names the lane and carries no input, hence the minus one.
    const std::size_t frames = uplink(kInputUp).size() - 1;
    EXPECT_TRUE(co_await drain_until(*h, [&] { return events_of<NetworkEvent::InputSent>().size() >= frames; }));
    // 60 Hz over 2 s gives about 120 frames; 125 allows a few ticks of slack, and 60 still passes
    // on a machine that misses half its ticks.
    EXPECT_LE(frames, 125u);
    EXPECT_GE(frames, 60u);
    EXPECT_EQ(events_of<NetworkEvent::InputSent>().size(), frames);
    const auto sent = events_of<NetworkEvent::InputSent>();
    if (!sent.empty()) {
      EXPECT_EQ(sent.back()->tick, kInputs);
      EXPECT_EQ(sent.back()->controls.pitch, static_cast<std::int16_t>(kInputs));
      // The comparison accepts equal neighbours, so this checks that ticks do not go backwards.
      EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end(), [](auto* a, auto* b) { return a->tick < b->tick; }));
    }
    std::cout << "input frames for " << kInputs << " inputs in 2 s: " << frames << "\n";
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

// One update is in flight at a time. The figures are only reported; what fails the test is an
// update that does not arrive within 2 s.
TEST_F(SessionInput, UpdateLatencyFromServerWriteToMainSide) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    std::vector<double> micros;
    for (int i = 0; i < 300; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_TRUE(co_await server_->send_frame(DownLane::Update, peers::text_bytes(kEmptySnapshot)));
      const auto until = t0 + 2s;
      bool got = false;
      while (!got && std::chrono::steady_clock::now() < until) {
        auto e = h->event_receiver.try_recv();
        if (e) {
          got = std::holds_alternative<NetworkEvent::Update>(e->value);
          // Another kind of event is dropped and the queue is polled again at once; only an empty
          // queue reaches the post below.
          continue;
        }
        // Yields to the other work on this executor without sleeping, as a timer's granularity
        // would swamp a latency counted in microseconds.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
      EXPECT_TRUE(got);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    const double p50 = micros[micros.size() / 2];
    // With 300 sorted samples p50 is index 150 and p99 is index 297, so the two slowest samples
    // lie above it.
    const double p99 = micros[micros.size() * 99 / 100];
    std::cout << "update latency on loopback: p50 " << p50 << " us, p99 " << p99 << " us\n";
    RecordProperty("update_latency_p50_us", std::to_string(p50));
    RecordProperty("update_latency_p99_us", std::to_string(p99));
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

}  // namespace
}  // namespace tavu::net::testing
