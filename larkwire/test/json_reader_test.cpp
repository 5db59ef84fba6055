// Reading records from JSON: key matching, nulls, kinds, numbers, strings,
// malformed input, nesting limits and the answer envelope.
#include "json_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_decode.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates_feed.hpp"
#include "record_debug.hpp"
#include "record_decode.hpp"
#include "record_desc.hpp"
#include "record_encode.hpp"

namespace larkwire::test {

// A record that nests itself, has a real and two keys equal but for case.
struct Probe {
  // Listed before Upper, so it takes a key that matches both fields only by folding: {"Id":3} ends
  // up here as 3, and Upper stays 0.
  std::int64_t Lower = 0;
  // Its key differs from Lower's in case alone. An exact "ID" must land here even though Lower,
  // listed earlier, would match it by folding.
  std::int64_t Upper = 0;
  // A double, so fractions and exponents that an integer field refuses are accepted here. A value
  // beyond the range of a double is still an error and leaves 0.
  double Real = 0;
  // Held by pointer because Probe is incomplete at this point and cannot contain itself by value.
  // Null stands for an absent or null member, while an empty object gives a non-null Probe with
  // default fields.
  std::shared_ptr<const Probe> Next{};
  // The optional keeps an absent or null list apart from an empty one: {"list":[]} gives an
  // engaged, empty vector, and {} gives nullopt.
  std::optional<std::vector<std::int64_t>> List{};
};

}  // namespace larkwire::test

namespace larkwire::detail {
// clang-format off
LARKWIRE_RECORD(test::Probe)
LARKWIRE_FIELD(test::Probe, Lower, "id")
LARKWIRE_FIELD(test::Probe, Upper, "ID")
LARKWIRE_FIELD(test::Probe, Real, "real")
LARKWIRE_FIELD(test::Probe, Next, "next")
LARKWIRE_FIELD(test::Probe, List, "list")
LARKWIRE_END_RECORD(test::Probe)
// clang-format on
}  // namespace larkwire::detail

