// What an update is about, read from updates as the service sends them, across the kinds whose
// chat, user, message or connection sit in different places.
#include <gtest/gtest.h>

#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>

namespace larkwire::dispatch::update_parts_test {
namespace {

constexpr char kUser[] = R"({"id":7,"is_bot":false,"first_name":"A"})";
constexpr char kChat[] = R"({"id":42,"type":"supergroup"})";

std::string message(const std::string& extra = "") {
  return std::string(R"({"message_id":5,"date":1,"chat":)") + kChat + R"(,"from":)" + kUser + extra + "}";
}

TEST(UpdateParts, EachKindFromWhereItsRecordHoldsIt) {
  struct Case {
    std::string kind, object;
    std::int64_t chat, user, message_id, thread;
    std::string connection;
  };
  const Case cases[] = {
      {"message", message(R"(,"message_thread_id":3,"is_topic_message":true)"), 42, 7, 5, 3, ""},
      {"edited_message", message(), 42, 7, 5, 0, ""},
      {"channel_post", R"({"message_id":6,"date":1,"chat":{"id":-9,"type":"channel"}})", -9, 0, 6, 0, ""},
      {"business_message", message(R"(,"business_connection_id":"bc1")"), 42, 7, 5, 0, "bc1"},
      {"callback_query",
       std::string(R"({"id":"q","from":)") + kUser + R"(,"chat_instance":"c","message":)" +
           message(R"(,"business_connection_id":"bc2","message_thread_id":4)") + "}",
       42, 7, 5, 4, "bc2"},
      {"callback_query",
       std::string(R"({"id":"q","from":)") + kUser + R"(,"chat_instance":"c","inline_message_id":"i"})", 0, 7, 0, 0,
       ""},
      {"inline_query", std::string(R"({"id":"q","from":)") + kUser + R"(,"query":"","offset":""})", 0, 7, 0, 0, ""},
      {"poll", R"({"id":"p","question":"?","options":[],"total_voter_count":0})", 0, 0, 0, 0, ""},
      {"poll_answer", std::string(R"({"poll_id":"p","user":)") + kUser + R"(,"option_ids":[]})", 0, 7, 0, 0, ""},
      {"message_reaction",
       std::string(R"({"chat":)") + kChat + R"(,"message_id":11,"user":)" + kUser +
           R"(,"date":1,"old_reaction":[],"new_reaction":[]})",
       42, 7, 11, 0, ""},
      {"chat_join_request",
       std::string(R"({"chat":)") + kChat + R"(,"from":)" + kUser + R"(,"user_chat_id":7,"date":1})", 42, 7, 0, 0, ""},
      {"business_connection",
       std::string(R"({"id":"bc3","user":)") + kUser + R"(,"user_chat_id":7,"date":1,"is_enabled":true})", 0, 7, 0, 0,
       "bc3"},
      {"deleted_business_messages",
       std::string(R"({"business_connection_id":"bc4","chat":)") + kChat + R"(,"message_ids":[1]})", 42, 0, 0, 0,
       "bc4"},
      {"chat_boost", std::string(R"({"chat":)") + kChat + "}", 42, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.object);
    const auto decoded = DecodeWebhookUpdate(R"({"update_id":1,")" + c.kind + R"(":)" + c.object + "}");
    ASSERT_TRUE(decoded);
    const Update& u = *decoded;
    EXPECT_EQ(KindOf(u), c.kind);
    ASSERT_TRUE(KindIndexOf(u));
    EXPECT_EQ(kKindNames[static_cast<std::size_t>(*KindIndexOf(u))], c.kind);
    EXPECT_EQ(ChatOf(u) ? ChatOf(u)->ID : 0, c.chat);
    EXPECT_EQ(UserOf(u) ? UserOf(u)->ID : 0, c.user);
    EXPECT_EQ(MessageIDOf(u), c.message_id);
    EXPECT_EQ(MessageOf(u) ? MessageOf(u)->MessageID : 0, c.kind == "message_reaction" ? 0 : c.message_id);
    EXPECT_EQ(ThreadOf(u), c.thread);
    EXPECT_EQ(BusinessConnectionOf(u), c.connection);
  }

  const auto unknown = DecodeWebhookUpdate(R"({"update_id":2,"some_new_kind":{"chat":{"id":1}}})");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(KindOf(*unknown), "");
  EXPECT_FALSE(KindIndexOf(*unknown));
  EXPECT_EQ(ChatOf(*unknown), nullptr);
  EXPECT_EQ(UserOf(*unknown), nullptr);
  EXPECT_EQ(MessageOf(*unknown), nullptr);
}

TEST(UpdateParts, WhatAMessageHolds) {
  const auto u = DecodeWebhookUpdate(R"({"update_id":1,"message":)" +
                                     message(R"(,"photo":[{"file_id":"f","file_unique_id":"u","width":1,"height":1}],)"
                                             R"("caption":"c","new_chat_members":[],"has_media_spoiler":true)") +
                                     "}");
  ASSERT_TRUE(u);
  const Message& m = *u->Message;
  struct Case {
    Content content;
    bool want;
  };
  const Case cases[] = {{Content::Photo, true},           {Content::Caption, true},   {Content::HasMediaSpoiler, true},
                        {Content::NewChatMembers, false}, {Content::Document, false}, {Content::Text, false},
                        {Content::MessageThreadID, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ContentKey(c.content));
    EXPECT_EQ(Has(m, c.content), c.want);
  }
  EXPECT_EQ(ContentKey(Content::NewChatMembers), "new_chat_members");
  // The router tests a part through its own test: it says what Has says, for every part.
  const Message empty;
  int parts = 0;
  for (int i = 0; !ContentKey(static_cast<Content>(i)).empty(); ++i, ++parts) {
    const auto content = static_cast<Content>(i);
    SCOPED_TRACE(ContentKey(content));
    EXPECT_EQ(detail::ContentTestOf(content)(m), Has(m, content));
    EXPECT_FALSE(detail::ContentTestOf(content)(empty));
  }
  EXPECT_GT(parts, static_cast<int>(Content::Photo));
}

}  // namespace
}  // namespace larkwire::dispatch::update_parts_test
