// Update records, the File and UserProfilePhotos records, and GetUpdates on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/types.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using ::testing::EndsWith;
using testing::HasError;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::Not;

// The number of optional parts an update holds.
int partsPresent(const Update& u) {
  return (u.Message != nullptr) + (u.EditedMessage != nullptr) + (u.ChannelPost != nullptr) +
         (u.EditedChannelPost != nullptr) + (u.InlineQuery != nullptr) + (u.ChosenInlineResult != nullptr) +
         (u.CallbackQuery != nullptr);
}

struct DecodeCase {
  const char* name;
  const char* json;
  const char* want_error;  // "" for none
  std::function<void(const std::vector<Update>&)> check;
};

TEST(UpdateRecords, DecodeFromTheServicesLists) {
  const DecodeCase cases[] = {
      {"a command message", R"([{"update_id": 5, "message": {"message_id": 1, "text": "/command"}}])", "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].UpdateID, 5);
         ASSERT_NE(list[0].Message, nullptr);
         EXPECT_EQ(list[0].Message->Text, "/command");
         EXPECT_EQ(partsPresent(list[0]), 1);
       }},
      {"only an id", R"([{"update_id": 9007199254740993}])", "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].UpdateID, 9007199254740993);
         EXPECT_EQ(partsPresent(list[0]), 0);
       }},
      {"an empty list", "[]", "", [](const std::vector<Update>& list) { EXPECT_THAT(list, IsEmpty()); }},
      {"each kind of message under its own key",
       R"([{"update_id":1,"edited_message":{"message_id":2,"edit_date":7}},
           {"update_id":2,"channel_post":{"message_id":3,"chat":{"id":-1001,"type":"channel"}}},
           {"update_id":3,"edited_channel_post":{"message_id":4}}])",
       "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 3u);
         ASSERT_NE(list[0].EditedMessage, nullptr);
         EXPECT_EQ(list[0].EditedMessage->EditDate, 7);
         ASSERT_NE(list[1].ChannelPost, nullptr);
         ASSERT_NE(list[1].ChannelPost->Chat, nullptr);
         EXPECT_TRUE(list[1].ChannelPost->Chat->IsChannel());
         ASSERT_NE(list[2].EditedChannelPost, nullptr);
         EXPECT_EQ(list[2].EditedChannelPost->MessageID, 4);
         for (const auto& u : list) EXPECT_EQ(partsPresent(u), 1);
       }},
      {"a callback query with its whole message",
       R"([{"update_id":6,"callback_query":{"id":"4382bfdwdsb323b2d9","from":{"id":12,"first_name":"Ann"},
           "message":{"message_id":40,"from":{"id":99,"first_name":"Bot","username":"the_bot"},
             "chat":{"id":12,"type":"private"},"date":1500000000,"text":"/pick one",
             "entities":[{"type":"bot_command","offset":0,"length":5}],
             "reply_to_message":{"message_id":39,"text":"hi"}},
           "chat_instance":"-8612345","data":"testdata"}}])",
       "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 1u);
         const auto* q = list[0].CallbackQuery.get();
         ASSERT_NE(q, nullptr);
         EXPECT_EQ(q->ID, "4382bfdwdsb323b2d9");
         ASSERT_NE(q->From, nullptr);
         EXPECT_EQ(q->From->FirstName, "Ann");
         EXPECT_EQ(q->ChatInstance, "-8612345");
         EXPECT_EQ(q->Data, "testdata");
         EXPECT_EQ(q->InlineMessageID, "");
         EXPECT_EQ(q->GameShortName, "");
         ASSERT_NE(q->Message, nullptr);
         EXPECT_EQ(q->Message->MessageID, 40);
         EXPECT_EQ(q->Message->From->UserName, "the_bot");
         EXPECT_TRUE(q->Message->Chat->IsPrivate());
         EXPECT_EQ(q->Message->Date, 1500000000);
         EXPECT_EQ(q->Message->Command(), "pick");
         EXPECT_EQ(q->Message->CommandArguments(), "one");
         ASSERT_TRUE(q->Message->Entities.has_value());
         ASSERT_EQ(q->Message->Entities->size(), 1u);
         EXPECT_EQ((*q->Message->Entities)[0].Type, "bot_command");
         ASSERT_NE(q->Message->ReplyToMessage, nullptr);
         EXPECT_EQ(q->Message->ReplyToMessage->Text, "hi");
       }},
      {"inline queries with and without a location",
       R"([{"update_id":7,"inline_query":{"id":"iq1","from":{"id":3},"location":null,"query":"cats","offset":"20"}},
           {"update_id":8,"inline_query":{"id":"iq2","location":{"longitude":13.4,"latitude":52.5},"query":""}}])",
       "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 2u);
         const auto* a = list[0].InlineQuery.get();
         ASSERT_NE(a, nullptr);
         EXPECT_EQ(a->ID, "iq1");
         EXPECT_EQ(a->From->ID, 3);
         EXPECT_EQ(a->Location, nullptr);
         EXPECT_EQ(a->Query, "cats");
         EXPECT_EQ(a->Offset, "20");
         const auto* b = list[1].InlineQuery.get();
         ASSERT_NE(b, nullptr);
         ASSERT_NE(b->Location, nullptr);
         EXPECT_DOUBLE_EQ(b->Location->Longitude, 13.4);
         EXPECT_DOUBLE_EQ(b->Location->Latitude, 52.5);
         EXPECT_EQ(b->From, nullptr);
       }},
      {"a chosen inline result",
       R"([{"update_id":9,"chosen_inline_result":{"result_id":"r1","from":{"id":4},
           "location":{"longitude":1,"latitude":2},"inline_message_id":"AAQ","query":"dogs"}}])",
       "",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 1u);
         const auto* r = list[0].ChosenInlineResult.get();
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->ResultID, "r1");
         EXPECT_EQ(r->From->ID, 4);
         ASSERT_NE(r->Location, nullptr);
         EXPECT_DOUBLE_EQ(r->Location->Latitude, 2);
         EXPECT_EQ(r->InlineMessageID, "AAQ");
         EXPECT_EQ(r->Query, "dogs");
       }},
      {"a numeric query id is a mismatch; the rest still decodes",
       R"([{"update_id":10,"callback_query":{"id":123,"data":"x"}},{"update_id":11}])",
       "json: CallbackQuery.ID: a number where a string is due",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 2u);
         ASSERT_NE(list[0].CallbackQuery, nullptr);
         EXPECT_EQ(list[0].CallbackQuery->ID, "");
         EXPECT_EQ(list[0].CallbackQuery->Data, "x");
         EXPECT_EQ(list[1].UpdateID, 11);
       }},
      {"an element that is not an object keeps its place, empty", R"([7,{"update_id":12}])",
       "json: a number where Update is due",
       [](const std::vector<Update>& list) {
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].UpdateID, 0);
         EXPECT_EQ(list[1].UpdateID, 12);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Update> list;
    Error err = FromJSON(c.json, list);
    if (*c.want_error == '\0') {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_THAT(err, HasError(c.want_error));
    }
    c.check(list);
  }
}