namespace larkwire::test {
namespace {

using detail::debugString;

// The three UTF-8 bytes of U+FFFD. The expected strings repeat it once per replacement, so the
// number of copies in a case is part of what is checked.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Picks the record type a row is decoded into. The switch in the test loop has one branch per
// value, so a new value needs a branch there, or got stays empty for its rows.
enum class Into { User, Chat, Answer };

// One row of the table. The views point at string literals and so outlive the table; want owns its
// text because many rows build it by concatenation. An empty error means success and also decides
// which ErrorKind the loop expects.
struct ReadCase {
  const char* name;
  Into into;
  std::string_view json;
  std::string want;  // the decoded value, rendered by render()
  std::string_view error;
};

// Puts the envelope and the decoded user into one string, so that a single comparison covers both
// and a failure prints the whole outcome. Parameters is a pointer that may be null, so it is
// tested before it is dereferenced and null is written as <nil>.
std::string renderAnswer(const APIResponse& env, const User& user) {
  return "Ok:" + std::string(env.Ok ? "true" : "false") + " Result:" + env.Result +
         " ErrorCode:" + std::to_string(env.ErrorCode) + " Description:" + env.Description +
         " Parameters:" + (env.Parameters ? debugString(*env.Parameters) : "<nil>") + " User:" + debugString(user);
}

// Makes an owning string of a view, because a literal or std::string cannot be joined to a
// string_view with + directly.
std::string u(std::string_view s) { return std::string(s); }

// Shared by the rows whose text is broken at the level of brackets, commas or tokens. It is
// compared in full, so a parser library that words this message differently makes those rows fail.
constexpr std::string_view kStructure =
    "json: syntax error: The JSON document has an improper structure: missing or superfluous commas, braces, "
    "missing keys, etc.";

// Runs each row through the public entry point and again through the parsed road, and compares
// both the values and the messages. Mismatched kinds do not stop decoding: the bad field stays
// empty, later fields are still filled, and the first mismatch is reported. Syntax errors instead
// leave the record wholly empty.
TEST(JsonReader, DecodesByTheRecordRules) {
  // Stands for a user that was reset and then got nothing. As the records start with an ID of 99
  // and stale text, getting this string also proves the reset.
  const std::string kEmptyUser = "{ID:0 FirstName: LastName: UserName:}";
  const std::string kEmptyChat = "{ID:0 Type: Title: UserName: FirstName: LastName: AllMembersAreAdmins:false}";
  // Says Ok:false although the envelope passed in starts with Ok set to true, so rows that expect
  // it, such as the HTML body, show that a failed decode clears the envelope too.
  const std::string kEmptyAnswer = "Ok:false Result: ErrorCode:0 Description: Parameters:<nil> User:" + kEmptyUser;
  // Some literals are split after a \x escape because C++ lets such an escape run on through every
  // following hex digit: written in one piece, "\xBF" followed by "ername" would take in the e.
  // Keep the split when editing these rows. Rows for Into::Answer expect the result's raw text,
  // spacing and escapes included, next to the user decoded from it.
  const ReadCase kReadCases[] = {
      {"all fields", Into::User, R"({"id":1,"first_name":"Ann","last_name":"Lee","username":"ann"})",
       "{ID:1 FirstName:Ann LastName:Lee UserName:ann}", ""},
      {"unknown keys skipped whatever their value", Into::Chat,
       R"({"id": 10, "type": "group", "extra": {"a": [1, {"b": null}]}, "n": 1e400, "s": "\ud800", "t": true})",
       "{ID:10 Type:group Title: UserName: FirstName: LastName: AllMembersAreAdmins:false}", ""},
      {"missing keys leave fields empty", Into::Chat, "{}", kEmptyChat, ""},
      {"null members leave fields empty", Into::User, R"({"id":null,"first_name":null,"username":null})", kEmptyUser,
       ""},
      {"null input leaves the record empty", Into::User, " null ", kEmptyUser, ""},
      {"keys match ignoring case", Into::User, R"({"ID":7,"First_Name":"A","USERNAME":"u"})",
       "{ID:7 FirstName:A LastName: UserName:u}", ""},
      {"long s folds to s", Into::User,
       "{\"u\xC5\xBF"
       "ername\":\"x\",\"la\\u017ft_name\":\"y\"}",
       "{ID:0 FirstName: LastName:y UserName:x}", ""},
      {"case folds past the eighth byte of a key", Into::User,
       R"({"first_namE":"A","usernamE":"u","LAST_NAMe":"L","last_namES":"x"})",
       "{ID:0 FirstName:A LastName:L UserName:u}", ""},
      {"long s past the eighth byte of a key", Into::Chat, "{\"all_members_are_administrator\xC5\xBF\":true}",
       "{ID:0 Type: Title: UserName: FirstName: LastName: AllMembersAreAdmins:true}", ""},
      {"other non-ASCII keys match nothing", Into::User,
       "{\"\xC3\xAD"
       "d\":5,\"first_nam\xC3\xA9\":\"x\"}",
       kEmptyUser, ""},
      {"the later of two equal keys wins", Into::User, R"({"id":1,"id":2,"first_name":"A","FIRST_NAME":"B"})",
       "{ID:2 FirstName:B LastName: UserName:}", ""},
      {"identifiers beyond 32 bits and negative", Into::Chat,
       R"({"id":-1001234567890,"type":"supergroup","all_members_are_administrators":true})",
       "{ID:-1001234567890 Type:supergroup Title: UserName: FirstName: LastName: AllMembersAreAdmins:true}", ""},
      {"int64 limits", Into::User, R"({"id":9223372036854775807,"first_name":"max"})",
       "{ID:9223372036854775807 FirstName:max LastName: UserName:}", ""},
      {"int64 minimum", Into::User, R"({"id":-9223372036854775808})",
       "{ID:-9223372036854775808 FirstName: LastName: UserName:}", ""},
      {"minus zero is zero", Into::User, R"({"id":-0})", kEmptyUser, ""},
      {"beyond int64", Into::User, R"({"id":9223372036854775808,"first_name":"A"})",
       "{ID:0 FirstName:A LastName: UserName:}", "json: User.ID: a number where an integer is due"},
      {"beyond uint64", Into::User, R"({"id":18446744073709551616,"first_name":"A"})",
       "{ID:0 FirstName:A LastName: UserName:}", "json: User.ID: a number where an integer is due"},
      {"below int64", Into::User, R"({"first_name":"A","id":-9223372036854775809})",
       "{ID:0 FirstName:A LastName: UserName:}", "json: User.ID: a number where an integer is due"},
      {"beyond a double", Into::User, R"({"id":1e400,"first_name":"A"})", "{ID:0 FirstName:A LastName: UserName:}",
       "json: User.ID: a number where an integer is due"},
      {"fraction for an integer", Into::User, R"({"id":1.5,"username":"u"})", "{ID:0 FirstName: LastName: UserName:u}",
       "json: User.ID: a number where an integer is due"},
      {"exponent for an integer", Into::User, R"({"id":1e2})", kEmptyUser,
       "json: User.ID: a number where an integer is due"},
      {"string for an integer", Into::User, R"({"id": "10", "first_name": "A"})",
       "{ID:0 FirstName:A LastName: UserName:}", "json: User.ID: a string where an integer is due"},
      {"first of several mismatches is reported", Into::User,
       R"({"first_name":{"a":1},"last_name":["x"],"id":true,"username":"u"})", "{ID:0 FirstName: LastName: UserName:u}",
       "json: User.FirstName: an object where a string is due"},
      {"string for a flag", Into::Chat, R"({"all_members_are_administrators":"yes","title":"T"})",
       "{ID:0 Type: Title:T UserName: FirstName: LastName: AllMembersAreAdmins:false}",
       "json: Chat.AllMembersAreAdmins: a string where true or false is due"},
      {"number for a flag", Into::Chat, R"({"all_members_are_administrators":1})", kEmptyChat,
       "json: Chat.AllMembersAreAdmins: a number where true or false is due"},
      {"flag for a text", Into::Chat, R"({"type":false})", kEmptyChat,
       "json: Chat.Type: a boolean where a string is due"},
      {"array for a record", Into::User, "[1]", kEmptyUser, "json: an array where User is due"},
      {"number beyond a double for a record", Into::User, "-1e999", kEmptyUser, "json: a number where User is due"},
      {"escapes and surrogate pairs decode to UTF-8", Into::User,
       R"({"first_name":"\ud83d\ude00 caf\u00e9","last_name":"a\"b\\c\/d\n"})",
       "{ID:0 FirstName:\xF0\x9F\x98\x80 caf\xC3\xA9 LastName:a\"b\\c/d\n UserName:}", ""},
      {"escapes amid long plain runs, then a shorter escaped text", Into::User,
       R"({"first_name":"plain run \u00e9 across words \ud83d\ude00 and more plain bytes\t","last_name":"x\ny"})",
       "{ID:0 FirstName:plain run \xC3\xA9 across words \xF0\x9F\x98\x80 and more plain bytes\t LastName:x\ny "
       "UserName:}",
       ""},
      {"invalid UTF-8 reads as U+FFFD per bad byte", Into::User,
       "{\"first_name\":\"a\xFF"
       "b\",\"last_name\":\"\xE2\x82\",\"username\":\"\xED\xA0\x80\xC0\xAF\"}",
       "{ID:0 FirstName:a" + u(kReplacement) + "b LastName:" + u(kReplacement) + u(kReplacement) +
           " UserName:" + u(kReplacement) + u(kReplacement) + u(kReplacement) + u(kReplacement) + u(kReplacement) + "}",
       ""},
      {"unpaired surrogates read as U+FFFD", Into::User,
       R"({"first_name":"\ud800","last_name":"\udc00","username":"\ud800x\ud800\ud83d\ude00"})",
       "{ID:0 FirstName:" + u(kReplacement) + " LastName:" + u(kReplacement) + " UserName:" + u(kReplacement) + "x" +
           u(kReplacement) + "\xF0\x9F\x98\x80}",
       ""},
      {"truncated", Into::User, R"({"id":1,"first_name":"A")", kEmptyUser, kStructure},
      {"trailing garbage", Into::User, R"({"id":1} x)", kEmptyUser, kStructure},
      {"bad token inside an unknown member", Into::User, R"({"id":1,"x":[1,,2]})", kEmptyUser, kStructure},
      {"bad number inside an unknown member", Into::User, R"({"id":1,"x":-})", kEmptyUser,
       "json: syntax error: Problem while parsing a number"},
      {"bad escape with a repairable string", Into::User, R"({"id":1,"a":"\ud800","b":"\x"})", kEmptyUser,
       "json: syntax error: Problem while parsing a string"},
      {"invalid UTF-8 outside strings", Into::User, "{\"id\":1}\xFF", kEmptyUser,
       "json: syntax error: The input is not valid UTF-8"},
      {"unescaped control byte", Into::User, "{\"first_name\":\"a\nb\"}", kEmptyUser,
       "json: syntax error: Within strings, some characters must be escaped, we found unescaped characters"},
      {"empty input", Into::User, "", kEmptyUser, "json: syntax error: Empty: no JSON found"},

