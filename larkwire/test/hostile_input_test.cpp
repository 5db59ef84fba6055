// Hostile and odd input, end to end against the stand-in: tokens that would bend the URL,
// texts that must reach the service byte for byte, and answers shaped to break a reader.
// Each gives its proper result or a clear error, never a crash, a hang or a silent change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using testing::IsError;

// A token handed to both constructors; both must refuse it before sending anything.
struct BadToken {
  std::string token;
};

// A message whose chat user name and text must arrive exactly as given.
struct OddMessage {
  std::string channel_username;  // "" addresses the stand-in's chat by id
  std::string text;
  std::string want_fragment;     // a piece of the form body as it must be escaped; "" skips
  std::string want_description;  // the stand-in's refusal (a 400 answer); "" when it accepts
};

// A 200 answer with this body (0 bytes when empty) to one call.
struct OddAnswer {
  enum class Call { MakeRequest, GetMe, GetUpdates } call;
  std::string body;
  std::string want;         // the outcome, as outcome() renders it
  std::string want_reason;  // the error's reason(), which it prints when its text is empty
  std::int64_t limit = 0;   // the limit GetUpdates asks for
};

struct HostileCase {
  std::string name;
  std::variant<BadToken, OddMessage, OddAnswer> input;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The form body decoded by hand (never with the library's own code), in order.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view body) {
  auto unescape = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const std::size_t eq = pair.find('=');
    fields.emplace_back(unescape(pair.substr(0, eq)),
                        eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1)));
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
  }
  return fields;
}

std::string field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return "<absent>";
}

std::string render(const Error& err) {
  if (!err) return "no error";
  return std::string(testing::kindName(err.kind())) + " error \"" + err.message() + "\"";
}

