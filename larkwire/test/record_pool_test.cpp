// The pool behind decoded records: a freed block is taken again by the thread
// that freed it, a thread keeps no more than its cap, and records decoded on one
// thread and dropped on another (as the poller's consumers do) stay sound.
#include "record_pool.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records.hpp"

namespace larkwire::detail {
namespace {

TEST(RecordPool, AFreedBlockIsTakenAgainByTheThreadThatFreedIt) {
  void* first = poolTake(64);
  poolGive(first, 64);
  void* again = poolTake(64);
  EXPECT_EQ(again, first);
  void* other_size = poolTake(96);
  EXPECT_NE(other_size, first);
  poolGive(again, 64);
  poolGive(other_size, 96);
}

TEST(RecordPool, AThreadKeepsNoMoreThanItsCap) {
  std::thread([] {
    std::vector<void*> blocks(2 * kPoolBytes / kPoolLargest);
    for (void*& block : blocks) block = poolTake(kPoolLargest);
    for (void* block : blocks) poolGive(block, kPoolLargest);
    EXPECT_EQ(poolHeldBytes(), kPoolBytes);
  }).join();
}

TEST(RecordPool, RecordsDecodedOnOneThreadAndFreedOnAnotherStaySound) {
  const std::string text =
      R"({"message_id":7,"from":{"id":1,"first_name":"Ann"},"chat":{"id":2,"type":"private"},)"
      R"("reply_to_message":{"message_id":6,"chat":{"id":2,"type":"private"},"text":"earlier, and long enough"},)"
      R"("text":"a text longer than any short string"})";
  for (int round = 0; round < 20; ++round) {
    std::vector<std::shared_ptr<const Message>> decoded;
    std::thread([&] {
      for (int i = 0; i < 200; ++i) {
        std::shared_ptr<const Message> message;
        ASSERT_FALSE(decode(text, message));
        decoded.push_back(std::move(message));
      }
    }).join();  // the decoding thread has ended; its records live on
    std::thread([&] {
      for (const auto& message : decoded) {
        ASSERT_NE(message->ReplyToMessage, nullptr);
        EXPECT_EQ(message->ReplyToMessage->Text, "earlier, and long enough");
        EXPECT_EQ(message->From->FirstName, "Ann");
      }
      decoded.clear();  // freed here, kept by this thread until it ends
    }).join();
  }
}

}  // namespace
}  // namespace larkwire::detail