      {"envelope with a result", Into::Answer,
       "{\"ok\":true,\"result\": {\"id\" : 1,\n \"first_name\":\"\\u0041\\\"\" } }",
       "Ok:true Result:{\"id\" : 1,\n \"first_name\":\"\\u0041\\\"\" } ErrorCode:0 Description: Parameters:<nil> "
       "User:{ID:1 FirstName:A\" LastName: UserName:}",
       ""},
      {"ok without result", Into::Answer, R"({"ok":true})",
       "Ok:true Result: ErrorCode:0 Description: Parameters:<nil> User:" + kEmptyUser, ""},
      {"failure with parameters", Into::Answer,
       R"({"ok":false,"error_code":429,"description":"Too Many Requests: retry after 5",)"
       R"("parameters":{"retry_after":5,"migrate_to_chat_id":-1001234567890}})",
       "Ok:false Result: ErrorCode:429 Description:Too Many Requests: retry after 5 "
       "Parameters:{MigrateToChatID:-1001234567890 RetryAfter:5} User:" +
           kEmptyUser,
       ""},
      {"HTML body", Into::Answer, "<html><body>Bad Gateway</body></html>", kEmptyAnswer, kStructure},
      {"null result", Into::Answer, R"({"ok":true,"result":null})",
       "Ok:true Result:null ErrorCode:0 Description: Parameters:<nil> User:" + kEmptyUser, ""},
      {"result keeps bytes the parser had to repair", Into::Answer,
       "{\"result\":\"\\ud800\xFF\",\"o\xE2\x84\xAA\":true}",
       "Ok:true Result:\"\\ud800\xFF\" ErrorCode:0 Description: Parameters:<nil> User:" + kEmptyUser,
       "json: a string where User is due"},
      {"the last matching result wins", Into::Answer, R"({"ok":true,"result":1,"RESULT":{"id":2}})",
       "Ok:true Result:{\"id\":2} ErrorCode:0 Description: Parameters:<nil> User:{ID:2 FirstName: LastName: UserName:}",
       ""},
      {"mismatch in the result", Into::Answer, R"({"ok":true,"result":{"id":"x","first_name":"A"}})",
       "Ok:true Result:{\"id\":\"x\",\"first_name\":\"A\"} ErrorCode:0 Description: Parameters:<nil> "
       "User:{ID:0 FirstName:A LastName: UserName:}",
       "json: User.ID: a string where an integer is due"},
      {"mismatch in the envelope comes first", Into::Answer, R"({"result":true,"ok":"yes"})",
       "Ok:false Result:true ErrorCode:0 Description: Parameters:<nil> User:" + kEmptyUser,
       "json: APIResponse.Ok: a string where true or false is due"},
      {"envelope that is not an object", Into::Answer, "[]", kEmptyAnswer, "json: an array where APIResponse is due"},
  };
  // Each row starts from fresh records, so rows do not depend on their order.
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    Error err;
    std::string got;
    switch (c.into) {
      case Into::User: {
        // Starts with values no row expects. For the input " null " the wanted user has ID:0 and
        // no name, so a reader that merely left the fields alone would fail.
        User user{.ID = 99, .FirstName = "stale"};
        err = FromJSON(c.json, user);
        got = debugString(user);
        User parsed;  // the parsed document's road, which the walk must match
        EXPECT_EQ(detail::decodeParsed(c.json, parsed).message(), err.message());
        EXPECT_EQ(debugString(parsed), got);
        break;
      }
      case Into::Chat: {
        // Stale on purpose, as for the user: the row "{}" expects ID:0 and an empty Type.
        Chat chat{.ID = 99, .Type = "stale"};
        err = FromJSON(c.json, chat);
        got = debugString(chat);
        Chat parsed;
        EXPECT_EQ(detail::decodeParsed(c.json, parsed).message(), err.message());
        EXPECT_EQ(debugString(parsed), got);
        break;
      }
      case Into::Answer: {
        // Both parts of the answer start stale. In {"ok":true} there is no result member, yet the
        // row expects an empty Result and a user with ID:0, so both must be reset even when
        // nothing is read into them.
        APIResponse env{.Ok = true, .Result = "stale"};
        User user{.ID = 99};
        err = detail::decodeAnswer(c.json, env, &user);
        got = renderAnswer(env, user);
        // Parsed where it lies in a string with room to spare, with and without
        // the result's text, the answer decodes alike.
        std::string body(c.json);
        // Reserving after the copy leaves the text as it is and adds kParsePadding spare bytes
        // behind it, which is the condition for parsing it where it lies.
        body.reserve(body.size() + detail::kParsePadding);
        // Stops the test if the room is not there, since the calls below would then no longer
        // exercise the case they are meant for.
        ASSERT_GE(body.capacity() - body.size(), detail::kParsePadding);
        for (auto text : {detail::ResultText::Keep, detail::ResultText::Drop}) {
          APIResponse again{.Ok = true, .Result = "stale"};
          User again_user{.ID = 99};
          Error again_err = detail::decodeAnswer(body, again, &again_user, text);
          // With Drop the raw text must come back empty, not as the "stale" it started with. Once
          // that is checked, the text from the first decode is filled in so the rest of the
          // envelope can be compared through the same rendering.
          if (text == detail::ResultText::Drop) {
            EXPECT_EQ(again.Result, "");
            again.Result = env.Result;
          }
          EXPECT_EQ(renderAnswer(again, again_user), got);
          EXPECT_EQ(again_err.message(), err.message());
        }
        break;
      }
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(err.message(), c.error);
    // The message alone does not fix the kind, so it is checked as well: each row with an error
    // text must report Decode, and each row without one None.
    EXPECT_EQ(err.kind(), c.error.empty() ? ErrorKind::None : ErrorKind::Decode);
  }
}

