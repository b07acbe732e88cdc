/*
 * Checks a channel from both ends: items leave try_recv in the order they were sent, and a queue
 * that is merely empty is told apart from one that has ended. Each test makes its own sender and
 * receiver, then ends one side by assigning a default-constructed handle over it, so the handles
 * still alive decide the outcome. The last test runs the same rules with real threads.
 */
#include "support/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tavu::support {
namespace {

struct CountingWaker : ChannelWaker {
  std::atomic<int> wakes{0};
  void wake() noexcept override { wakes.fetch_add(1); }
};

TEST(Channel, ReceiveGivesItemThenEmptyThenDisconnected) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  EXPECT_EQ(rx.try_recv().value(), "a");
  tx = Sender<std::string>();
  EXPECT_EQ(rx.try_recv().value(), "b");
  // Items sent before the last sender went are still delivered.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, QueuedItemsOutliveTheirSenders) {
  auto [tx, rx] = make_channel<int>();
  auto copy = tx;
  EXPECT_TRUE(copy.send(7));
  tx = Sender<int>();
  copy = Sender<int>();
  EXPECT_EQ(rx.try_recv().value(), 7);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendToDroppedReceiverIsReportedAndHarmless) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  EXPECT_TRUE(tx.send(std::make_unique<int>(1)));
  // The receiver goes while the first item is still queued, so the channel itself must dispose of
  // a move-only value nobody took.
  rx = Receiver<std::unique_ptr<int>>();
  EXPECT_FALSE(tx.receiver_alive());
  EXPECT_FALSE(tx.send(std::make_unique<int>(2)));
}

TEST(Channel, WakerHearsEverySendAndTheLastSender) {
  auto waker = std::make_shared<CountingWaker>();
  auto [tx, rx] = make_channel<int>(waker);
  auto second = tx;
  tx.send(1);
  second.send(2);
  EXPECT_EQ(waker->wakes.load(), 2);
  tx = Sender<int>();
  EXPECT_EQ(waker->wakes.load(), 2);  // another sender is left
  second = Sender<int>();
  // Two sends and the end of the last sender make three; a consumer that sleeps until woken learns
  // this way that nothing more will come.
  EXPECT_EQ(waker->wakes.load(), 3);
}

// Producers on other threads while the consumer drains without waiting:
// nothing lost, nothing doubled, each producer's order kept.
TEST(Channel, ManyProducersLoseNothingAndKeepTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, sender = tx]() {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(sender.send({p, i}));
    });
  }
  // Each thread holds its own copy. If this sender lived on, Disconnected would never arrive and
  // the loop below would spin forever.
  tx = Sender<std::pair<int, int>>();
  // next[p] is the number due from producer p: a lost item shows as a jump, a doubled one as a
  // step back.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (true) {
    auto item = rx.try_recv();
    if (!item) {
      if (item.error() == RecvError::Disconnected) break;
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(item->second, next[item->first]) << "producer " << item->first;
    ++next[item->first];
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kEach);
}

}  // namespace
}  // namespace tavu::support
