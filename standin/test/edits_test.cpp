// Edits and deletions over real loopback HTTP, acting on messages the service keeps.
#include <gtest/gtest.h>

#include <map>

#include "client.hpp"

namespace larkwire::standin {
namespace {

using testing::kAbsent;
using testing::refusal;

constexpr char kEditsToken[] = "123456789:edits-test-made-up-secret-0123456789";
// A marker for values that can't be known beforehand, such as a date. Minified JSON can't begin
// with "<", so it is never mistaken for an expected value.
constexpr char kEditsPresent[] = "<present>";
// Sent as a field and also expected back from Reply::at, so it has to be in minified form, with
// the keys in the order the service answers them.
constexpr char kKeyboard[] = R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})";
constexpr char kOtherKeyboard[] = R"({"inline_keyboard":[[{"text":"Other","callback_data":"other"}]]})";

// One lookup in the answer to a successful step. kAbsent needs no special handling, because
// Reply::at returns that same text when the pointer leads nowhere.
struct EditWant {
  const char* pointer;
  std::string json;  // kAbsent, kEditsPresent, or the minified JSON there
};

// One request and its outcome. The steps share one server and run in table order, so a step may
// rely on what an earlier one left behind.
struct EditStep {
  const char* name;
  const char* method;
  std::vector<testing::Field> fields;  // "{text}", "{photo}", ... stand for the messages below
  // Given without the "Bad Request: " prefix, which the loop adds. When it is set, the want list
  // is not looked at.
  std::string want_error;              // the refusal's description, "" for success
  std::vector<EditWant> want;
};