// Reads an envelope with no place given for its result. The result is then kept as raw text alone,
// and reading the envelope as an ordinary record must give the same value.
TEST(JsonReader, EnvelopeOnlyMatchesTheOneParseResult) {
  constexpr std::string_view kBody = R"({"ok" : true , "result" : [ 1 , 2 ] , "description" : "d"})";
  APIResponse env;
  EXPECT_FALSE(detail::decodeAnswer(kBody, env));
  // The spaces inside the array stay, while those around it, after the colon and before the next
  // comma, are not part of the value.
  EXPECT_EQ(env.Result, "[ 1 , 2 ]");
  APIResponse again;
  EXPECT_FALSE(FromJSON(kBody, again));
  EXPECT_EQ(debugString(again), debugString(env));
}

// Exact matches come before folded ones; among folded ones the first listed field wins.
TEST(JsonReader, ExactKeyBeforeFoldedKey) {
  struct Case {
    std::string_view json;
    std::int64_t lower, upper;
  };
  // In {"Id":3} neither key is equal byte for byte, both match by folding, and the first listed
  // field gets the 3. In {"ID":2,"id":1} both match exactly, so the values go to separate fields
  // and neither overwrites the other.
  constexpr Case kCases[] = {
      {R"({"id":1})", 1, 0},
      {R"({"ID":2})", 0, 2},
      {R"({"Id":3})", 3, 0},
      {R"({"ID":2,"id":1})", 1, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    Probe p;
    // An Error tests true when it holds a failure, so ASSERT_FALSE here means that decoding
    // succeeded.
    ASSERT_FALSE(detail::decode(c.json, p));
    EXPECT_EQ(p.Lower, c.lower);
    EXPECT_EQ(p.Upper, c.upper);
  }
}

// A real field takes integers too, even ones beyond 64 bits, rounded to a double. Too small and
// too large differ: 1e-400 becomes 0 without an error, whereas 1e400 is refused and leaves 0 with
// a message.
TEST(JsonReader, RealFieldsTakeAnyNumberInRange) {
  struct Case {
    std::string_view json;
    double want;
    std::string_view error;
  };
  const Case kCases[] = {
      {R"({"real":40})", 40, ""},
      {R"({"real":-2.5e-3})", -0.0025, ""},
      {R"({"real":18446744073709551615})", 18446744073709551615.0, ""},
      {R"({"real":123456789012345678901234567890})", 1.2345678901234568e29, ""},
      {R"({"real":1e-400})", 0, ""},
      {R"({"real":1e400,"id":1})", 0, "json: Probe.Real: a number where a number is due"},
      {R"({"real":"1"})", 0, "json: Probe.Real: a string where a number is due"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    Probe p;
    Error err = detail::decode(c.json, p);
    // Compared exactly, with no tolerance: the reader has to arrive at the same double the
    // compiler makes of the literal, for instance 1.2345678901234568e29 from thirty digits.
    EXPECT_EQ(p.Real, c.want);
    EXPECT_EQ(err.message(), c.error);
  }
}

// Optional parts keep absent apart from empty; a later member with the same key
// replaces what the earlier one left, a null included.
TEST(JsonReader, OptionalPartsAndRepeatedKeys) {
  struct Case {
    std::string_view json;
    std::string want;
    std::string_view error;
  };
  // List items that are null or of the wrong kind keep their place as 0, so [1,null,"x",3] gives
  // four items, 1 0 0 3, and only the string is reported. A list that is an object altogether
  // leaves the field absent, not empty.
  const Case kCases[] = {
      {"{}", "list:<nil> next:<nil>", ""},
      {R"({"list":null,"next":null})", "list:<nil> next:<nil>", ""},
      {R"({"list":[],"next":{}})", "list:[] next:0", ""},
      {R"({"list":[1,null,"x",3]})", "list:[1 0 0 3] next:<nil>", "json: Probe.List: a string where an integer is due"},
      {R"({"list":{},"next":[]})", "list:<nil> next:<nil>",
       "json: Probe.List: an object where a list of integers is due"},
      {R"({"list":[1,2],"list":[3],"next":{"id":1,"real":2},"next":{"id":3}})", "list:[3] next:3 real:0", ""},
      {R"({"list":[1],"list":null,"next":{"id":1},"next":null})", "list:<nil> next:<nil>", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    Probe p;
    Error err = detail::decode(c.json, p);
    // Absent parts are rendered as <nil>, which keeps them apart from an empty list, shown as [],
    // and from a present but empty Next, shown as 0.
    std::string got = "list:" + (p.List ? debugString(*p.List) : "<nil>") +
                      " next:" + (p.Next ? std::to_string(p.Next->Lower) : "<nil>");
    // Only the row with a repeated "next" ends with a Lower of 3. Its first object set real to 2
    // and its second has no real, so real:0 shows that the later object replaces the earlier one
    // and is not merged into it.
    if (p.Next && p.Next->Lower == 3) got += " real:" + debugString(p.Next->Real);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(err.message(), c.error);
  }
}

TEST(JsonReader, ListsOfRecords) {
  // Begins with one user to show that decoding replaces the list and does not append: three items
  // are expected afterwards, not four.
  std::vector<User> users{User{.ID = 5}};
  // The null item is not dropped. It becomes an empty user in second place, so positions in the
  // vector still agree with positions in the array.
  EXPECT_FALSE(FromJSON(R"([{"id":1},null,{"id":3,"first_name":"C"}])", users));
  EXPECT_EQ(debugString(users),
            "[{ID:1 FirstName: LastName: UserName:} {ID:0 FirstName: LastName: UserName:} "
            "{ID:3 FirstName:C LastName: UserName:}]");
  // The list holds three users from the call above. A text of the wrong kind must both report the
  // mismatch and empty it.
  EXPECT_EQ(FromJSON(R"({"id":1})", users).message(), "json: an object where a list of User is due");
  EXPECT_TRUE(users.empty());
}

// An envelope inside a list has no text of its own to keep, so its raw result
// is written again compactly, escapes and number forms by the writer's rules.
TEST(JsonReader, ANestedRawFieldIsWrittenCompactly) {
  // Reads envelopes as list items, where the raw Result is rebuilt from the parsed value and not
  // cut out of the input.
  std::vector<APIResponse> answers;
  ASSERT_FALSE(detail::decode(
      R"([{"ok":true,"result": { "a" : [ 1 , -2 , 2.5 , true , null ] , "b" : "x\u0041\n" } }])", answers));
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answers[0].Result, R"({"a":[1,-2,2.5,true,null],"b":"xA\n"})");
}

// Repeats open, then inner once, then close as many times. When inner is itself an object or array
// it adds a level of its own: depth 511 around {"id":7} makes 512 levels, while depth 600 around 1
// makes 600.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  // The final length is known beforehand, so one allocation serves even for the 100000-level
  // texts.
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

// An answer is read by a walk over its text unless something in it needs the
// parsed document; either way the outcome is the parsed document's, byte for
// byte: the envelope, its result's raw text, the result and the first error.
template <class T>
void expectBothRoadsAlike(std::string_view body) {
  // Turns a value of the type under test into text for comparison. An UpdateBatch has flags beside
  // its updates, so these are added as a row of 1s and 0s; otherwise a difference in the flags
  // alone would go unseen. The branch must be if constexpr, because types such as User or bool
  // have no identified member to compile against.
  auto encoded = [](const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, detail::UpdateBatch>) {
      std::string flags;
      for (bool f : value.identified) flags += f ? '1' : '0';
      return detail::encode(value.updates).value + " " + flags;
    } else {
      return detail::encode(value).value;
    }
  };
  // A copy with spare bytes at its end, for the in-place runs. It is declared outside the loops so
  // that it outlives the decodes that read from it.
  std::string padded(body);
  padded.reserve(padded.size() + detail::kParsePadding);
  for (auto text : {detail::ResultText::Keep, detail::ResultText::Drop}) {
    APIResponse parsed_env;
    T parsed{};
    // The reference outcome, made once for each setting of text. Keep and Drop need their own,
    // because Drop changes what Result holds.
    const Error parsed_err = detail::decodeAnswerParsed(body, parsed_env, &parsed, text, false);
    for (bool in_place : {false, true}) {
      // The envelope starts stale while the reference one starts empty, so anything the decode
      // fails to reset shows up as a difference.
      APIResponse env{.Ok = true, .Result = "stale"};
      T got{};
      const Error err =
          in_place ? detail::decodeAnswer(padded, env, &got, text) : detail::decodeAnswer(body, env, &got, text);
      EXPECT_EQ(err.message(), parsed_err.message());
      EXPECT_EQ(env.Result, parsed_env.Result);
      // Encoding the whole envelope covers the flag, code, description and parameters in one
      // comparison. Result is also compared directly, so that its raw bytes are checked without
      // going through the writer.
      EXPECT_EQ(detail::encode(env).value, detail::encode(parsed_env).value);
      EXPECT_EQ(encoded(got), encoded(parsed));
    }
  }
}

TEST(JsonReader, TheWalkReadsAnswersAsTheParsedDocumentDoes) {
  // 600 objects, beyond the limit of 512 levels, with no envelope key at the top: both roads must
  // refuse it in the same words.
  const std::string kDeep = nested(600, R"({"x":)", "1", "}");
  // Here the envelope is ordinary and the depth is in its result: 520 arrays, one level further
  // down than they would be alone.
  const std::string kDeepResult = R"({"ok":true,"result":)" + nested(520, "[", "1", "]") + "}";
  // Built by a lambda called on the spot so that the finished string can be const. Each of the 300
  // updates has its own update_id, escapes in its text, and nested lists, so the walk has to keep
  // its place across many records.
  const std::string kManyUpdates = [] {
    std::string s = R"({"ok":true,"result":[)";
    for (int i = 0; i < 300; ++i) {
      if (i > 0) s += ",";
      s += R"({"update_id":)" + std::to_string(i) +
           R"(,"message":{"message_id":1,"chat":{"id":-100123,"type":"group"},"text":"t\u00e9xt \"q\"",)"
           R"("entities":[{"type":"bold","offset":0,"length":1}],"photo":[{"file_id":"a","width":1}]}})";
    }
    return s + "]}";
  }();
  // The order matters: kWalked below picks bodies by index, so inserting or removing an entry
  // shifts what it names. Add new bodies at the end, or adjust those indexes. The entries are
  // views, and kDeep and kDeepResult have to outlive them.
  const std::string_view kBodies[] = {
      R"({"ok":true,"result":{"id":1,"first_name":"Ann","username":"ann"}})",
      " \n{ \"ok\" : true ,\t\"result\" : { \"id\" : 12 , \"first_name\" : \"A\" } }\r\n ",
      R"({"ok":true,"result":{"id":"1","first_name":7,"last_name":[1],"username":{"a":null}}})",
      R"({"result":{"id":1},"ok":"yes","error_code":1.5})",
      R"({"ok":true,"result":1,"RESULT":{"id":2},"Result":null})",
      R"({"ok":true,"result":{"id":2},"result":null})",
      R"({"ok":false,"error_code":429,"description":"Too \"Many\" Requests\n","parameters":{"retry_after":5}})",
      R"({"ok":true,"result":{"ID":7,"First_Name":"A","USERNAME":"u","username":"v"}})",
      "{\"ok\":true,\"result\":{\"u\xC5\xBF"
      "ername\":\"x\"}}",
      R"({"ok":true,"result":{"first_\u006eame":"escaped key"}})",
      R"({"ok":true,"result":{"first_name":"\ud83d\ude00 caf\u00e9 \/ \\ \b\f\n\r\t"}})",
      R"({"ok":true,"result":{"first_name":"\ud800 alone","last_name":"\udc00"}})",
      R"({"ok":true,"result":{"first_name":"bad \x escape"}})",
      "{\"ok\":true,\"result\":{\"first_name\":\"a\xFF"
      "b\"}}",
      "{\"ok\":true,\"result\":{\"first_name\":\"a\x01"
      "b\"}}",
      R"({"ok":true,"result":{"id":-0}})",
      R"({"ok":true,"result":{"id":-9223372036854775808,"x":9223372036854775808}})",
      R"({"ok":true,"result":{"id":123456789012345678,"x":1234567890123456789}})",
      R"({"ok":true,"result":{"id":12345678901234567890}})",
      R"({"ok":true,"result":{"id":123456789012345678901234}})",
      R"({"ok":true,"result":{"id":1e2,"x":1.5e-3,"y":-0.0,"z":1E+5,"w":0.1}})",
      R"({"ok":true,"result":{"id":01}})",
      R"({"ok":true,"result":{"id":1.}})",
      R"({"ok":true,"result":{"id":.5}})",
      R"({"ok":true,"result":{"id":-}})",
      R"({"ok":true,"result":{"id":1e}})",
      R"({"ok":true,"result":{"id":12abc}})",
      R"({"ok":true,"result":{"id":1,"x":tru}})",
      R"({"ok":true,"result":{"id":1,"x":nulll}})",
      R"({"ok":true,"result":{"id":1,"x":[1,,2]}})",
      R"({"ok":true,"result":{"id":1,"x":[1,2,]}})",
      R"({"ok":true,"result":{"id":1,}})",
      R"({"ok":true,"result":{"id" 1}})",
      R"({"ok":true,"result":{"id":1 "x":2}})",
      R"({"ok":true,"result":{"id":"a"x}})",
      R"({"ok":true,"result":{"id":1}} x)",
      R"({"ok":true,"result":{"id":1})",
      R"({"ok":true,"result":{"id":1}}})",
      R"({"ok":true,"result":[{"id":1}]})",
      R"({"ok":true,"result":{"id":1,"x":{"a":[1,{"b":[true,false,null,"s",-1.5]}],"c":{}},"y":[]}})",
      "[]",
      "null",
      "123",
      "\"text\"",
      "true",
      "",
      "   ",
      "<html><body>Bad Gateway</body></html>",
      kDeep,
      kDeepResult,
      R"({"ok":true,"result":{"id":1,"w":1e400,"v":1e-400}})",
      R"({"ok":true,"result":{"first_name":"\u0041\u00C9\u07ff\u0800\u20ac\u4E2d\uffff","last_name":"\u00e9"}})",
      R"({"ok":true,"result":{"first_name":"\u00g1 is no digit"}})",
      R"({"ok":true,"result":{"first_name":"ends in \u12"}})",
      R"({"ok":true,"result":{"id":100000000,"x":99999999,"y":-123456789,"z":1234567890.5,"w":123456789e1}})",
  };
  for (std::string_view body : kBodies) {
    // Cuts the label short, as some bodies run to thousands of bytes. substr stops at the end of
    // shorter texts, and starting at 0 is valid even for the empty one.
    SCOPED_TRACE(body.substr(0, 120));
    // Each body is decoded into seven types, though it fits few of them. The misfits are wanted:
    // reading a user object as a bool or a list makes both roads report a mismatch, and the first
    // error has to be the same.
    expectBothRoadsAlike<User>(body);
    expectBothRoadsAlike<Message>(body);
    expectBothRoadsAlike<detail::UpdateBatch>(body);
    expectBothRoadsAlike<bool>(body);
    expectBothRoadsAlike<std::int64_t>(body);
    expectBothRoadsAlike<std::string>(body);
    expectBothRoadsAlike<std::vector<User>>(body);
  }
  SCOPED_TRACE("300 updates");
  expectBothRoadsAlike<detail::UpdateBatch>(kManyUpdates);
  expectBothRoadsAlike<std::vector<Update>>(kManyUpdates);

  // The ordinary shapes are the walk's own (the comparisons above would also
  // pass if every text took the parsed road).
  const std::string_view kWalked[] = {kBodies[0],  kBodies[1],  kBodies[2],  kBodies[3],  kBodies[4],  kBodies[5],
                                      kBodies[6],  kBodies[7],  kBodies[8],  kBodies[10], kBodies[16], kBodies[20],
                                      kBodies[39], kBodies[51], kBodies[54], kManyUpdates};
  for (std::string_view body : kWalked) {
    SCOPED_TRACE(body.substr(0, 120));
    APIResponse env;
    detail::UpdateBatch batch;
    User user;
    // Calls the walk directly, so a throw is not hidden by any other road. The returned Error is
    // discarded on purpose: some of these bodies do contain mismatches, and their messages were
    // already compared above.
    EXPECT_NO_THROW(static_cast<void>(detail::decodeAnswerWalked(body, env, &user, detail::ResultText::Keep, false)));
    EXPECT_NO_THROW(static_cast<void>(detail::decodeAnswerWalked(body, env, &batch, detail::ResultText::Drop, false)));
  }
}

