// The router's filters as tables of cases: commands, text, callback data, what a message holds,
// chats and users, and their combinations with their kinds.
#include <larkwire/dispatch.hpp>

#include "router_fixture.hpp"

namespace larkwire::dispatch::filters_test {
namespace {

using router_testing::messageJSON;
using router_testing::pressOf;
using router_testing::updateOf;

// The tests pair a filter with an update built as JSON by the fixture and compare what found()
// returns with a table row or a direct expectation. found() makes a fresh Router with one handler,
// so an empty optional means the filter did not pass, and a full one holds copies of the command,
// arguments, payload and captures. Because found() also expects Check() to report nothing, filters
// that cannot work are tried on a Router built in the test itself. The FilterKinds suite at the
// end sends no update and reads Kinds() alone, so it does without this fixture.
class Filters : public router_testing::RouterSuite {};

// One row: how to build the update, and what should be found. Rows with want false leave the last
// three strings empty, since the loop moves on before comparing them.
struct CommandCase {
  const char* about;
  std::string text;
  int units;  // the bot_command entity's length at offset 0; 0: no entity
  CommandOptions options;
  // The field of the update that holds the message. The options decide which of these kinds a
  // command is accepted from; "message" is the one that needs no option.
  std::string kind;
  // True moves the text to "caption", its entity to "caption_entities", and adds a photo.
  bool caption;
  bool want;
  // args is what follows the command and its blanks; payload repeats it only when its bytes suit a
  // payload. "/start a!b" gives args "a!b" and an empty payload, while "/start abc-_9" gives
  // "abc-_9" for both.
  std::string command, args, payload;
};

TEST_F(Filters, CommandsByTheirEntityAndAddress) {
  // The units cover the address too: "/start" is 6, and "@standin_bot" adds 12 to make 18.
  // messageJSON does not escape its text, so the doubled backslash in "arguments after blanks"
  // reaches the JSON as an escape and decodes to a line feed.
  const CommandCase cases[] = {
      {"bare", "/start", 6, {}, "message", false, true, "start", "", ""},
      {"with a payload", "/start abc-_9", 6, {}, "message", false, true, "start", "abc-_9", "abc-_9"},
      {"arguments after blanks", "/start  \\n two words", 6, {}, "message", false, true, "start", "two words", ""},
      {"payload with other bytes is no payload", "/start a!b", 6, {}, "message", false, true, "start", "a!b", ""},
      {"addressed to us", "/start@standin_bot x", 18, {}, "message", false, true, "start", "x", "x"},
      {"our name in any case", "/start@StandIn_BOT", 18, {}, "message", false, true, "start", "", ""},
      {"addressed to another bot", "/start@other_bot", 16, {}, "message", false, false, "", "", ""},
      {"an address naming nobody", "/start@", 7, {}, "message", false, false, "", "", ""},
      {"another command", "/help", 5, {}, "message", false, false, "", "", ""},
      {"the command's case counts", "/Start", 6, {}, "message", false, false, "", "", ""},
      {"unless told not to", "/Start", 6, {.IgnoreCase = true}, "message", false, true, "Start", "", ""},
      {"a slash without the entity is text", "/start", 0, {}, "message", false, false, "", "", ""},
      {"the entity must cover the word", "/start-x", 6, {}, "message", false, false, "", "", ""},
      {"an entity past the text", "/start", 9, {}, "message", false, false, "", "", ""},
      {"a caption is not read by default", "/start", 6, {}, "message", true, false, "", "", ""},
      {"a caption when asked", "/start pic", 6, {.Captions = true}, "message", true, true, "start", "pic", "pic"},
      {"an edit is not a new command", "/start", 6, {}, "edited_message", false, false, "", "", ""},
      {"edits when asked", "/start", 6, {.Edited = true}, "edited_message", false, true, "start", "", ""},
      {"channel posts only when asked", "/start", 6, {}, "channel_post", false, false, "", "", ""},
      {"channel posts when asked", "/start", 6, {.Channels = true}, "channel_post", false, true, "start", "", ""},
      {"edited posts need both", "/start", 6, {.Channels = true}, "edited_channel_post", false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const auto seen =
        found(Command("start", c.options), updateOf(c.kind, messageJSON(c.text, c.units, "private", c.caption)));
    // A mismatch here ends the whole test, so the rows after it are not run; the trace above names
    // the row.
    ASSERT_EQ(seen.has_value(), c.want);
    if (!seen) continue;
    EXPECT_EQ(seen->command, c.command);
    EXPECT_EQ(seen->args, c.args);
    EXPECT_EQ(seen->payload, c.payload);
  }
}

// Entity lengths count UTF-16 units while the text is held as UTF-8, so a length cannot be used as
// a byte offset. Here the command word is 3 + 2 = 5 units but 3 + 4 = 7 bytes.
TEST_F(Filters, CommandEntitiesCountUtf16Units) {
  // "/st" then U+1F600 (two UTF-16 units, four UTF-8 bytes): an entity of 4 units ends inside it.
  const std::string text = "/st\xF0\x9F\x98\x80 x";
  // A length that would split the character is refused, not rounded to either side.
  EXPECT_FALSE(found(AnyCommand(), updateOf("message", messageJSON(text, 4))));
  const auto whole = found(AnyCommand(), updateOf("message", messageJSON(text, 5)));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->command, "st\xF0\x9F\x98\x80");
  // The arguments start after the converted length: byte 7 is the blank and byte 8 the "x". Taking
  // 5 as a byte count would have cut the emoji.
  EXPECT_EQ(whole->args, "x");
  EXPECT_FALSE(found(Command({}), updateOf("message", messageJSON("/start", 6)))) << "no names: nothing";
  // One matching name is enough, wherever it stands in the list.
  EXPECT_TRUE(found(Command({"help", "start"}), updateOf("message", messageJSON("/start", 6))));
}

TEST_F(Filters, TextAndCallbackData) {
  struct Case {
    const char* about;
    Filter filter;
    Update update;
    bool want;
    // The whole match comes first, then the groups in order. Filters without a pattern leave this
    // empty.
    std::vector<std::string> captures;
  };
  // In "regex finds" the optional group takes no part, yet it keeps its place as an empty string,
  // so later groups would not shift. For "text filters skip presses", both the data and the text
  // of the message under the button are "menu", and Text must still not pass.
  const Case cases[] = {
      {"exact text", Text("hi"), updateOf("message", messageJSON("hi", 0)), true, {}},
      {"exact is whole", Text("hi"), updateOf("message", messageJSON("hi there", 0)), false, {}},
      {"prefix", TextPrefix("hi"), updateOf("message", messageJSON("hi there", 0)), true, {}},
      {"a caption when there is no text",
       Text("pic"),
       updateOf("message", messageJSON("pic", 0, "private", true)),
       true,
       {}},
      {"text of an edit", Text("hi"), updateOf("edited_message", messageJSON("hi", 0)), true, {}},
      {"regex finds",
       TextRegex(R"(order (\d+)(x)?)"),
       updateOf("message", messageJSON("my order 42 now", 0)),
       true,
       {"order 42", "42", ""}},
      {"regex anchored", TextRegex(R"(^\d+$)"), updateOf("message", messageJSON("a 42", 0)), false, {}},
      {"regex reads UTF-8", TextRegex("^.$"), updateOf("message", messageJSON("\xC3\xA9", 0)), true, {"\xC3\xA9"}},
      {"text filters skip presses", Text("menu"), pressOf("menu"), false, {}},
      {"exact data", CallbackData("page:2"), pressOf("page:2"), true, {}},
      {"exact data is whole", CallbackData("page"), pressOf("page:2"), false, {}},
      {"data prefix", CallbackPrefix("page:"), pressOf("page:2"), true, {}},
      {"data regex", CallbackRegex(R"(^page:(\d+)$)"), pressOf("page:17"), true, {"page:17", "17"}},
      {"data filters skip messages", CallbackPrefix("hi"), updateOf("message", messageJSON("hi", 0)), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const auto seen = found(c.filter, c.update);
    ASSERT_EQ(seen.has_value(), c.want);
    if (seen) {
      // Compared for exact and prefix rows as well, which proves that they add no captures.
      EXPECT_EQ(seen->captures, c.captures);
    }
  }
}

// A pattern that does not compile, or is too long, does not throw when the filter is made. The
// filter carries the error, Check() shows it before any update, and Handle reports it to the error
// handler.
TEST_F(Filters, BadPatternsAreRefusedNotRun) {
  // The first pattern has an unclosed group. The second is well formed and fails on its length
  // alone, 5000 bytes against a limit of 4096.
  for (const auto& filter : {TextRegex("order (\\d+"), CallbackRegex(std::string(5000, 'a'))}) {
    ASSERT_TRUE(filter.error());
    EXPECT_EQ(filter.Kinds(), 0u) << "a filter that cannot work asks for no kind";
    // "Or" normally joins the kinds of both sides, so Text("x") alone would have given the message
    // kinds. One broken side empties the whole combination.
    EXPECT_EQ((filter || Text("x")).Kinds(), 0u) << "nor does any filter made with it";
    // Declared inside the loop, with the router, so that the single report is counted for each
    // filter separately.
    std::vector<std::string> errors;
    int handled = 0;
    Router router;
    router.On(filter || Text("x"), [&](Context&) { ++handled; });
    router.OnError([&](Context&, const Error& err) { errors.push_back(err.message()); });
    EXPECT_EQ(router.Check().message(), filter.error().message());
    router.Handle(theBot(), updateOf("message", messageJSON("order (1", 0)));
    // The same update again: a second report would make errors hold two entries.
    router.Handle(theBot(), updateOf("message", messageJSON("order (1", 0)));
    EXPECT_EQ(handled, 0);
    ASSERT_EQ(errors.size(), 1u) << "reported once, at the first update";
    EXPECT_EQ(errors[0], filter.error().message());
  }
  EXPECT_EQ(TextRegex("order (\\d+").error().message(),
            "text pattern \"order (\\d+\" does not compile: missing ): order (\\d+");
  // An overlong pattern is named by its size only, while the message for a pattern that does not
  // compile quotes it.
  EXPECT_EQ(CallbackRegex(std::string(5000, 'a')).error().message(),
            "callback pattern: 5000 bytes, more than the 4096 a filter takes");
}

TEST_F(Filters, ContentChatsUsersAndTopics) {
  // The caption flag is what brings the photo; the "supergroup" type also switches the chat to a
  // negative id.
  const Update group_photo = updateOf("message", messageJSON("pic", 0, "supergroup", true));
  const Update private_text = updateOf("message", messageJSON("hi", 0));
  // Differs from the reply thread below only by is_topic_message. Both carry thread 12, so the
  // flag, not the thread id, is what makes a topic.
  const Update topic = updateOf(
      "message", messageJSON("hi", 0, "supergroup", false, R"(,"message_thread_id":12,"is_topic_message":true)"));
  const Update reply_thread =
      updateOf("message", messageJSON("hi", 0, "supergroup", false, R"(,"message_thread_id":12)"));
  // An update with no message in it: the chat and the user have to be read from the member record,
  // chat type "group" and user 9.
  const Update member = updateOf("chat_member", R"({"chat":{"id":-5,"type":"group"},"from":{"id":9,"is_bot":false,)"
                                                R"("first_name":"B"},"date":1,"old_chat_member":{"status":"left",)"
                                                R"("user":{"id":9,"is_bot":false,"first_name":"B"}},)"
                                                R"("new_chat_member":{"status":"member","user":{"id":9,)"
                                                R"("is_bot":false,"first_name":"B"}}})");
  struct Case {
    const char* about;
    Filter filter;
    // A reference, so rows share the updates built above, which have to outlive the table.
    const Update& update;
    bool want;
  };
  // The ids come from the fixture: a private chat is 100000001, the sender of a message is 7, and
  // updateOf numbers an update 1 unless told otherwise. Negation turns round the result, not the
  // kinds read, so !Has(Content::Photo) passes on the member update, which holds no message at
  // all.
  const Case cases[] = {
      {"a photo", Has(Content::Photo), group_photo, true},
      {"no photo", Has(Content::Photo), private_text, false},
      {"text", Has(Content::Text), private_text, true},
      {"chat type", ChatType({"group", "supergroup"}), group_photo, true},
      {"chat type of a member update", ChatType({"group"}), member, true},
      {"other chat type", ChatType({"group", "supergroup"}), private_text, false},
      {"chat id", ChatID({100000001}), private_text, true},
      {"other chat id", ChatID({1}), private_text, false},
      {"user id of a message", UserID({7}), private_text, true},
      {"user id of a member update", UserID({9}), member, true},
      {"topic", Topic(12), topic, true},
      {"other topic", Topic(13), topic, false},
      {"a reply thread is no topic", AnyTopic(), reply_thread, false},
      {"any topic", AnyTopic(), topic, true},
      {"kind", OfKind({Kind::ChatMember}), member, true},
      {"other kind", OfKind({Kind::ChatMember}), private_text, false},
      {"predicate", Where([](const Context& ctx) { return ctx.Update().UpdateID == 1; }), member, true},
      {"and", ChatType({"supergroup"}) && Has(Content::Photo), group_photo, true},
      {"and fails", ChatType({"private"}) && Has(Content::Photo), group_photo, false},
      {"or", ChatType({"private"}) || Has(Content::Photo), group_photo, true},
      {"or fails", ChatType({"private"}) || Has(Content::Voice), group_photo, false},
      {"not", !UserID({8}), private_text, true},
      {"not fails", !UserID({7}), private_text, false},
      {"not of another kind's filter passes", !Has(Content::Photo), member, true},
      {"the empty filter", Filter(), member, true},
      {"its negation", !Filter(), member, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(found(c.filter, c.update).has_value(), c.want);
  }
}

TEST_F(Filters, CombinationsKeepWhatThePassingSideFound) {
  // The left side finds the command, then fails on the chat: the right side's captures alone remain.
  const auto seen = found((Command("start") && ChatType({"group"})) || TextRegex("^/(st)art"),
                          updateOf("message", messageJSON("/start now", 6)));
  ASSERT_TRUE(seen);
  // The command found by the failed left side must be dropped, or a handler would see a command
  // from a branch that did not pass.
  EXPECT_EQ(seen->command, "");
  EXPECT_EQ(seen->captures, (std::vector<std::string>{"/start", "st"}));
  const auto both = found(Command("start") && TextRegex("(now)"), updateOf("message", messageJSON("/start now", 6)));
  ASSERT_TRUE(both);
  // With "and", both sides passed, so the command of the left and the captures of the right end up
  // in one match.
  EXPECT_EQ(both->command, "start");
  // "now" appears twice because the group spans the whole match: entry 0 is the match, entry 1 the
  // group.
  EXPECT_EQ(both->captures, (std::vector<std::string>{"now", "now"}));
}

TEST(FilterKinds, FollowWhatEachFilterReads) {
  struct Case {
    const char* about;
    Filter filter;
    KindSet want;
  };
  // "And" keeps the kinds common to both sides, "or" joins them. A negated filter has to take
  // every kind, since it passes on updates its inner filter does not read; a predicate does too,
  // as nothing tells what it looks at.
  const Case cases[] = {
      {"command", Command("start"), KindBit(Kind::Message)},
      {"command with edits and channels", Command("start", {.Edited = true, .Channels = true}),
       KindBit(Kind::Message) | KindBit(Kind::EditedMessage) | KindBit(Kind::ChannelPost) |
           KindBit(Kind::EditedChannelPost)},
      {"text", Text("x"), kMessageKinds},
      {"callback", CallbackPrefix("x"), KindBit(Kind::CallbackQuery)},
      {"and narrows", Command("start") && ChatType({"group"}), KindBit(Kind::Message)},
      {"or widens", Command("start") || CallbackData("x"), KindBit(Kind::Message) | KindBit(Kind::CallbackQuery)},
      {"not takes every kind", !Command("start"), kEveryKind},
      {"a predicate takes every kind", Where([](const Context&) { return true; }), kEveryKind},
      {"narrowed by kind", OfKind({Kind::Poll}) && Where([](const Context&) { return true; }), KindBit(Kind::Poll)},
      {"chat", ChatID({1}), kKindsWithChat},
      {"user", UserID({1}), kKindsWithUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    // Equality checks both directions: a missing kind and a superfluous one each fail.
    EXPECT_EQ(c.filter.Kinds(), c.want);
  }
}

}  // namespace
}  // namespace larkwire::dispatch::filters_test
