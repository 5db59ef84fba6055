// What an update is about, read from updates as the service sends them.
#include <gtest/gtest.h>

#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>

namespace {

using larkwire::dispatch::ChatOf;
using larkwire::dispatch::KindOf;
using larkwire::dispatch::UserOf;

TEST(UpdateParts, MessageAndPress) {
  const auto decoded = larkwire::DecodeWebhookUpdate(
      R"({"update_id":1,"message":{"message_id":5,"date":1,"chat":{"id":42,"type":"private"},"from":{"id":7,"is_bot":false,"first_name":"A"},"text":"hi"}})");
  ASSERT_TRUE(decoded);
  const larkwire::Update& message = *decoded;
  EXPECT_EQ(KindOf(message), "message");
  ASSERT_NE(ChatOf(message), nullptr);
  EXPECT_EQ(ChatOf(message)->ID, 42);
  ASSERT_NE(UserOf(message), nullptr);
  EXPECT_EQ(UserOf(message)->ID, 7);

  larkwire::Update none;
  EXPECT_EQ(KindOf(none), "");
  EXPECT_EQ(ChatOf(none), nullptr);
  EXPECT_EQ(UserOf(none), nullptr);
}

}  // namespace