// Depth is limited so that hostile or broken input cannot exhaust the stack. The limit holds for
// records, plain arrays and unknown members alike, although the last are skipped and never stored.
TEST(JsonReader, RefusesDeepNestingWithoutOverflow) {
  struct Case {
    const char* name;
    std::string json;
    std::string_view error;
  };
  constexpr std::string_view kTooDeep = "json: nesting deeper than 512 levels";
  // The level counts include the innermost object: 512 wrappers around {"id":1} are 513 levels,
  // the smallest depth refused. The unclosed arrays are just as deep as the closed ones, but their
  // broken structure is what gets reported.
  const Case kCases[] = {
      {"100000 arrays", nested(100000, "[", "", "]"), kTooDeep},
      {"100000 unclosed arrays", std::string(100000, '['), kStructure},
      {"600 nested records", nested(599, R"({"next":)", "{}", "}"), kTooDeep},
      {"513 levels", nested(512, R"({"next":)", R"({"id":1})", "}"), kTooDeep},
      {"600 nested records in an unknown member", nested(600, R"({"x":)", "1", "}"), kTooDeep},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Probe p;
    EXPECT_EQ(detail::decode(c.json, p).message(), c.error);
    // A refused text leaves nothing half built: the outer levels were within the limit, yet none
    // of them may remain in the record.
    EXPECT_EQ(p.Next, nullptr);
  }
}