TEST(UpdateRecords, CopiesShareTheirParts) {
  std::vector<Update> list;
  ASSERT_FALSE(FromJSON(R"([{"update_id":1,"message":{"message_id":2}}])", list));
  Update copy = list[0];
  EXPECT_EQ(copy.Message.get(), list[0].Message.get());
}

TEST(UpdateRecords, DebugStringRendersAListOfUpdates) {
  EXPECT_EQ(DebugString(std::vector<Update>{}), "[]");
  EXPECT_EQ(DebugString(std::vector<Update>{Update{.UpdateID = 5}, Update{.UpdateID = 6}}),
            "[{UpdateID:5 Message:<nil> EditedMessage:<nil> ChannelPost:<nil> EditedChannelPost:<nil> "
            "InlineQuery:<nil> ChosenInlineResult:<nil> CallbackQuery:<nil>} "
            "{UpdateID:6 Message:<nil> EditedMessage:<nil> ChannelPost:<nil> EditedChannelPost:<nil> "
            "InlineQuery:<nil> ChosenInlineResult:<nil> CallbackQuery:<nil>}]");
}

TEST(FileRecords, DecodeFilesAndProfilePhotos) {
  File file;
  EXPECT_FALSE(FromJSON(R"({"file_id":"AgAD","file_size":4096,"file_path":"photos/file_1.jpg"})", file));
  EXPECT_EQ(file.FileID, "AgAD");
  EXPECT_EQ(file.FileSize, 4096);
  EXPECT_EQ(file.FilePath, "photos/file_1.jpg");
  EXPECT_EQ(DebugString(file), "{FileID:AgAD FileSize:4096 FilePath:photos/file_1.jpg}");

  EXPECT_FALSE(FromJSON(R"({"file_id":"AgAD"})", file));
  EXPECT_EQ(file.FileSize, 0);
  EXPECT_EQ(file.FilePath, "");

  UserProfilePhotos photos;
  EXPECT_FALSE(FromJSON(R"({"total_count":2,"photos":[[{"file_id":"a","width":160,"height":160},
      {"file_id":"b","width":640,"height":640,"file_size":5000}],[{"file_id":"c"}]]})",
                        photos));
  EXPECT_EQ(photos.TotalCount, 2);
  ASSERT_EQ(photos.Photos.size(), 2u);
  ASSERT_EQ(photos.Photos[0].size(), 2u);
  EXPECT_EQ(photos.Photos[0][1].FileID, "b");
  EXPECT_EQ(photos.Photos[0][1].FileSize, 5000);
  ASSERT_EQ(photos.Photos[1].size(), 1u);
  EXPECT_EQ(photos.Photos[1][0].FileID, "c");

  EXPECT_FALSE(FromJSON(R"({"total_count":3,"photos":[]})", photos));
  EXPECT_EQ(photos.TotalCount, 3);
  EXPECT_THAT(photos.Photos, IsEmpty());
}

