// Messages: reading commands out of the text, the local time of the date, and
// decoding messages and their content from the service's JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/types.hpp"
#include "test_support.hpp"

namespace larkwire::test {
namespace {

using larkwire::testing::HasError;

TEST(Message, ReadsCommandsOutOfTheText) {
  struct Case {
    std::string_view text;
    bool is_command;
    std::string_view command, arguments;
  };
  constexpr Case kCases[] = {
      {"/command", true, "command", ""},
      {"/command@testbot", true, "command", ""},
      {"/command with arguments", true, "command", "with arguments"},
      {"/command@testbot with arguments", true, "command", "with arguments"},
      {"/command ", true, "command", ""},
      {"/command  word", true, "command", " word"},
      {"/cmd a  b ", true, "cmd", "a  b "},
      {"/", true, "", ""},
      {"/ x", true, "", "x"},
      {"/@testbot", true, "", ""},
      {"/a@b@c", true, "a", ""},
      {"/command\nmore\twords", true, "command\nmore\twords", ""},
      {"/command\tx y", true, "command\tx", "y"},
      {"some text", false, "", ""},
      {"some /command", false, "", ""},
      {" /command", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Message m{.Text = std::string(c.text)};
    EXPECT_EQ(m.IsCommand(), c.is_command);
    EXPECT_EQ(m.Command(), c.command);
    EXPECT_EQ(m.CommandArguments(), c.arguments);
  }
}

// Runs the time tests in a zone with a UTC offset and summer time, given by
// rule so that no zone database is needed.
class MessageTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(MessageTime, IsTheDateInTheLocalZone) {
  struct Case {
    std::int64_t date;
    int year, month, day, hour;
    long offset;
    std::string_view zone;
  };
  constexpr Case kCases[] = {
      {0, 70, 0, 1, 1, 3600, "CET"},
      {1719835200, 124, 6, 1, 14, 7200, "CEST"},  // 2024-07-01 12:00:00 UTC
      {-86400, 69, 11, 31, 1, 3600, "CET"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    LocalTime t = Message{.Date = c.date}.Time();
    std::time_t seconds = c.date;
    std::tm want{};
    ASSERT_NE(::localtime_r(&seconds, &want), nullptr);
    EXPECT_EQ(t.Instant.time_since_epoch().count(), c.date);
    EXPECT_EQ(t.Local.tm_year, want.tm_year);
    EXPECT_EQ(t.Local.tm_mon, want.tm_mon);
    EXPECT_EQ(t.Local.tm_mday, want.tm_mday);
    EXPECT_EQ(t.Local.tm_hour, want.tm_hour);
    EXPECT_EQ(t.Local.tm_min, want.tm_min);
    EXPECT_EQ(t.Local.tm_sec, want.tm_sec);
    EXPECT_EQ(t.Local.tm_isdst, want.tm_isdst);
    EXPECT_EQ(t.UTCOffset.count(), want.tm_gmtoff);
    EXPECT_EQ(t.Zone, want.tm_zone);
    // And what that reading is in this zone.
    EXPECT_EQ(t.Local.tm_year, c.year);
    EXPECT_EQ(t.Local.tm_mon, c.month);
    EXPECT_EQ(t.Local.tm_mday, c.day);
    EXPECT_EQ(t.Local.tm_hour, c.hour);
    EXPECT_EQ(t.Local.tm_min, 0);
    EXPECT_EQ(t.UTCOffset.count(), c.offset);
    EXPECT_EQ(t.Zone, c.zone);
  }
}

std::string photoSizes(const std::vector<PhotoSize>& photo) {
  std::string out = "[";
  for (const auto& size : photo) out += (out.size() > 1 ? " " : "") + DebugString(size);
  return out + "]";
}

std::string photoSizes(const std::optional<std::vector<PhotoSize>>& photo) {
  return photo ? photoSizes(*photo) : "absent";
}

// The chain of message ids through ReplyToMessage, starting with m itself.
std::string replyChain(const Message& m) {
  std::string out = std::to_string(m.MessageID);
  for (const Message* p = m.ReplyToMessage.get(); p != nullptr; p = p->ReplyToMessage.get()) {
    out += ">" + std::to_string(p->MessageID);
  }
  return out;
}

TEST(Message, DecodesContentByTheRecordRules) {
  struct Case {
    const char* name;
    std::string_view json;
    std::function<std::string(const Message&)> probe;
    std::string want;
    std::string_view error;
  };
  const Case kCases[] = {
      {"no photo key leaves Photo absent", R"({"message_id":1})", [](const Message& m) { return photoSizes(m.Photo); },
       "absent", ""},
      {"null photo leaves Photo absent", R"({"photo":null})", [](const Message& m) { return photoSizes(m.Photo); },
       "absent", ""},
      {"empty photo array gives a present empty Photo", R"({"photo":[]})",
       [](const Message& m) { return photoSizes(m.Photo); }, "[]", ""},
      {"photo sizes in order", R"({"photo":[{"file_id":"a","width":90},{"file_id":"b","height":320}]})",
       [](const Message& m) { return photoSizes(m.Photo); },
       "[{FileID:a Width:90 Height:0 FileSize:0} {FileID:b Width:0 Height:320 FileSize:0}]", ""},
      {"game without animation has an empty Animation", R"({"game":{"title":"g","photo":[]}})",
       [](const Message& m) { return m.Game ? DebugString(*m.Game) : "absent"; },
       "{Title:g Description: Photo:[] Text: TextEntities:[] Animation:{FileID: Thumb:{FileID: Width:0 Height:0 "
       "FileSize:0} FileName: MimeType: FileSize:0}}",
       ""},
      {"venue without location is at 0,0", R"({"venue":{"title":"v","address":"a"}})",
       [](const Message& m) { return m.Venue ? DebugString(*m.Venue) : "absent"; },
       "{Location:{Longitude:0 Latitude:0} Title:v Address:a FoursquareID:}", ""},
      {"three deep reply chain",
       R"({"message_id":1,"reply_to_message":{"message_id":2,"reply_to_message":)"
       R"({"message_id":3,"text":"deep","from":{"id":9}}}})",
       [](const Message& m) {
         const Message* third = m.ReplyToMessage ? m.ReplyToMessage->ReplyToMessage.get() : nullptr;
         return replyChain(m) + " " + (third && third->From ? third->Text + std::to_string(third->From->ID) : "-");
       },
       "1>2>3 deep9", ""},
      {"keys differing in case fill fields", R"({"Message_ID":4,"TEXT":"t"})",
       [](const Message& m) { return std::to_string(m.MessageID) + m.Text; }, "4t", ""},
      {"chat ids keep 64 bits", R"({"migrate_to_chat_id":-1001234567890,"migrate_from_chat_id":9007199254740993})",
       [](const Message& m) { return std::to_string(m.MigrateToChatID) + " " + std::to_string(m.MigrateFromChatID); },
       "-1001234567890 9007199254740993", ""},
      {"a mismatch leaves its field empty and decoding goes on", R"({"message_id":"1","text":"x","date":2})",
       [](const Message& m) { return std::to_string(m.MessageID) + m.Text + std::to_string(m.Date); }, "0x2",
       "json: Message.MessageID: a string where an integer is due"},
      {"a mismatch deep in the content is reported", R"({"sticker":{"width":1.5,"emoji":"e"}})",
       [](const Message& m) { return m.Sticker ? DebugString(*m.Sticker) : "absent"; },
       "{FileID: Width:0 Height:0 Thumbnail:<nil> Emoji:e FileSize:0}",
       "json: Sticker.Width: a number where an integer is due"},
      {"an object where a list belongs", R"({"entities":{"type":"url"}})",
       [](const Message& m) { return m.Entities ? "present" : "absent"; }, "absent",
       "json: Message.Entities: an object where a list of MessageEntity is due"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Message m;
    Error err = FromJSON(c.json, m);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_THAT(err, HasError(c.error));
    }
    EXPECT_EQ(c.probe(m), c.want);
  }
}

// One answer of the kind the service sends, carrying every field a message has.
constexpr std::string_view kFullMessage = R"({
  "message_id": 42,
  "from": {"id": 7, "first_name": "Ann", "last_name": "Lee", "username": "ann"},
  "date": 1700000000,
  "chat": {"id": -1001, "type": "supergroup", "title": "Lark"},
  "forward_from": {"id": 8, "first_name": "Bob"},
  "forward_from_chat": {"id": -1002, "type": "channel", "username": "news"},
  "forward_from_message_id": 17,
  "forward_date": 1690000000,
  "reply_to_message": {"message_id": 41, "text": "earlier"},
  "edit_date": 1700000100,
  "text": "/start@larkbot hello \u00e9\ud83d\ude00",
  "entities": [{"type": "bot_command", "offset": 0, "length": 14},
               {"type": "text_mention", "offset": 15, "length": 5, "user": {"id": 9, "first_name": "Cy"}},
               {"type": "text_link", "offset": 21, "length": 3, "url": "https://example.org/x"}],
  "audio": {"file_id": "au", "duration": 180, "performer": "P", "title": "T", "mime_type": "audio/mpeg",
            "file_size": 3000000},
  "document": {"file_id": "doc", "thumb": {"file_id": "dt", "width": 90, "height": 60, "file_size": 900},
               "file_name": "a.pdf", "mime_type": "application/pdf", "file_size": 5000},
  "game": {"title": "G", "description": "D", "photo": [{"file_id": "gp", "width": 640, "height": 360}],
           "text": "play", "text_entities": [{"type": "bold", "offset": 0, "length": 4}],
           "animation": {"file_id": "an", "thumb": {"file_id": "at"}, "file_name": "a.gif",
                         "mime_type": "image/gif", "file_size": 1000}},
  "photo": [{"file_id": "p1", "width": 90, "height": 90, "file_size": 1000},
            {"file_id": "p2", "width": 800, "height": 800, "file_size": 60000}],
  "sticker": {"file_id": "st", "width": 512, "height": 512, "thumb": {"file_id": "stt"}, "emoji": "\ud83d\ude00",
              "file_size": 20000},
  "video": {"file_id": "vi", "width": 1280, "height": 720, "duration": 10, "thumb": {"file_id": "vt"},
            "mime_type": "video/mp4", "file_size": 800000},
  "video_note": {"file_id": "vn", "length": 240, "duration": 5, "thumb": {"file_id": "vnt"}, "file_size": 7000},
  "voice": {"file_id": "vo", "duration": 3, "mime_type": "audio/ogg", "file_size": 4000},
  "caption": "a caption",
  "contact": {"phone_number": "+15550100", "first_name": "Dee", "last_name": "Ray", "user_id": 10},
  "location": {"longitude": 13.404954, "latitude": 52.520008},
  "venue": {"location": {"longitude": -0.1276, "latitude": 51.5072}, "title": "Hall", "address": "1 Road",
            "foursquare_id": "4sq"},
  "new_chat_member": {"id": 11, "first_name": "New"},
  "left_chat_member": {"id": 12, "first_name": "Gone"},
  "new_chat_title": "Larks",
  "new_chat_photo": [{"file_id": "ncp"}],
  "delete_chat_photo": true,
  "group_chat_created": true,
  "supergroup_chat_created": true,
  "channel_chat_created": true,
  "migrate_to_chat_id": -1009876543210,
  "migrate_from_chat_id": -4321,
  "pinned_message": {"message_id": 40, "caption": "pinned"},
  "unknown_field": {"ignored": [1, 2, 3]}
})";

TEST(Message, DecodesEveryContentKindFromOneAnswer) {
  Message m;
  Error err = FromJSON(kFullMessage, m);
  ASSERT_FALSE(err) << err;

  EXPECT_EQ(m.MessageID, 42);
  ASSERT_TRUE(m.From && m.Chat && m.ForwardFrom && m.ForwardFromChat && m.ReplyToMessage && m.PinnedMessage);
  EXPECT_EQ(DebugString(*m.From), "{ID:7 FirstName:Ann LastName:Lee UserName:ann}");
  EXPECT_EQ(m.Date, 1700000000);
  EXPECT_EQ(m.Chat->ID, -1001);
  EXPECT_TRUE(m.Chat->IsSuperGroup());
  EXPECT_EQ(m.ForwardFrom->String(), "Bob");
  EXPECT_EQ(m.ForwardFromChat->UserName, "news");
  EXPECT_EQ(m.ForwardFromMessageID, 17);
  EXPECT_EQ(m.ForwardDate, 1690000000);
  EXPECT_EQ(m.ReplyToMessage->MessageID, 41);
  EXPECT_EQ(m.ReplyToMessage->Text, "earlier");
  EXPECT_EQ(m.EditDate, 1700000100);
  EXPECT_EQ(m.Text, "/start@larkbot hello \xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(m.Command(), "start");
  EXPECT_EQ(m.CommandArguments(), "hello \xC3\xA9\xF0\x9F\x98\x80");

  ASSERT_TRUE(m.Entities);
  ASSERT_EQ(m.Entities->size(), 3u);
  EXPECT_EQ((*m.Entities)[0].Type, "bot_command");
  EXPECT_EQ((*m.Entities)[0].Length, 14);
  ASSERT_TRUE((*m.Entities)[1].User);
  EXPECT_EQ((*m.Entities)[1].User->ID, 9);
  auto [link, link_err] = (*m.Entities)[2].ParseURL();
  EXPECT_FALSE(link_err) << link_err;
  EXPECT_EQ(link.Host(), "example.org");

  ASSERT_TRUE(m.Audio && m.Document && m.Game && m.Photo && m.Sticker && m.Video && m.VideoNote && m.Voice);
  EXPECT_EQ(DebugString(*m.Audio), "{FileID:au Duration:180 Performer:P Title:T MimeType:audio/mpeg FileSize:3000000}");
  ASSERT_TRUE(m.Document->Thumbnail);
  EXPECT_EQ(DebugString(*m.Document->Thumbnail), "{FileID:dt Width:90 Height:60 FileSize:900}");
  EXPECT_EQ(m.Document->FileName, "a.pdf");
  EXPECT_EQ(m.Document->MimeType, "application/pdf");
  EXPECT_EQ(m.Document->FileSize, 5000);
  EXPECT_EQ(DebugString(*m.Game),
            "{Title:G Description:D Photo:[{FileID:gp Width:640 Height:360 FileSize:0}] Text:play "
            "TextEntities:[{Type:bold Offset:0 Length:4 URL: User:<nil>}] Animation:{FileID:an Thumb:{FileID:at "
            "Width:0 Height:0 FileSize:0} FileName:a.gif MimeType:image/gif FileSize:1000}}");
  EXPECT_EQ(photoSizes(m.Photo),
            "[{FileID:p1 Width:90 Height:90 FileSize:1000} {FileID:p2 Width:800 Height:800 FileSize:60000}]");
  ASSERT_TRUE(m.Sticker->Thumbnail && m.Video->Thumbnail && m.VideoNote->Thumbnail);
  EXPECT_EQ(m.Sticker->Thumbnail->FileID, "stt");
  EXPECT_EQ(m.Sticker->Emoji, "\xF0\x9F\x98\x80");
  EXPECT_EQ(m.Sticker->Width, 512);
  EXPECT_EQ(m.Sticker->FileSize, 20000);
  EXPECT_EQ(m.Video->Thumbnail->FileID, "vt");
  EXPECT_EQ(m.Video->Width, 1280);
  EXPECT_EQ(m.Video->Height, 720);
  EXPECT_EQ(m.Video->Duration, 10);
  EXPECT_EQ(m.Video->MimeType, "video/mp4");
  EXPECT_EQ(m.Video->FileSize, 800000);
  EXPECT_EQ(m.VideoNote->Thumbnail->FileID, "vnt");
  EXPECT_EQ(m.VideoNote->Length, 240);
  EXPECT_EQ(m.VideoNote->Duration, 5);
  EXPECT_EQ(m.VideoNote->FileSize, 7000);
  EXPECT_EQ(DebugString(*m.Voice), "{FileID:vo Duration:3 MimeType:audio/ogg FileSize:4000}");
  EXPECT_EQ(m.Caption, "a caption");

  ASSERT_TRUE(m.Contact && m.Location && m.Venue && m.NewChatMember && m.LeftChatMember && m.NewChatPhoto);
  EXPECT_EQ(DebugString(*m.Contact), "{PhoneNumber:+15550100 FirstName:Dee LastName:Ray UserID:10}");
  EXPECT_EQ(m.Location->Longitude, 13.404954);
  EXPECT_EQ(m.Location->Latitude, 52.520008);
  EXPECT_EQ(DebugString(*m.Venue),
            "{Location:{Longitude:-0.1276 Latitude:51.5072} Title:Hall Address:1 Road "
            "FoursquareID:4sq}");
  EXPECT_EQ(m.NewChatMember->ID, 11);
  EXPECT_EQ(m.LeftChatMember->ID, 12);
  EXPECT_EQ(m.NewChatTitle, "Larks");
  ASSERT_EQ(m.NewChatPhoto->size(), 1u);
  EXPECT_EQ((*m.NewChatPhoto)[0].FileID, "ncp");
  EXPECT_TRUE(m.DeleteChatPhoto && m.GroupChatCreated && m.SuperGroupChatCreated && m.ChannelChatCreated);
  EXPECT_EQ(m.MigrateToChatID, -1009876543210);
  EXPECT_EQ(m.MigrateFromChatID, -4321);
  EXPECT_EQ(m.PinnedMessage->MessageID, 40);
  EXPECT_EQ(m.PinnedMessage->Caption, "pinned");
}

TEST(Message, DecodesAListOfMessages) {
  std::vector<Message> messages;
  ASSERT_FALSE(FromJSON(R"([{"message_id":1,"text":"a"},null,{"message_id":3}])", messages));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Text, "a");
  EXPECT_EQ(messages[1].MessageID, 0);
  EXPECT_EQ(messages[2].MessageID, 3);
}

std::string replyChainJSON(int depth) {
  std::string json;
  for (int i = 1; i < depth; ++i) json += R"({"message_id":)" + std::to_string(i) + R"(,"reply_to_message":)";
  json += R"({"message_id":)" + std::to_string(depth) + "}";
  json.append(static_cast<std::size_t>(depth - 1), '}');
  return json;
}

// Decoding and destroying a message chain recurse once per level; the reader's
// nesting limit keeps both within the stack.
TEST(Message, ReplyChainsAreBoundedByTheNestingLimit) {
  {
    Message m;
    Error err = FromJSON(replyChainJSON(500), m);
    ASSERT_FALSE(err) << err;
    int depth = 0;
    const Message* last = &m;
    for (const Message* p = &m; p != nullptr; p = p->ReplyToMessage.get()) {
      ++depth;
      last = p;
    }
    EXPECT_EQ(depth, 500);
    EXPECT_EQ(last->MessageID, 500);
  }  // the whole chain is released here
  Message m;
  EXPECT_THAT(FromJSON(replyChainJSON(600), m), HasError("json: nesting deeper than 512 levels"));
  EXPECT_EQ(m.ReplyToMessage, nullptr);
  EXPECT_EQ(m.MessageID, 0);
}

}  // namespace
}  // namespace larkwire::test