// The parser gives back the buffers of a huge text; its limits must survive that.
// (Users with a few members: records of a bare id each would take more than
// decoding allows for their text.)
TEST(JsonReader, KeepsItsLimitsAfterAHugeText) {
  std::string huge = "[";
  // Each user is 66 bytes with its comma, so the text comes to about 6.6 million bytes, above the
  // 6 MiB (6291456 bytes) asserted below.
  for (int i = 0; i < 100000; ++i) huge += R"({"id":1,"first_name":"Ann","last_name":"Lee","username":"annlee"},)";
  // The empty object follows the last comma, which would otherwise make the array invalid. It
  // counts as a user too, hence 100001.
  huge += "{}]";
  ASSERT_GT(huge.size(), std::size_t{6} << 20);
  std::vector<User> users;
  ASSERT_FALSE(FromJSON(huge, users));
  EXPECT_EQ(users.size(), 100001u);
  Probe p;
  // Checks both sides of the limit after the huge text: 513 levels are still refused, and the next
  // call shows that 512 are still accepted.
  EXPECT_EQ(detail::decode(nested(512, R"({"next":)", R"({"id":1})", "}"), p).message(),
            "json: nesting deeper than 512 levels");
  EXPECT_FALSE(detail::decode(nested(511, R"({"next":)", R"({"id":1})", "}"), p));
}

