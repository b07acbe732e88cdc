#include "client/shell/network_link.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavu::shell {
namespace {

struct Channels {
  support::Sender<net::NetworkEvent> events_tx;
  std::optional<support::Receiver<net::NetworkCommand>> commands_rx;
  std::optional<net::NetworkClientHandle> handle;
};

// A handle with no thread behind it: the test plays the network thread.
Channels make_link() {
  auto [events_tx, events_rx] = support::make_channel<net::NetworkEvent>();
  auto [commands_tx, commands_rx] = support::make_channel<net::NetworkCommand>();
  Channels c{std::move(events_tx), std::move(commands_rx), net::NetworkClientHandle{}};
  c.handle->event_receiver = std::move(events_rx);
  c.handle->command_sender = std::move(commands_tx);
  return c;
}

net::NetworkCommand control(std::uint32_t seq) {
  return net::NetworkCommand::ControlInput{protocol::TickControlInput{seq, "a1", {}, std::nullopt, std::nullopt}};
}

TEST(FrameLoopNetworkDrain, TakesEverythingWaitingAndStopsAtAFailure) {
  auto link = make_link();
  link.events_tx.send(net::NetworkEvent::InputSent{"a1", 4, {}});
  link.events_tx.send(net::NetworkEvent::Update{
      std::make_unique<protocol::UpdateDownlinkFrame>(protocol::SessionMovementUpdate{}), {}, {}});
  link.events_tx.send(net::NetworkEvent::Failed{"server closed the connection"});
  link.events_tx.send(net::NetworkEvent::InputSent{"a1", 5, {}});

  auto first = drain_network_events(link.handle->event_receiver);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->inputs_sent.size(), 1u);
  EXPECT_EQ(first->inputs_sent[0].sequence, 4u);
  EXPECT_EQ(first->updates.size(), 1u);
  EXPECT_EQ(first->failure, "server closed the connection");

  // What came after the failure waits for the next frame; the frame after
  // that finds the channel empty and nothing is waited for.
  auto second = drain_network_events(link.handle->event_receiver);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->inputs_sent.size(), 1u);
  auto third = drain_network_events(link.handle->event_receiver);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->inputs_sent.empty());
  EXPECT_FALSE(third->failure);
}

TEST(FrameLoopNetworkDrain, AClosedEventChannelEndsTheRun) {
  auto link = make_link();
  link.events_tx.send(net::NetworkEvent::InputSent{"a1", 4, {}});
  link.events_tx = {};
  // What was sent before the thread went is still delivered first.
  auto last = drain_network_events(link.handle->event_receiver);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().kind, RunError::Kind::Network);
  EXPECT_EQ(last.error().display(), "client event channel closed unexpectedly");
}

TEST(FrameLoopNetworkSend, BothBranchesOfARefusedSend) {
  {
    auto link = make_link();
    std::optional<std::string> failure;
    auto sent = send_network_command(link.handle, control(1), failure);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, SendOutcome::Sent);
    auto got = link.commands_rx->try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<net::NetworkCommand::ControlInput>(got->value).input.tick, 1u);
  }
  {
    // The thread failed and went between the drain and the send: the
    // failure it left behind takes the offline road.
    auto link = make_link();
    link.events_tx.send(net::NetworkEvent::InputSent{"a1", 4, {}});
    link.events_tx.send(net::NetworkEvent::Failed{"connection lost"});
    link.commands_rx.reset();
    std::optional<std::string> failure;
    auto sent = send_network_command(link.handle, control(2), failure);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, SendOutcome::Offline);
    EXPECT_EQ(failure, "connection lost");
  }
  {
    // Gone without a word: the run ends.
    auto link = make_link();
    link.commands_rx.reset();
    std::optional<std::string> failure;
    auto sent = send_network_command(link.handle, control(3), failure);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().display(), "client command channel closed unexpectedly");
    EXPECT_FALSE(failure);
  }
  {
    // Offline already: nothing to send to.
    std::optional<net::NetworkClientHandle> none;
    std::optional<std::string> failure;
    auto sent = send_network_command(none, control(4), failure);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, SendOutcome::Offline);
  }
}

}  // namespace
}  // namespace tavu::shell