TEST(NewUpdate, SetsTheOffsetAlone) {
  UpdateConfig c = NewUpdate(42);
  EXPECT_EQ(c.Offset, 42);
  EXPECT_EQ(c.Limit, 0);
  EXPECT_EQ(c.Timeout, 0);
}

class GetUpdates : public testing::StandinSuite {
 protected:
  // Answers the next getUpdates with result as its "result".
  static void answerWith(const std::string& result) {
    const standin::Fault f{.Method = "getUpdates",
                           .Send = standin::faults::Answer{.Body = R"({"ok":true,"result":)" + result + "}"}};
    ASSERT_FALSE(server().InjectFault(f));
  }
  static std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& r : server().Requests()) {
      if (r.BotMethod == "getUpdates") out.push_back(r.Body);
    }
    return out;
  }
};

TEST_F(GetUpdates, SendsOnlyTheFieldsThatAreSet) {
  struct Case {
    const char* name;
    UpdateConfig config;
    const char* want_body;
  };
  const Case cases[] = {
      {"nothing set", NewUpdate(0), ""},
      {"a long poll", {.Offset = 0, .Limit = 0, .Timeout = 60}, "timeout=60"},
      {"a negative offset is sent, a negative limit is not", {.Offset = -1, .Limit = -5, .Timeout = -3}, "offset=-1"},
      {"all three, names in order", {.Offset = 10, .Limit = 100, .Timeout = 30}, "limit=100&offset=10&timeout=30"},
      {"64-bit offset", NewUpdate(9007199254740993), "offset=9007199254740993"},
  };
  auto b = bot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    answerWith("[]");
    auto [list, err] = b->GetUpdates(c.config);
    EXPECT_FALSE(err) << err;
    EXPECT_THAT(list, IsEmpty());
    EXPECT_THAT(bodies(), ::testing::ElementsAre(c.want_body));
  }
}

TEST_F(GetUpdates, AnswersWithWhatDecodedAndPassesFailuresOn) {
  auto b = bot();

  answerWith(R"([{"update_id":3,"message":{"message_id":1}},{"update_id":4}])");
  auto [two, two_err] = b->GetUpdates(NewUpdate(3));
  EXPECT_FALSE(two_err) << two_err;
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].UpdateID, 3);
  EXPECT_EQ(two[1].UpdateID, 4);

  for (const char* not_a_list : {R"({"update_id":3})", "null", "true", R"("[]")"}) {
    SCOPED_TRACE(not_a_list);
    answerWith(not_a_list);
    auto [list, err] = b->GetUpdates(NewUpdate(0));
    EXPECT_FALSE(err) << err;
    EXPECT_THAT(list, IsEmpty());
  }

  answerWith(R"([{"update_id":"3"},{"update_id":4}])");
  auto [partly, partly_err] = b->GetUpdates(NewUpdate(0));
  EXPECT_FALSE(partly_err) << partly_err;
  ASSERT_EQ(partly.size(), 2u);
  EXPECT_EQ(partly[0].UpdateID, 0);
  EXPECT_EQ(partly[1].UpdateID, 4);

  const standin::Fault failure{.Method = "getUpdates", .Send = standin::faults::Answer{.Status = 502}};
  ASSERT_FALSE(server().InjectFault(failure));
  auto [none, err] = b->GetUpdates(NewUpdate(0));
  EXPECT_THAT(err, HasError("Bad Gateway"));
  EXPECT_EQ(err.status(), 502);
  EXPECT_THAT(none, IsEmpty());
}

TEST_F(GetUpdates, DebugLogShowsTheFormAndTheList) {
  auto b = bot();
  b->Debug = true;
  answerWith(R"([{"update_id":3}])");
  LogCapture capture;
  auto [list, err] = b->GetUpdates(NewUpdate(3));
  ASSERT_FALSE(err) << err;
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith(R"( getUpdates {"ok":true,"result":[{"update_id":3}]})"
                                 "\n"));
  EXPECT_THAT(lines[1], EndsWith(" getUpdates req : map[offset:[3]]\n"));
  EXPECT_THAT(lines[2], EndsWith(" getUpdates resp: [{UpdateID:3 Message:<nil> EditedMessage:<nil> ChannelPost:<nil> "
                                 "EditedChannelPost:<nil> InlineQuery:<nil> ChosenInlineResult:<nil> "
                                 "CallbackQuery:<nil>}]\n"));
  for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token())));
}

}  // namespace
}  // namespace larkwire
