/*
 * Covers how a method call's form fields become typed values and how answers are wrapped. Call
 * reads one field at a time and returns a value with an error; Params wraps a Call and holds on to
 * the first error, so a handler can read several fields and check once. An error then becomes a
 * failure Answer in the JSON envelope. The last test looks up a handler by name and runs it
 * against a State.
 */
#include "methods.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace larkwire::standin::detail {
namespace {

struct IntegerCase {
  const char* name;
  ParsedForm fields;
  std::int64_t want;
  const char* want_error;  // "" when none
};

TEST(StandinCallFields, IntegersAreDecimalWithinSixtyFourBits) {
  // One past the largest value is an error instead of wrapping round. A fraction is cut, so "5.9"
  // gives 5, but "5." is refused because digits must follow the dot.
  const IntegerCase cases[] = {
      {"positive", {{"chat_id", "100000001"}}, 100000001, ""},
      {"negative", {{"chat_id", "-1001234567890"}}, -1001234567890, ""},
      {"largest", {{"chat_id", "9223372036854775807"}}, INT64_MAX, ""},
      {"first of repeated values", {{"chat_id", "7"}, {"chat_id", "8"}}, 7, ""},
      {"absent", {{"other", "1"}}, 0, "Bad Request: chat_id is empty"},
      {"empty", {{"chat_id", ""}}, 0, "Bad Request: chat_id is empty"},
      {"overflow", {{"chat_id", "9223372036854775808"}}, 0, "Bad Request: chat_id must be a number"},
      {"plus sign", {{"chat_id", "+5"}}, 0, "Bad Request: chat_id must be a number"},
      {"spaces", {{"chat_id", " 5"}}, 0, "Bad Request: chat_id must be a number"},
      {"trailing text", {{"chat_id", "5x"}}, 0, "Bad Request: chat_id must be a number"},
      {"fraction, truncated", {{"chat_id", "5.9"}}, 5, ""},
      {"a dot alone", {{"chat_id", "5."}}, 0, "Bad Request: chat_id must be a number"},
      {"channel name", {{"chat_id", "@channel"}}, 0, "Bad Request: chat_id must be a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [value, err] = Call("m", c.fields).integer("chat_id");
    EXPECT_EQ(err.message(), c.want_error);
    EXPECT_EQ(static_cast<bool>(err), *c.want_error != '\0');
    // A failed read gives the value 0, so a caller has to look at the error to tell it from a real
    // 0.
    EXPECT_EQ(value, c.want);
    // The status is 0 when there is no error, and 400 for each bad field in the table.
    EXPECT_EQ(err.status(), err ? 400 : 0);
  }
}

TEST(StandinCallFields, OptionalIntegersFallBackOnlyWhenAbsentOrEmpty) {
  // "limit" is present but empty and counts as absent. "timeout" holds text that is not a number,
  // and that is an error, not a reason to use the fallback.
  const Call call("m", {{"limit", ""}, {"offset", "-3"}, {"timeout", "x"}});
  EXPECT_EQ(call.optionalInteger("missing", 100).value, 100);
  EXPECT_EQ(call.optionalInteger("limit", 100).value, 100);
  EXPECT_EQ(call.optionalInteger("offset", 0).value, -3);
  EXPECT_EQ(call.optionalInteger("timeout", 0).error.message(), "Bad Request: timeout must be a number");
}

TEST(StandinCallFields, TextsMustBePresentAndUTF8) {
  const Call call("m", {{"text", "h\xc3\xa9llo"}, {"empty", ""}, {"bad", "\xff"}});
  EXPECT_EQ(call.text("text").value, "h\xc3\xa9llo");
  EXPECT_FALSE(call.text("text").error);
  EXPECT_EQ(call.text("empty").error.message(), "Bad Request: empty is empty");
  EXPECT_EQ(call.text("missing").error.message(), "Bad Request: missing is empty");
  EXPECT_EQ(call.text("bad").error.message(), "Bad Request: strings must be encoded in UTF-8");
}

TEST(StandinCallFields, ParamsKeepTheFirstErrorAndReadNothingAfterIt) {
  // "limit" and "text" are both bad, so the final message shows which error was kept; "offset" is
  // good and is read before and after the failure.
  const Call call("m", {{"limit", "x"}, {"text", "\xff"}, {"offset", "4"}});
  Params args(call);
  EXPECT_EQ(args.optionalInteger("offset", 0), 4);
  EXPECT_FALSE(args.failed());
  // The failing read gives 0, not the fallback of 100.
  EXPECT_EQ(args.optionalInteger("limit", 100), 0);
  EXPECT_EQ(args.text("text"), "");
  EXPECT_EQ(args.optionalInteger("offset", 0), 0);  // not read once an error is kept
  // An error handed in from outside does not replace the kept one either: the body below still
  // names limit.
  args.keep(Error("later"));
  EXPECT_TRUE(args.failed());
  EXPECT_EQ(args.failure().body,
            R"({"ok":false,"error_code":400,"description":"Bad Request: limit must be a number"})");
}

TEST(StandinAnswers, FailuresCarryTheStatusInTheEnvelope) {
  // The error comes from a real failed read, which checks that its status of 400 reaches both the
  // Answer and the error_code in the body.
  const Answer a = Answer::failure(Call("m", {}).integer("chat_id").error);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, R"({"ok":false,"error_code":400,"description":"Bad Request: chat_id is empty"})");
  EXPECT_EQ(Answer::ok("true").body, R"({"ok":true,"result":true})");
}

TEST(StandinMethodTable, NamesMatchExactly) {
  // The assertion comes first because the handler is called through this same lookup further down.
  ASSERT_NE(findMethod(methods(), "getMe"), nullptr);
  EXPECT_EQ(findMethod(methods(), "getme"), nullptr);
  EXPECT_EQ(findMethod(methods(), "getMe "), nullptr);
  EXPECT_EQ(findMethod(methods(), ""), nullptr);

  // The quote in the first name checks that the handler escapes it in its JSON. The extra field in
  // the call is accepted and has no effect on the answer.
  State state(Options{.Token = "1:x", .BotID = 42, .BotFirstName = "Q\"uote", .BotUserName = "q_bot"});
  const Answer a = findMethod(methods(), "getMe")->handler(state, Call("getMe", {{"ignored", "1"}}));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"ok":true,"result":{"id":42,"is_bot":true,"first_name":"Q\"uote","username":"q_bot"}})");
}

}  // namespace
}  // namespace larkwire::standin::detail