TEST(JsonReader, AcceptsNestingOf512Levels) {
  Probe p;
  Error err = detail::decode(nested(511, R"({"next":)", R"({"id":7})", "}"), p);
  ASSERT_FALSE(err) << err;
  // Starts at 1 for p itself; the 511 links below it bring the count to 512.
  std::size_t levels = 1;
  const Probe* last = &p;
  while (last->Next) {
    // A plain pointer is enough here, since p owns the whole chain through its shared pointers and
    // outlives the loop.
    last = last->Next.get();
    ++levels;
  }
  EXPECT_EQ(levels, 512u);
  EXPECT_EQ(last->Lower, 7);
}

// Choosing a union's member reads the members of its object, not its subtree
// again at every level: rich text nested 400 deep over a list that is skipped
// costs about what the same list under one level does.
TEST(JsonReader, ChoosingAUnionMemberDoesNotRereadItsSubtree) {
  // 20000 zeros, about 40 KB of text, sit at the bottom of the nesting. That makes one pass over
  // the list cost far more than the 400 levels around it, so repeated passes stand out.
  std::string list = "[0";
  for (int i = 1; i < 20000; ++i) list += ",0";
  list += ']';
  const std::string inner = R"({"type":"bold","skipped":)" + list + "}";
  struct Case {
    const char* name;
    std::string open, close;
  };
  // With the kind last, the text member comes before the key that decides what the object is. This
  // is the harder order, as the choice cannot be made from the first key.
  const Case kCases[] = {
      {"the kind first", R"({"type":"italic","text":)", "}"},
      {"the kind last", R"({"text":)", R"(,"type":"italic"})"},
  };
  // Resets the shared work counters before decoding, so the returned figure belongs to this one
  // call. The walked and parsed amounts are added up because either road's peeking counts as work.
  const auto work = [](std::string_view json, bool parsed, RichText& out) {
    detail::peekWork() = {};
    Error err = parsed ? detail::decodeParsed(json, out) : detail::decode(json, out);
    EXPECT_FALSE(err) << err;
    return detail::peekWork().walked + detail::peekWork().parsed;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Together with the bold object and its list this makes 402 levels, under the limit of 512, so
    // the text is decoded and not refused.
    constexpr std::size_t kLevels = 400;
    const std::string deep = nested(kLevels, c.open, inner, c.close);
    const std::string flat = nested(1, c.open, inner, c.close);
    for (bool parsed : {false, true}) {
      SCOPED_TRACE(parsed ? "parsed" : "walked");
      RichText got, once;
      const std::uint64_t deep_work = work(deep, parsed, got);
      const std::uint64_t flat_work = work(flat, parsed, once);
      // A bound on counted work, not on time, so it does not depend on the machine. Rereading the
      // subtree at every level would cost about 400 times the flat work; the bound allows 3 times,
      // plus 4 for each level.
      EXPECT_LE(deep_work, 3 * flat_work + 4 * kLevels);
      const RichText* at = &got;
      std::size_t levels = 0;
      // Follows the italic wrappers down to the first node of another kind. The count must then be
      // 400 and that node bold, which shows that the cheap choice was also the right one at every
      // level.
      while (const auto* italic = std::get_if<RichTextItalic>(at)) {
        ASSERT_NE(italic->Text, nullptr);
        at = italic->Text.get();
        ++levels;
      }
      EXPECT_EQ(levels, kLevels);
      EXPECT_NE(std::get_if<RichTextBold>(at), nullptr);
    }
  }
}

