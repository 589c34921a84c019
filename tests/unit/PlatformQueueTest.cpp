// Zel::LinkedQueue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zel/LinkedQueue.h"

// Drives a linked queue through mixed enq and deq calls, checking order, size, front and
// iteration, then builds a very long one.
TEST(PlatformLinkedQueue, KeepsFirstInFirstOutAcrossInterleavedUse) {
  Zel::LinkedQueue<std::string> queue;
  EXPECT_TRUE(queue.empty());
  queue.enq("a");
  queue.enq("b");
  EXPECT_EQ(queue.deq(), "a");
  queue.enq("c");
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.front(), "b");
  EXPECT_EQ(std::vector<std::string>(queue.begin(), queue.end()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(queue.deq(), "b");
  EXPECT_EQ(queue.deq(), "c");
  EXPECT_TRUE(queue.empty());
  queue.enq("d");  // the tail is right again after the queue ran empty
  EXPECT_EQ(std::vector<std::string>(queue.begin(), queue.end()), (std::vector<std::string>{"d"}));
}

TEST(PlatformLinkedQueue, ReleasesALongQueueWithoutDeepRecursion) {
  Zel::LinkedQueue<int> queue;
  for (int i = 0; i < 1'000'000; ++i) queue.enq(i);
  // The real check follows this line: the queue's destructor runs at scope exit, and one stack
  // frame per node could overflow the stack.
  EXPECT_EQ(queue.size(), 1'000'000u);
}