// JSON nested `depth` arrays deep as the value of "result".
std::string deepResult(std::size_t depth) {
  return R"({"ok":true,"result":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// n tiny updates from id 1, as a JSON list; each carries `more` after its id.
std::string tinyUpdates(int n, const std::string& more = "") {
  std::string out = "[";
  for (int i = 1; i <= n; ++i) {
    out += (i > 1 ? "," : "") + (R"({"update_id":)" + std::to_string(i) + more + "}");
  }
  return out + "]";
}

// A getUpdates answer with these members after "ok".
std::string updatesAnswer(const std::string& members) { return R"({"ok":true,)" + members + "}"; }

// The same behind a member the reader skips, larger than an answer that the client
// decodes before it counts the updates.
std::string largeAnswer(const std::string& members) {
  return updatesAnswer(R"("padding":")" + std::string(std::size_t{300} << 10, 'x') + R"(",)" + members);
}

// A JSON list of n ones.
std::string ones(int n) {
  std::string out = "[1";
  for (int i = 1; i < n; ++i) {
    out += ",1";
  }
  return out + "]";
}

// What GetUpdates renders for updates 1..n.
std::string updateIDs(int n) {
  std::string out = "no error; " + std::to_string(n) + " updates";
  for (int i = 1; i <= n; ++i) {
    out += " " + std::to_string(i);
  }
  return out;
}

std::string longText() {
  std::string text;
  while (text.size() < (std::size_t{1} << 20)) text += "long \xC3\xA9&=+\n";
  return text;
}

std::vector<HostileCase> hostileCases() {
  using Call = OddAnswer::Call;
  const std::string user = R"({"ok":true,"result":{"id":42,"is_bot":true,"first_name":"Bot","username":"b"}})";
  const std::string too_many = R"(Decode error "getUpdates answered more than the )";
  const std::string items = R"( items asked for"; 0 updates)";
  std::string empty_objects = "{}";
  for (int i = 1; i < 200; ++i) {
    empty_objects += ",{}";
  }
  return {
      // Tokens: every byte that could change the URL's structure.
      {"token_with_slash", BadToken{"123:abc/../getUpdates"}},
      {"token_with_question_mark", BadToken{"123:abc?x=1"}},
      {"token_with_hash", BadToken{"123:abc#frag"}},
      {"token_with_percent", BadToken{"123:abc%2F"}},
      {"token_with_space", BadToken{"123:abc def"}},
      {"token_with_CR_LF", BadToken{"123:abc\r\nHost: evil.example"}},
      {"token_with_NUL", BadToken{std::string("123:abc\0def", 11)}},
      {"token_with_non_ASCII", BadToken{"123:abc\xC3\xA9"}},
      {"token_with_backslash", BadToken{"123:abc\\def"}},

      // Texts and chat user names: sent whole, escaped by the form rules, nothing altered.
      {"text_with_NUL_bytes", OddMessage{"", std::string("a\0b\0", 4), "&text=a%00b%00", ""}},
      {"text_with_form_bytes", OddMessage{"", "a&b=c+d %e", "&text=a%26b%3Dc%2Bd+%25e", ""}},
      {"text_with_CR_LF_and_tab", OddMessage{"", "one\r\ntwo\tthree", "&text=one%0D%0Atwo%09three", ""}},
      {"text_of_invalid_UTF8",
       OddMessage{"", "bad \xFF\xFE \xC3", "&text=bad+%FF%FE+%C3", "Bad Request: strings must be encoded in UTF-8"}},
      {"text_of_1_MiB", OddMessage{"", longText(), "", "Bad Request: message is too long"}},
      {"user_name_with_form_bytes",
       OddMessage{"@chan&x=1+y", "hi", "chat_id=%40chan%26x%3D1%2By&", "Bad Request: chat not found"}},

      // Answers.
      {"answer_of_0_bytes_to_MakeRequest",
       OddAnswer{Call::MakeRequest, "", R"(Decode error ""; ok false, result <>, code 0, description <>)",
                 "empty answer"}},
      {"answer_of_0_bytes_to_GetMe", OddAnswer{Call::GetMe, "", R"(Decode error ""; user 0 <> <>)", "empty answer"}},
      {"answer_of_0_bytes_to_GetUpdates",
       OddAnswer{Call::GetUpdates, "", R"(Decode error ""; 0 updates)", "empty answer"}},
      {"JSON_100000_deep_to_MakeRequest",
       OddAnswer{Call::MakeRequest, deepResult(100000),
                 R"(Decode error ""; ok false, result <>, code 0, description <>)", "nesting deeper than 512 levels"}},
      {"JSON_100000_deep_to_GetUpdates", OddAnswer{Call::GetUpdates, deepResult(100000),
                                                   R"(Decode error ""; 0 updates)", "nesting deeper than 512 levels"}},
      {"JSON_100000_deep_unclosed", OddAnswer{Call::GetMe, R"({"ok":true,"result":)" + std::string(100000, '{'),
                                              R"(Decode error ""; user 0 <> <>)", "answer is not JSON"}},
      {"JSON_512_deep_is_read", OddAnswer{Call::GetUpdates, deepResult(510), "no error; 1 updates 0"}},
      {"id_beyond_64_bits",
       OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":18446744073709551616,"first_name":"A"}})",
                 "no error; user 0 <A> <>"}},
      {"id_beyond_int64_max",
       OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":9223372036854775808,"first_name":"A"}})",
                 "no error; user 0 <A> <>"}},
      {"id_at_int64_min", OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":-9223372036854775808,"first_name":"A"}})",
                                    "no error; user -9223372036854775808 <A> <>"}},
      {"id_with_300_digits",
       OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":)" + std::string(300, '9') + R"(,"first_name":"A"}})",
                 "no error; user 0 <A> <>"}},
      {"error_code_beyond_64_bits",
       OddAnswer{Call::MakeRequest, R"({"ok":false,"error_code":99999999999999999999,"description":"d"})",
                 R"(Service error "d"; ok false, result <>, code 0, description <d>)"}},
      {"update_id_beyond_64_bits",
       OddAnswer{Call::GetUpdates, R"({"ok":true,"result":[{"update_id":1e400}]})", "no error; 1 updates 0"}},
      {"duplicate_keys_in_result",
       OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":1,"first_name":"A","id":2,"first_name":"B"}})",
                 "no error; user 2 <B> <>"}},
      {"duplicate_ok", OddAnswer{Call::MakeRequest, R"({"ok":true,"ok":false,"description":"d","result":1})",
                                 R"(Service error "d"; ok false, result <1>, code 0, description <d>)"}},
      {"duplicate_result", OddAnswer{Call::MakeRequest, R"({"ok":true,"result":[1],"result":{"a":2}})",
                                     R"(no error; ok true, result <{"a":2}>, code 0, description <>)"}},
      {"keys_in_odd_case", OddAnswer{Call::GetMe, R"({"OK":true,"Result":{"ID":7,"First_Name":"C","USERNAME":"u"}})",
                                     "no error; user 7 <C> <u>"}},
      {"keys_folded_beyond_ASCII", OddAnswer{Call::GetMe,
                                             "{\"o\xE2\x84\xAA\":true,\"result\":{\"id\":8,\"u\xC5\xBF"
                                             "ername\":\"k\"}}",
                                             "no error; user 8 <> <k>"}},
      {"keys_that_only_look_alike",
       OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id ":9,"first-name":"D","user_name":"x"}})",
                 "no error; user 0 <> <>"}},
      {"envelope_that_is_an_array",
       OddAnswer{Call::MakeRequest, R"([{"ok":true}])",
                 R"(Decode error ""; ok false, result <>, code 0, description <>)", "answer is not a JSON object"}},
      {"envelope_followed_by_garbage",
       OddAnswer{Call::MakeRequest, user + "{}", R"(Decode error ""; ok false, result <>, code 0, description <>)",
                 "trailing bytes after the answer"}},
      {"NUL_byte_in_a_string", OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":3,"first_name":"a\u0000b"}})",
                                         std::string("no error; user 3 <a\0b> <>", 25)}},
      {"raw_NUL_byte_in_the_body",
       OddAnswer{Call::GetMe, std::string(R"({"ok":true,"result":{"id":3,"first_name":"a)") + '\0' + R"("}})",
                 R"(Decode error ""; user 0 <> <>)", "answer is not JSON"}},
      {"lone_surrogate_escape", OddAnswer{Call::GetMe, R"({"ok":true,"result":{"id":4,"first_name":"\ud800x"}})",
                                          "no error; user 4 <\xEF\xBF\xBD"
                                          "x> <>"}},
      {"invalid_UTF8_in_a_string", OddAnswer{Call::GetMe, "{\"ok\":true,\"result\":{\"id\":5,\"first_name\":\"\xFF\"}}",
                                             "no error; user 5 <\xEF\xBF\xBD> <>"}},

      // Answers whose error text stays empty still say why, in their reason.
      {"answer_of_only_white_space",
       OddAnswer{Call::GetMe, " \r\n\t", R"(Decode error ""; user 0 <> <>)", "empty answer"}},
      {"answer_that_is_an_HTML_page", OddAnswer{Call::GetMe, "<html><body>502 Bad Gateway</body></html>",
                                                R"(Decode error ""; user 0 <> <>)", "answer is not JSON"}},
      {"answer_that_is_a_number",
       OddAnswer{Call::MakeRequest, "42", R"(Decode error ""; ok false, result <>, code 0, description <>)",
                 "answer is not a JSON object"}},
      {"envelope_followed_by_a_word", OddAnswer{Call::GetMe, user + " trailing", R"(Decode error ""; user 0 <> <>)",
                                                "trailing bytes after the answer"}},
      {"envelope_followed_by_white_space", OddAnswer{Call::GetMe, user + " \r\n", "no error; user 42 <Bot> <b>"}},
      {"envelope_cut_short", OddAnswer{Call::GetMe, user.substr(0, user.size() - 2), R"(Decode error ""; user 0 <> <>)",
                                       "answer is not JSON"}},
      {"ok_of_the_wrong_kind", OddAnswer{Call::MakeRequest, R"({"ok":"yes","result":1})",
                                         R"(Decode error ""; ok false, result <1>, code 0, description <>)",
                                         "json: APIResponse.Ok: a string where true or false is due"}},
      {"ok_false_without_description",
       OddAnswer{Call::GetMe, R"({"ok":false,"error_code":500})", R"(Service error ""; user 0 <> <>)",
                 R"(answer without "ok": true and without a description)"}},

      // getUpdates answers of more updates than the poll asked for, which the service never
      // sends, are refused; the large ones before they are decoded.
      {"updates_up_to_the_limit",
       OddAnswer{Call::GetUpdates, updatesAnswer(R"("result":)" + tinyUpdates(100)), updateIDs(100)}},
      {"updates_past_the_limit",
       OddAnswer{Call::GetUpdates, updatesAnswer(R"("result":)" + tinyUpdates(101)), too_many + "100" + items}},
      {"updates_past_a_limit_asked_for",
       OddAnswer{Call::GetUpdates, updatesAnswer(R"("result":)" + tinyUpdates(6)), too_many + "5" + items, "", 5}},
      {"updates_past_the_limit_the_service_keeps_to",
       OddAnswer{Call::GetUpdates, updatesAnswer(R"("result":)" + tinyUpdates(101)), too_many + "100" + items, "",
                 500}},
      {"large_answer_up_to_the_limit",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("result":)" + tinyUpdates(100)), updateIDs(100)}},
      {"large_answer_past_the_limit",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("result":)" + tinyUpdates(101)), too_many + "100" + items}},
      {"large_answer_past_the_limit_under_a_key_in_odd_case",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("RESULT":)" + tinyUpdates(101)), too_many + "100" + items}},
      {"large_answer_past_the_limit_under_an_escaped_key",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("r\u0065sult":)" + tinyUpdates(101)), too_many + "100" + items}},
      // Counted before it is decoded: an earlier "result" counts too, though the reader keeps the last.
      {"large_answer_with_an_earlier_result_past_the_limit",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("result":)" + tinyUpdates(101) + R"(,"result":)" + tinyUpdates(1)),
                 too_many + "100" + items}},
      {"large_answer_of_elements_that_are_no_updates",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("result":)" + ones(101)), too_many + "100" + items}},
      {"large_answer_with_brackets_and_commas_in_texts",
       OddAnswer{Call::GetUpdates,
                 largeAnswer(R"("result":)" + tinyUpdates(100, R"(,"message":{"message_id":1,"text":"],[,\"]\\"})")),
                 updateIDs(100)}},
      {"large_answer_with_long_lists_inside_updates",
       OddAnswer{Call::GetUpdates,
                 largeAnswer(R"("result":)" + tinyUpdates(2, R"(,"message":{"photo":[)" + empty_objects + "]}")),
                 updateIDs(2)}},
      {"large_answer_with_a_long_list_under_another_key",
       OddAnswer{Call::GetUpdates, largeAnswer(R"("other":)" + ones(101) + R"(,"result":)" + tinyUpdates(1)),
                 updateIDs(1)}},
  };
}

class HostileInput : public testing::StandinSuite, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // The outcome of the call, rendered; *error is its error.
  static std::string outcome(const BotAPI& bot, const OddAnswer& answer, Error* error) {
    switch (answer.call) {
      case OddAnswer::Call::MakeRequest: {
        auto [env, err] = bot.MakeRequest("getMe");
        *error = err;
        return render(err) + "; ok " + (env.Ok ? "true" : "false") + ", result <" + env.Result + ">, code " +
               std::to_string(env.ErrorCode) + ", description <" + env.Description + ">";
      }
      case OddAnswer::Call::GetMe: {
        auto [me, err] = bot.GetMe();
        *error = err;
        return render(err) + "; user " + std::to_string(me.ID) + " <" + me.FirstName + "> <" + me.UserName + ">";
      }
      case OddAnswer::Call::GetUpdates: {
        UpdateConfig config = NewUpdate(0);
        config.Limit = answer.limit;
        auto [updates, err] = bot.GetUpdates(config);
        *error = err;
        std::string out = render(err) + "; " + std::to_string(updates.size()) + " updates";
        for (const auto& u : updates) out += " " + std::to_string(u.UpdateID);
        return out;
      }
    }
    return {};
  }
};

TEST_P(HostileInput, GivesTheSpecifiedResultOrAClearError) {
  const HostileCase& c = GetParam();
  if (const auto* bad = std::get_if<BadToken>(&c.input)) {
    auto [bot, err] = NewBotAPIWithClient(bad->token, client());
    EXPECT_EQ(bot, nullptr);
    EXPECT_THAT(err, HasError("invalid token: it holds a character that is not allowed in a URL path"));
    EXPECT_EQ(err.kind(), ErrorKind::Invalid);
    // NewBotAPI would talk to the real service: it must refuse before it gets there.
    auto [plain, plain_err] = NewBotAPI(bad->token);
    EXPECT_EQ(plain, nullptr);
    EXPECT_THAT(plain_err, HasError("invalid token: it holds a character that is not allowed in a URL path"));
    EXPECT_TRUE(server().Requests().empty());
    return;
  }
  auto b = bot();
  ASSERT_NE(b, nullptr);
  server().ClearRequests();

  if (const auto* odd = std::get_if<OddMessage>(&c.input)) {
    MessageConfig cfg = NewMessage(server().Options().ChatID, odd->text);
    cfg.ChannelUsername = odd->channel_username;
    auto [msg, err] = b->Send(cfg);
    if (odd->want_description.empty()) {
      ASSERT_FALSE(err) << err;
      EXPECT_EQ(msg.Text, odd->text);
    } else {
      EXPECT_THAT(err, IsError({.kind = ErrorKind::Status,
                                .text = "Bad Request",
                                .status = 400,
                                .code = 400,
                                .description = odd->want_description}));
    }
    const auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].Body;
    EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~%+=&"),
              std::string::npos);
    if (!odd->want_fragment.empty()) {
      EXPECT_THAT(body, HasSubstr(odd->want_fragment));
    }
    const auto fields = decodeForm(body);
    EXPECT_EQ(field(fields, "text"), odd->text);  // EXPECT_EQ on 1 MiB prints only on failure
    EXPECT_EQ(field(fields, "chat_id"),
              odd->channel_username.empty() ? std::to_string(server().Options().ChatID) : odd->channel_username);
    return;
  }

  const auto& answer = std::get<OddAnswer>(c.input);
  standin::Fault fault;
  fault.Method = answer.call == OddAnswer::Call::GetUpdates ? "getUpdates" : "getMe";
  if (answer.body.empty()) {
    fault.Send = standin::faults::EmptyBody{};
  } else {
    fault.Send = standin::faults::Answer{.Body = answer.body};
  }
  ASSERT_FALSE(server().InjectFault(fault));
  Error err;
  EXPECT_EQ(outcome(*b, answer, &err), answer.want);
  EXPECT_EQ(server().Requests().size(), 1u);
  EXPECT_EQ(err.reason(), answer.want_reason);
  std::ostringstream printed;
  printed << err;
  // The text, or the reason where it is empty, then the service's code when it gave one.
  std::string want_printed = !err ? "<nil>" : err.message().empty() ? answer.want_reason : err.message();
  if (err && err.errorCode() != 0) want_printed += " (" + std::to_string(err.errorCode()) + ")";
  EXPECT_EQ(printed.str(), want_printed);
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases()), caseName);

}  // namespace
}  // namespace larkwire