// A member chosen by its first key on the walk is the one the last key names, as
// on the parsed road, when the key comes again.
TEST(JsonReader, AUnionKeyGivenTwiceChoosesByTheLast) {
  // Besides the plain repeat, the texts cover a repeat inside a nested object, a last key whose
  // value is a number, a nested "type" that must not count for the outer object, and keys that are
  // equal only when case is ignored.
  const std::string_view kTexts[] = {
      R"({"type":"bold","text":"x","type":"italic"})",
      R"({"type":"bold","text":{"type":"plain","text":"y","type":"bold"},"type":1})",
      R"({"type":"bold","text":{"type":"italic","text":"y"}})",
      R"({"TYPE":"bold","text":"z","Type":"italic"})",
  };
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(text);
    RichText walked, parsed;
    const Error walk_err = detail::decode(text, walked);
    const Error parse_err = detail::decodeParsed(text, parsed);
    EXPECT_EQ(walk_err.message(), parse_err.message());
    EXPECT_EQ(walked.index(), parsed.index());
    EXPECT_EQ(detail::encode(walked).value, detail::encode(parsed).value);
  }
  RichText got;
  // The loop shows only that the two roads agree, which they would also do if both took the first
  // key. This fixes the answer itself: bold comes first, italic last, and italic is expected.
  ASSERT_FALSE(detail::decode(kTexts[0], got));
  EXPECT_NE(std::get_if<RichTextItalic>(&got), nullptr);
}

// Records decoded from a text take at most a small multiple of it: lists of
// items that are a few bytes of text each (and hundreds as records) are refused
// past it, whole, by a getUpdates answer and a posted update alike; the same
// shapes with fewer items decode.
TEST(JsonReader, DecodedRecordsStayWithinAMultipleOfTheirText) {
  // Writes an array of n copies of one item, with commas only between them so that the text is
  // valid JSON.
  const auto items = [](std::size_t n, std::string_view item) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) list += ',';
      list += item;
    }
    return list + "]";
  };
  // Wraps the given members in a message of one update, which serves both as a posted update by
  // itself and as an item of a getUpdates result.
  const auto update = [](std::string_view members) {
    return R"({"update_id":7,"message":{"message_id":1,"date":0,"chat":{"id":1,"type":"private"},)" +
           std::string(members) + "}}";
  };
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. Each places
    // the list under the member it tests.
    std::string (*members)(const std::string& list);
    std::string_view item;
  };
  const Case kCases[] = {
      {"empty photo sizes", [](const std::string& l) { return R"("photo":)" + l; }, "{}"},
      {"empty inline buttons", [](const std::string& l) { return R"("reply_markup":{"inline_keyboard":[)" + l + "]}"; },
       "{}"},
      {"empty entities", [](const std::string& l) { return R"("entities":)" + l; }, "{}"},
      {"rich text lists",
       [](const std::string& l) { return R"("rich_message":{"blocks":[{"type":"paragraph","text":)" + l + "}]}"; },
       R"("")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Items are two bytes and a comma, so about 3 MiB of text. At 8 times the text plus 1 MiB that
    // allows roughly 25 MiB, or some 25 bytes for each of the 1048576 items, which is less than
    // their records take.
    const std::string big = update(c.members(items(std::size_t{1} << 20, c.item)));  // 2-3 MiB of text
    const std::string answer = R"({"ok":true,"result":[)" + big + "]}";
    detail::UpdateBatch batch;
    APIResponse env;
    const Error err = detail::decodeAnswer(answer, env, &batch, detail::ResultText::Drop);
    EXPECT_EQ(err.kind(), ErrorKind::Memory);
    // The size in the message is that of the whole answer, envelope included, not of the update
    // inside it.
    EXPECT_EQ(err.message(), "json: the records of this " + std::to_string(answer.size()) +
                                 "-byte text would take more memory than decoding allows; nothing was decoded");
    EXPECT_EQ(err.reason(), "decoded records may take 8 times the bytes of their text and 1 MiB besides");
    // The refusal is for the whole text: updates decoded before the limit was reached are not
    // handed over.
    EXPECT_TRUE(batch.updates.empty());
    Error refused;
    EXPECT_FALSE(DecodeWebhookUpdate(big, &refused));
    EXPECT_EQ(refused.kind(), ErrorKind::Memory);

    // With 1000 items the fixed 1 MiB dominates: 8 times some 3 KB plus 1 MiB leaves over 1000
    // bytes per item, so the same shape fits.
    const std::string small = update(c.members(items(1000, c.item)));
    const std::string fits = R"({"ok":true,"result":[)" + small + "]}";
    // Uses the envelope and batch of the refused call again, so this also shows that a refusal
    // does not spoil them for the next decode.
    EXPECT_FALSE(detail::decodeAnswer(fits, env, &batch, detail::ResultText::Drop));
    ASSERT_EQ(batch.updates.size(), 1u);
    EXPECT_NE(batch.updates[0].Message, nullptr);
    EXPECT_TRUE(DecodeWebhookUpdate(small, &refused));
  }
}

}  // namespace
}  // namespace larkwire::test