// Sends one message of each kind first, then runs the table against them. Moving or removing a
// step can change the outcome of later ones.
TEST(StandinEdits, EditAndDeleteActOnKeptMessages) {
  auto server = testing::startServer(kEditsToken);
  ASSERT_TRUE(server);
  const std::string chat = std::to_string(server->Options().ChatID);
  auto send = [&](const std::string& method, const std::vector<testing::Field>& fields) {
    return testing::call(*server, kEditsToken, method, fields);
  };
  // Takes the fields by value so that chat_id can be appended. The id comes back as JSON number
  // text, ready to be used as a form value. If sending fails, the failure is recorded here and
  // later steps carry a useless id.
  auto sentID = [&](const std::string& method, std::vector<testing::Field> fields) {
    fields.push_back({"chat_id", chat});
    const testing::Reply r = send(method, fields);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.at("/result/message_id");
  };
  // Building this map sends the messages, in the order listed, since a braced list is evaluated
  // from left to right. The text message starts with kKeyboard attached, which lets the first edit
  // show that leaving out reply_markup removes the keyboard. The "{users}" entry sends nothing: it
  // names a message that is already there when the server starts.
  const std::map<std::string, std::string> ids = {
      {"{chat}", chat},
      {"{text}", sentID("sendMessage", {{"text", "Testing editing."}, {"reply_markup", kKeyboard}})},
      {"{photo}", sentID("sendPhoto", {{"photo", server->Seeds().PhotoFileID}, {"caption", "a caption"}})},
      {"{location}", sentID("sendLocation", {{"latitude", "1"}, {"longitude", "2"}})},
      {"{forward}", sentID("forwardMessage", {{"from_chat_id", chat}, {"message_id", "1"}})},
      {"{users}", std::to_string(server->Seeds().ReplyMessageID)},
  };
  // These hold placeholders, not ids; the loop at the end swaps them in just before sending.
  const std::vector<testing::Field> text_msg = {{"chat_id", "{chat}"}, {"message_id", "{text}"}};
  const std::vector<testing::Field> photo_msg = {{"chat_id", "{chat}"}, {"message_id", "{photo}"}};
  // The base is copied, so text_msg and photo_msg can be extended by many steps without changing.
  auto with = [](std::vector<testing::Field> base, std::vector<testing::Field> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Expected whenever text or caption, entities and keyboard all stay as they were, whichever of
  // the edit methods is used.
  const std::string not_modified =
      "message is not modified: specified new message content and reply markup are exactly the same as a current "
      "content and reply markup of the message";

  // The text message goes from "Testing editing." to "Updated text." and loses its keyboard.
  // Repeating that is refused, but adding kKeyboard counts as a change, and so does bold alone:
  // the text stays the same while an entity of offset 0 and length 7 covers "Updated". Later its
  // keyboard becomes kOtherKeyboard and is then removed, each change followed by a refused repeat.
  // The location is deleted only after the caption step that needs it, and the two steps after its
  // deletion need it gone.
  const EditStep steps[] = {
      {"text edit as the library sends it",
       "editMessageText",
       with(text_msg, {{"text", "Updated text."}, {"parse_mode", ""}, {"disable_web_page_preview", "false"}}),
       "",
       {{"/result/text", R"("Updated text.")"},
        {"/result/edit_date", kEditsPresent},
        {"/result/reply_markup", kAbsent}}},
      {"the same text again", "editMessageText", with(text_msg, {{"text", "Updated text."}}), not_modified, {}},
      {"the same text with a keyboard",
       "editMessageText",
       with(text_msg, {{"text", "Updated text."}, {"reply_markup", kKeyboard}}),
       "",
       {{"/result/reply_markup", kKeyboard}}},
      {"markup changes the entities",
       "editMessageText",
       with(text_msg, {{"text", "<b>Updated</b> text."}, {"parse_mode", "HTML"}, {"reply_markup", kKeyboard}}),
       "",
       {{"/result/text", R"("Updated text.")"}, {"/result/entities", R"([{"offset":0,"length":7,"type":"bold"}])"}}},
      {"unknown message",
       "editMessageText",
       {{"chat_id", "{chat}"}, {"message_id", "999999"}, {"text", "x"}},
       "message to edit not found",
       {}},
      {"message 0",
       "editMessageText",
       {{"chat_id", "{chat}"}, {"message_id", "0"}, {"text", "x"}},
       "message to edit not found",
       {}},
      {"an inline message",
       "editMessageText",
       {{"inline_message_id", "AAAAAQ"}, {"text", "x"}},
       "message to edit not found",
       {}},
      {"another chat",
       "editMessageText",
       {{"chat_id", "42"}, {"message_id", "{text}"}, {"text", "x"}},
       "chat not found",
       {}},
      {"no message id", "editMessageText", {{"chat_id", "{chat}"}, {"text", "x"}}, "message_id is empty", {}},
      {"empty text", "editMessageText", with(text_msg, {{"text", ""}}), "message text is empty", {}},
      {"the user's message",
       "editMessageText",
       {{"chat_id", "{chat}"}, {"message_id", "{users}"}, {"text", "x"}},
       "message can't be edited",
       {}},
      {"a forward",
       "editMessageText",
       {{"chat_id", "{chat}"}, {"message_id", "{forward}"}, {"text", "x"}},
       "message can't be edited",
       {}},
      {"text of a photo",
       "editMessageText",
       with(photo_msg, {{"text", "x"}}),
       "there is no text in the message to edit",
       {}},
      {"caption edit",
       "editMessageCaption",
       with(photo_msg, {{"caption", "new caption"}}),
       "",
       {{"/result/caption", R"("new caption")"},
        {"/result/photo/0/file_id", kEditsPresent},
        {"/result/edit_date", kEditsPresent}}},
      {"the same caption again", "editMessageCaption", with(photo_msg, {{"caption", "new caption"}}), not_modified, {}},
      {"an empty caption removes it",
       "editMessageCaption",
       with(photo_msg, {{"caption", ""}}),
       "",
       {{"/result/caption", kAbsent}}},
      {"caption of a text",
       "editMessageCaption",
       with(text_msg, {{"caption", "x"}}),
       "there is no caption in the message to edit",
       {}},
      {"caption of a location",
       "editMessageCaption",
       {{"chat_id", "{chat}"}, {"message_id", "{location}"}, {"caption", "x"}},
       "there is no caption in the message to edit",
       {}},
      {"keyboard edit",
       "editMessageReplyMarkup",
       with(text_msg, {{"reply_markup", kOtherKeyboard}}),
       "",
       {{"/result/reply_markup", kOtherKeyboard}, {"/result/text", R"("Updated text.")"}}},
      {"the same keyboard again",
       "editMessageReplyMarkup",
       with(text_msg, {{"reply_markup", kOtherKeyboard}}),
       not_modified,
       {}},
      {"no keyboard removes it", "editMessageReplyMarkup", text_msg, "", {{"/result/reply_markup", kAbsent}}},
      {"no keyboard again", "editMessageReplyMarkup", text_msg, not_modified, {}},
      {"a reply keyboard",
       "editMessageReplyMarkup",
       with(text_msg, {{"reply_markup", R"({"keyboard":[["a"]]})"}}),
       "inline keyboard expected",
       {}},
      {"a keyboard that is not JSON",
       "editMessageReplyMarkup",
       with(text_msg, {{"reply_markup", "{"}}),
       "can't parse reply keyboard markup JSON object",
       {}},
      {"deletion", "deleteMessage", {{"chat_id", "{chat}"}, {"message_id", "{location}"}}, "", {{"/result", "true"}}},
      {"deleted twice",
       "deleteMessage",
       {{"chat_id", "{chat}"}, {"message_id", "{location}"}},
       "message to delete not found",
       {}},
      {"edit of a deleted message",
       "editMessageText",
       {{"chat_id", "{chat}"}, {"message_id", "{location}"}, {"text", "x"}},
       "message to edit not found",
       {}},
      {"deletion of the user's message",
       "deleteMessage",
       {{"chat_id", "{chat}"}, {"message_id", "{users}"}},
       "",
       {{"/result", "true"}}},
      {"deletion in another chat",
       "deleteMessage",
       {{"chat_id", "42"}, {"message_id", "{text}"}},
       "chat not found",
       {}},
      {"deletion without an id", "deleteMessage", {{"chat_id", "{chat}"}}, "message_id is empty", {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // The table is const, so the placeholders are replaced in a copy.
    std::vector<testing::Field> fields = s.fields;
    for (testing::Field& f : fields) {
      // Only a value that equals a placeholder as a whole is replaced. Others, such as "42", "x"
      // or the broken keyboard "{", are sent as they stand.
      if (const auto it = ids.find(f.value); it != ids.end()) {
        f.value = it->second;
      }
    }
    const testing::Reply r = send(s.method, fields);
    if (!s.want_error.empty()) {
      // Comparing the whole body checks the code, the prefix and the description at once. The HTTP
      // status is not compared here.
      EXPECT_EQ(r.body, refusal(400, "Bad Request: " + s.want_error));
      continue;
    }
    EXPECT_EQ(r.status, 200) << r.body;
    for (const EditWant& w : s.want) {
      SCOPED_TRACE(w.pointer);
      // Both sides are compared by content, as json is a std::string. Presence means only that the
      // lookup gives something other than kAbsent; the status check above covers answers that are
      // refusals.
      if (w.json == kEditsPresent) {
        EXPECT_NE(r.at(w.pointer), kAbsent);
      } else {
        EXPECT_EQ(r.at(w.pointer), w.json);
      }
    }
  }
}

}  // namespace
}  // namespace larkwire::standin
