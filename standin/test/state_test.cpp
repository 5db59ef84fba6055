// What the stand-in keeps between calls, one short story per kind of state: each story makes
// calls as a bot would and reads the state back through the methods and the test API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin {
namespace {

using testing::Field;
using testing::FilePart;
using testing::Reply;

// The token has to match in three places: startServer gets it, call() sends it with a method, and
// the download tests put it into the /file/bot<token>/ path.
constexpr char kStateToken[] = "123456789:state-test-made-up-secret-0123456";

// GoogleTest builds a new fixture for each TEST_F, so a story starts with its own server. The
// exact counts below (one message, two members, two answers) depend on that and would break if the
// stories shared a server.
class StandinState : public ::testing::Test {
 protected:
  // The ids are kept as text because method fields are strings and the JSON below is built by
  // joining strings. Where the test API wants a number, the stories read it from Options() again.
  void SetUp() override {
    server_ = testing::startServer(kStateToken);
    group_ = std::to_string(server_->Options().GroupChatID);
    user_ = std::to_string(server_->Options().ChatID);
  }

  // Returns the reply unjudged, for stories that need an exact status or several values from one
  // reply. Most methods here change state, so calling again to read a second value would not be
  // the same check.
  Reply call(const std::string& method, const std::vector<Field>& fields, const std::vector<FilePart>& files = {}) {
    return testing::call(*server_, kStateToken, method, fields, files);
  }
  // A call that must succeed; its result's JSON at `pointer`.
  std::string ok(const std::string& method, const std::vector<Field>& fields, const std::string& pointer = "/result",
                 const std::vector<FilePart>& files = {}) {
    const Reply r = call(method, fields, files);
    // This is EXPECT and not ASSERT because ASSERT returns without a value and so cannot be used
    // in a function that returns a string. After a failure the story therefore runs on with
    // whatever the pointer finds.
    EXPECT_EQ(r.status, 200) << method << ": " << r.body;
    // at() gives the JSON as written, so strings keep their quotes ("\"second\"") and numbers are
    // bare digits. A pointer that finds nothing compares equal to testing::kAbsent.
    return r.at(pointer);
  }
  // A call that must be refused; its description.
  std::string refused(const std::string& method, const std::vector<Field>& fields) {
    const Reply r = call(method, fields);
    // A status of 400 or more passes, so the description is what tells one refusal from another. A
    // story that cares about the exact code uses call() instead, as the one on leaving the group
    // does.
    EXPECT_GE(r.status, 400) << method << ": " << r.body;
    // text() gives the string without its JSON quotes, unlike at(), so expected descriptions are
    // written plainly.
    return r.text("/description");
  }
  // The id comes back as bare digits, ready to be sent again as a message_id field or joined into
  // a JSON array.
  std::string sendText(const std::string& text) {
    return ok("sendMessage", {{"chat_id", group_}, {"text", text}}, "/result/message_id");
  }

  std::unique_ptr<Server> server_;
  std::string group_, user_;
  // The same bytes are uploaded and later compared with the download, so a story needs no second
  // copy of what it sent.
  std::string image_ = testing::sample("image.jpg");
};

TEST_F(StandinState, AMessageIsSentEditedPinnedAndDeleted) {
  const std::string id = sendText("first");
  ok("editMessageText", {{"chat_id", group_}, {"message_id", id}, {"text", "second"}});
  ok("pinChatMessage", {{"chat_id", group_}, {"message_id", id}});
  // The edit came before the pin, so the pinned message must carry the new text.
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/pinned_message/text"), "\"second\"");
  std::vector<SentMessage> messages = server_->Messages(server_->Options().GroupChatID);
  // An ASSERT, because the lines below index the vector and must not run if it is empty.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "second");
  EXPECT_TRUE(messages[0].Edited);
  EXPECT_TRUE(messages[0].Pinned);
  // The private chat holds its own messages: the same id names nothing there.
  EXPECT_EQ(refused("deleteMessage", {{"chat_id", user_}, {"message_id", id}}),
            "Bad Request: message to delete not found");
  // This must still succeed after the refused delete in the private chat, which shows that the
  // refusal left the group's message alone. Deleting a pinned message also takes away its pin, as
  // the getChat below checks.
  ok("deleteMessage", {{"chat_id", group_}, {"message_id", id}});
  EXPECT_TRUE(server_->Messages(server_->Options().GroupChatID).empty());
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/pinned_message"), testing::kAbsent);
  EXPECT_EQ(refused("editMessageText", {{"chat_id", group_}, {"message_id", id}, {"text", "third"}}),
            "Bad Request: message to edit not found");

  // Declarators in one declaration are initialised from left to right, so a is sent before b.
  const std::string a = sendText("a"), b = sendText("b");
  ok("pinChatMessage", {{"chat_id", group_}, {"message_id", a}});
  // The order of pins matters: with a pinned first and b second, an unpin that names no message
  // removes b, and getChat goes back to showing a.
  ok("pinChatMessage", {{"chat_id", group_}, {"message_id", b}});
  ok("unpinChatMessage", {{"chat_id", group_}});  // the latest
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/pinned_message/message_id"), a);
  ok("unpinAllChatMessages", {{"chat_id", group_}});
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/pinned_message"), testing::kAbsent);
  // 999 is no message sent in this story, yet the call must succeed: an unknown id in the list
  // does not stop the others from being deleted.
  ok("deleteMessages", {{"chat_id", group_}, {"message_ids", "[" + a + "," + b + ",999]"}});
  EXPECT_TRUE(server_->Messages(server_->Options().GroupChatID).empty());
}

TEST_F(StandinState, AnAlbumSharesOneGroupAndItsUploadsCanBeFetched) {
  const Reply album = call("sendMediaGroup",
                           {{"chat_id", group_},
                            {"media", R"([{"type":"photo","media":"attach://one","caption":"c"},)"
                                      R"({"type":"photo","media":")" +
                                          server_->Seeds().PhotoFileID + R"("}])"}},
                           {{"one", "one.jpg", image_, "image/jpeg"}});
  ASSERT_EQ(album.status, 200) << album.body;
  // Read with at(), so the value keeps its JSON quotes. That is why MediaGroupID gets quotes added
  // before it is compared below.
  const std::string group = album.at("/result/0/media_group_id");
  // Without this check, two items that both lacked a group id would compare equal on the next line
  // and the story would pass.
  EXPECT_NE(group, testing::kAbsent);
  EXPECT_EQ(album.at("/result/1/media_group_id"), group);
  EXPECT_EQ(album.at("/result/0/caption"), "\"c\"");
  const std::vector<SentMessage> messages = server_->Messages(server_->Options().GroupChatID);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ("\"" + messages[1].MediaGroupID + "\"", group);
  // The uploaded photo is stored: getFile names it and its bytes come back.
  const std::string path = ok("getFile", {{"file_id", album.text("/result/0/photo/0/file_id")}}, "/result/file_path");
  // The path still has its JSON quotes, and substr drops the first and last character: a value of
  // 5 characters such as "a/b" with quotes gives substr(1, 3), which is a/b.
  const Reply bytes =
      testing::get(*server_, "/file/bot" + std::string(kStateToken) + "/" + path.substr(1, path.size() - 2));
  EXPECT_EQ(bytes.body, image_);

  // A single item is one short of the smallest album, which holds 2.
  EXPECT_EQ(
      refused("sendMediaGroup", {{"chat_id", group_},
                                 {"media", R"([{"type":"photo","media":")" + server_->Seeds().PhotoFileID + R"("}])"}}),
      "Bad Request: wrong number of media in the album: it must hold 2 to 10");
}

TEST_F(StandinState, CopiesAndForwardsAreNewMessages) {
  const std::string original = server_->Seeds().PhotoFileID;
  // The photo goes to the private chat, so the group starts empty and what it holds afterwards
  // comes from the copy and the forward.
  const std::string photo =
      ok("sendPhoto", {{"chat_id", user_}, {"photo", original}, {"caption", "old"}}, "/result/message_id");
  const std::string copy =
      ok("copyMessage", {{"chat_id", group_}, {"from_chat_id", user_}, {"message_id", photo}, {"caption", "new"}},
         "/result/message_id");
  // A seeded message in the private chat, whose text "Hello, bot!" is looked for in the group
  // below.
  const std::string hello = std::to_string(server_->Seeds().ReplyMessageID);
  ok("forwardMessages", {{"chat_id", group_}, {"from_chat_id", user_}, {"message_ids", "[" + hello + "]"}});
  const std::vector<SentMessage> messages = server_->Messages(server_->Options().GroupChatID);
  ASSERT_EQ(messages.size(), 2u);
  // Messages come back in the order they were made, the copy first. Its id is the one copyMessage
  // returned.
  EXPECT_EQ(std::to_string(messages[0].MessageID), copy);
  EXPECT_EQ(messages[0].Caption, "new");
  // A copy carries no mark of its origin and may take a new caption, while the forward below is
  // marked as forwarded.
  EXPECT_FALSE(messages[0].Forwarded);
  EXPECT_EQ(messages[1].Text, "Hello, bot!");
  EXPECT_TRUE(messages[1].Forwarded);
  // The photo's id belongs to the private chat. Looked up in the group it names nothing, although
  // the group holds a copy of that photo under its own id.
  EXPECT_EQ(
      refused("copyMessages", {{"chat_id", group_}, {"from_chat_id", group_}, {"message_ids", "[" + photo + "]"}}),
      "Bad Request: message to copy not found");
}

TEST_F(StandinState, MediaAndLiveLocationsAreEdited) {
  const std::string photo =
      ok("sendPhoto", {{"chat_id", group_}, {"photo", server_->Seeds().PhotoFileID}}, "/result/message_id");
  const Reply edited =
      call("editMessageMedia", {{"chat_id", group_},
                                {"message_id", photo},
                                {"media", R"({"type":"document","media":")" + server_->Seeds().DocumentFileID +
                                              R"(","caption":"now a file"})"}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  // The new media must take the place of the old: a reply with both a photo and a document would
  // mean the edit had merely added a field.
  EXPECT_EQ(edited.at("/result/photo"), testing::kAbsent);
  EXPECT_EQ(edited.text("/result/document/file_id"), server_->Seeds().DocumentFileID);
  EXPECT_EQ(edited.text("/result/caption"), "now a file");
  // sendText runs while the field list is being built, so the text message exists before the edit
  // is sent. The refusal is then about its lack of media and not about a missing message.
  EXPECT_EQ(
      refused("editMessageMedia", {{"chat_id", group_},
                                   {"message_id", sendText("words")},
                                   {"media", R"({"type":"photo","media":")" + server_->Seeds().PhotoFileID + R"("})"}}),
      "Bad Request: there is no media in the message to edit");

  const std::string live =
      ok("sendLocation", {{"chat_id", group_}, {"latitude", "1"}, {"longitude", "2"}, {"live_period", "600"}},
         "/result/message_id");
  // The coordinates are sent as text but come back as JSON numbers, so 3.5 is compared without
  // quotes.
  EXPECT_EQ(ok("editMessageLiveLocation",
               {{"chat_id", group_}, {"message_id", live}, {"latitude", "3.5"}, {"longitude", "4"}},
               "/result/location/latitude"),
            "3.5");
  // Stopping ends the edits at once, although the live period of 600 seconds has hardly begun.
  ok("stopMessageLiveLocation", {{"chat_id", group_}, {"message_id", live}});
  EXPECT_EQ(refused("editMessageLiveLocation",
                    {{"chat_id", group_}, {"message_id", live}, {"latitude", "5"}, {"longitude", "6"}}),
            "Bad Request: message can't be edited");
}

TEST_F(StandinState, MembersAreBannedRestrictedAndPromoted) {
  const std::vector<Field> member = {{"chat_id", group_}, {"user_id", user_}};
  // The two members are the user and the bot, which is an administrator, as the member list
  // further down shows.
  EXPECT_EQ(ok("getChatMemberCount", {{"chat_id", group_}}), "2");
  EXPECT_EQ(ok("getChatMember", member, "/result/status"), "\"member\"");

  // One right is enough to make the user an administrator. The custom title is set after this,
  // while the user holds that status.
  ok("promoteChatMember", {{"chat_id", group_}, {"user_id", user_}, {"can_pin_messages", "true"}});
  ok("setChatAdministratorCustomTitle", {{"chat_id", group_}, {"user_id", user_}, {"custom_title", "Boss"}});
  const Reply admins = call("getChatAdministrators", {{"chat_id", group_}});
  EXPECT_EQ(admins.at("/result/0/user/id"), user_) << admins.body;  // by user id, the bot's after
  EXPECT_EQ(admins.at("/result/0/custom_title"), "\"Boss\"");
  EXPECT_EQ(admins.at("/result/0/can_pin_messages"), "true");
  EXPECT_EQ(admins.at("/result/1/user/is_bot"), "true");
  // The refusal fixes the order of the story: the user has to be demoted before the restriction
  // below can succeed.
  EXPECT_EQ(refused("restrictChatMember", {{"chat_id", group_}, {"user_id", user_}, {"permissions", "{}"}}),
            "Bad Request: can't restrict an administrator: demote them first");
  ok("promoteChatMember", member);  // no right at all demotes

  // A right left out of the permissions counts as refused: can_send_messages is the one named, so
  // can_send_photos reads false.
  ok("restrictChatMember", {{"chat_id", group_}, {"user_id", user_}, {"permissions", R"({"can_send_messages":true})"}});
  EXPECT_EQ(ok("getChatMember", member, "/result/status"), "\"restricted\"");
  EXPECT_EQ(ok("getChatMember", member, "/result/can_send_photos"), "false");

  ok("banChatMember", member);
  EXPECT_EQ(ok("getChatMember", member, "/result/status"), "\"kicked\"");
  // A ban takes the user out of the count, from 2 to 1, but keeps the record: Members() still
  // lists two, the user among them as "kicked".
  EXPECT_EQ(ok("getChatMemberCount", {{"chat_id", group_}}), "1");
  const std::vector<ChatMember> members = server_->Members(server_->Options().GroupChatID);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(std::to_string(members[0].UserID), user_);
  EXPECT_EQ(members[0].Status, "kicked");
  EXPECT_EQ(members[1].Status, "administrator");
  // Lifting a ban does not bring the user back into the group. The status becomes "left" and not
  // "member".
  ok("unbanChatMember", member);
  EXPECT_EQ(ok("getChatMember", member, "/result/status"), "\"left\"");

  // No user 42 has been introduced to this server, and a ban does not create one.
  EXPECT_EQ(refused("banChatMember", {{"chat_id", group_}, {"user_id", "42"}}), "Bad Request: user not found");
  EXPECT_EQ(refused("banChatMember", {{"chat_id", user_}, {"user_id", user_}}),
            "Bad Request: method is available for supergroup and channel chats only");
}

TEST_F(StandinState, TheGroupsSettingsShowInGetChat) {
  ok("setChatTitle", {{"chat_id", group_}, {"title", "Renamed"}});
  ok("setChatDescription", {{"chat_id", group_}, {"description", "About"}});
  ok("setChatPermissions", {{"chat_id", group_}, {"permissions", R"({"can_send_polls":true})"}});
  // The photo travels as a file part. Since files is the last parameter of ok(), the pointer
  // before it has to be spelled out even though it is the default.
  ok("setChatPhoto", {{"chat_id", group_}}, "/result", {{"photo", "p.jpg", image_, "image/jpeg"}});
  const Reply chat = call("getChat", {{"chat_id", group_}});
  EXPECT_EQ(chat.at("/result/title"), "\"Renamed\"");
  EXPECT_EQ(chat.at("/result/description"), "\"About\"");
  EXPECT_EQ(chat.at("/result/permissions/can_send_polls"), "true");
  // Setting permissions replaces the whole set: naming can_send_polls alone turns
  // can_send_messages off.
  EXPECT_EQ(chat.at("/result/permissions/can_send_messages"), "false");
  const std::string photo = chat.text("/result/photo/big_file_id");
  EXPECT_NE(ok("getFile", {{"file_id", photo}}, "/result/file_path"), testing::kAbsent);
  // The title already is "Renamed", and a call that would change nothing is refused.
  EXPECT_EQ(refused("setChatTitle", {{"chat_id", group_}, {"title", "Renamed"}}),
            "Bad Request: chat title is not modified");
  ok("deleteChatPhoto", {{"chat_id", group_}});
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/photo"), testing::kAbsent);

  // Leaving comes last because the bot can no longer read the chat afterwards.
  ok("leaveChat", {{"chat_id", group_}});
  // Uses call() because the status must be exactly 403, while refused() would accept a 400 as
  // well.
  const Reply gone = call("getChat", {{"chat_id", group_}});
  EXPECT_EQ(gone.status, 403);
  EXPECT_EQ(gone.text("/description"), "Forbidden: bot is not a member of the supergroup chat");
}

TEST_F(StandinState, InviteLinksAndJoinRequests) {
  const std::string primary = ok("exportChatInviteLink", {{"chat_id", group_}});
  // Both sides are JSON strings with their quotes, so they can be compared as they are.
  EXPECT_EQ(ok("getChat", {{"chat_id", group_}}, "/result/invite_link"), primary);
  const Reply link =
      call("createChatInviteLink", {{"chat_id", group_}, {"name", "friends"}, {"creates_join_request", "true"}});
  // Taken without quotes, because the link is sent back as a plain field to be edited and revoked.
  const std::string url = link.text("/result/invite_link");
  EXPECT_EQ(link.at("/result/creates_join_request"), "true");
  EXPECT_EQ(ok("editChatInviteLink", {{"chat_id", group_}, {"invite_link", url}, {"name", "family"}}, "/result/name"),
            "\"family\"");
  EXPECT_EQ(ok("revokeChatInviteLink", {{"chat_id", group_}, {"invite_link", url}}, "/result/is_revoked"), "true");
  // This link was not issued by the server, so there is nothing to edit.
  EXPECT_EQ(refused("editChatInviteLink", {{"chat_id", group_}, {"invite_link", "https://t.me/+none"}}),
            "Bad Request: INVITE_HASH_EXPIRED");

  // The request has to be pushed before it can be approved. It also brings in user 7, whose name
  // is then known from the update's "from" record.
  ASSERT_GT(server_->PushUpdate("chat_join_request", R"({"chat":{"id":)" + group_ +
                                                         R"(,"type":"supergroup","title":"G"},"date":1,)"
                                                         R"("user_chat_id":7,"from":{"id":7,"is_bot":false,)"
                                                         R"("first_name":"Newcomer"}})"),
            0);
  ok("approveChatJoinRequest", {{"chat_id", group_}, {"user_id", "7"}});
  EXPECT_EQ(ok("getChatMember", {{"chat_id", group_}, {"user_id", "7"}}, "/result/user/first_name"), "\"Newcomer\"");
  // Approving used the request up, so declining it afterwards finds none waiting.
  EXPECT_EQ(refused("declineChatJoinRequest", {{"chat_id", group_}, {"user_id", "7"}}),
            "Bad Request: HIDE_REQUESTER_MISSING");
}

TEST_F(StandinState, CommandsAreKeptByScopeAndLanguage) {
  // The scope's JSON is built once, and the same text goes to the methods and to Commands().
  const std::string chat_scope = R"({"type":"chat","chat_id":)" + group_ + "}";
  // The three calls store three separate lists: no scope and no language, no scope and "de", and
  // the group's scope. The reads below would show it if a later call had overwritten an earlier
  // list.
  ok("setMyCommands", {{"commands", R"([{"command":"start","description":"Start"}])"}});
  ok("setMyCommands", {{"commands", R"([{"command":"hilfe","description":"Hilfe"}])"}, {"language_code", "de"}});
  ok("setMyCommands", {{"commands", R"([{"command":"ban","description":"Ban"}])"}, {"scope", chat_scope}});
  EXPECT_EQ(ok("getMyCommands", {}), R"([{"command":"start","description":"Start"}])");
  EXPECT_EQ(ok("getMyCommands", {{"language_code", "de"}}, "/result/0/command"), "\"hilfe\"");
  EXPECT_EQ(ok("getMyCommands", {{"scope", chat_scope}}, "/result/0/command"), "\"ban\"");
  // A scope without a list of its own gives an empty array. It does not fall back to the commands
  // set without a scope.
  EXPECT_EQ(ok("getMyCommands", {{"scope", R"({"type":"all_private_chats"})"}}), "[]");
  ASSERT_EQ(server_->Commands(chat_scope).size(), 1u);
  EXPECT_EQ(server_->Commands(chat_scope)[0].Description, "Ban");
  ok("deleteMyCommands", {{"scope", chat_scope}});
  EXPECT_TRUE(server_->Commands(chat_scope).empty());
  // Deleting the group's list leaves the German one, which was set without a scope.
  EXPECT_EQ(server_->Commands("", "de")[0].Command, "hilfe");

  // Bot commands consist of lowercase letters, digits and underscores, so "Start!" breaks the rule
  // with its capital and with its exclamation mark.
  EXPECT_EQ(refused("setMyCommands", {{"commands", R"([{"command":"Start!","description":"x"}])"}}),
            "Bad Request: BOT_COMMAND_INVALID");
  // Even a read checks the scope: a chat id the server does not know is refused and not answered
  // with an empty list.
  EXPECT_EQ(refused("getMyCommands", {{"scope", R"({"type":"chat","chat_id":5})"}}), "Bad Request: chat not found");
}

TEST_F(StandinState, TheBotsProfileIsKept) {
  // The name the bot has before a call sets one.
  EXPECT_EQ(ok("getMyName", {}, "/result/name"), "\"Stand-in\"");
  ok("setMyName", {{"name", "Helper"}});
  ok("setMyName", {{"name", "Helfer"}, {"language_code", "de"}});
  EXPECT_EQ(ok("getMyName", {{"language_code", "de"}}, "/result/name"), "\"Helfer\"");
  EXPECT_EQ(ok("getMyName", {{"language_code", "fr"}}, "/result/name"), "\"Helper\"");  // falls back
  ok("setMyDescription", {{"description", "Does things"}});
  EXPECT_EQ(ok("getMyDescription", {}, "/result/description"), "\"Does things\"");
  ok("setMyShortDescription", {{"short_description", "Short"}});
  EXPECT_EQ(ok("getMyShortDescription", {}, "/result/short_description"), "\"Short\"");

  EXPECT_EQ(ok("getChatMenuButton", {{"chat_id", user_}}), R"({"type":"commands"})");
  // Without a chat_id this sets the button for chats in general, and the next call gives the
  // private chat its own.
  ok("setChatMenuButton", {{"menu_button", R"({"type":"web_app","text":"Open","web_app":{"url":"https://e.x"}})"}});
  ok("setChatMenuButton", {{"chat_id", user_}, {"menu_button", R"({"type":"default"})"}});
  // The private chat gives back its own button, of type "default", and not the general web_app
  // button, which is still kept as the next line checks.
  EXPECT_EQ(ok("getChatMenuButton", {{"chat_id", user_}}), R"({"type":"default"})");
  EXPECT_EQ(ok("getChatMenuButton", {}, "/result/type"), "\"web_app\"");

  // Read before the rights are set, so that the "true" below can come from nothing but the call in
  // between.
  EXPECT_EQ(ok("getMyDefaultAdministratorRights", {}, "/result/can_pin_messages"), testing::kAbsent);
  ok("setMyDefaultAdministratorRights", {{"rights", R"({"is_anonymous":false,"can_manage_chat":true,)"
                                                    R"("can_delete_messages":false,"can_manage_video_chats":false,)"
                                                    R"("can_restrict_members":false,"can_promote_members":false,)"
                                                    R"("can_change_info":false,"can_invite_users":false,)"
                                                    R"("can_post_stories":false,"can_edit_stories":false,)"
                                                    R"("can_delete_stories":false,"can_pin_messages":true})"}});
  EXPECT_EQ(ok("getMyDefaultAdministratorRights", {}, "/result/can_pin_messages"), "true");
  // Rights for channels are kept apart from those for groups: can_manage_chat was just set to true
  // for groups and still reads false here.
  EXPECT_EQ(ok("getMyDefaultAdministratorRights", {{"for_channels", "true"}}, "/result/can_manage_chat"), "false");
}

TEST_F(StandinState, QueriesAreAnsweredOnceAndTheAnswersKept) {
  // A fragment without outer braces, placed as the last member of both updates below.
  const std::string from = R"("from":{"id":)" + user_ + R"(,"is_bot":false,"first_name":"Tester"})";
  // The ids "press" and "ask" enter the server through these updates. The answers below refer to
  // them, so the pushes must come first.
  ASSERT_GT(server_->PushUpdate("callback_query", R"({"id":"press","chat_instance":"1",)" + from + "}"), 0);
  ASSERT_GT(server_->PushUpdate("inline_query", R"({"id":"ask","query":"q","offset":"",)" + from + "}"), 0);
  ok("answerCallbackQuery", {{"callback_query_id", "press"}, {"text", "Done"}, {"show_alert", "true"}});
  EXPECT_EQ(refused("answerCallbackQuery", {{"callback_query_id", "press"}}),
            "Bad Request: query is too old and response timeout expired or query ID is invalid");
  const std::string article = R"({"type":"article","id":"1","title":"t","input_message_content":{"message_text":"x"}})";
  // Both results have the id "1", and ids must differ within an answer. The refusal does not use
  // the query up, which is why the next answer to "ask" succeeds.
  EXPECT_EQ(
      refused("answerInlineQuery", {{"inline_query_id", "ask"}, {"results", "[" + article + "," + article + "]"}}),
      "Bad Request: RESULT_ID_DUPLICATE");
  ok("answerInlineQuery", {{"inline_query_id", "ask"}, {"results", "[" + article + "]"}});
  const std::vector<QueryAnswer> answers = server_->Answers();
  // Four answers were tried and two are kept, in the order they were accepted. Refused ones leave
  // no record.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Kind, "callback_query");
  EXPECT_EQ(answers[0].Text, "Done");
  EXPECT_TRUE(answers[0].ShowAlert);
  EXPECT_EQ(answers[1].QueryID, "ask");
  // The results are kept as the very text that was sent, so the comparison is exact down to the
  // spacing.
  EXPECT_EQ(answers[1].ResultsJSON, "[" + article + "]");
}

TEST_F(StandinState, APollCountsVotesUntilStopped) {
  const Reply poll = call("sendPoll", {{"chat_id", group_},
                                       {"question", "Tea?"},
                                       {"options", R"([{"text":"yes"},{"text":"no"}])"},
                                       {"is_anonymous", "false"}});
  ASSERT_EQ(poll.status, 200) << poll.body;
  // The id keeps its JSON quotes on purpose, since it is joined into the updates below as a ready
  // string value.
  const std::string id = poll.at("/result/poll/id");
  const std::string message = poll.at("/result/message_id");
  for (const char* voter : {"1", "2", "1"}) {  // the first voter changes their mind
    // Voter 2 picks option 1 and voter 1 picks option 0. Comparing with a std::string compares the
    // text, where two const char pointers would compare addresses.
    ASSERT_GT(server_->PushUpdate("poll_answer", R"({"poll_id":)" + id + R"(,"user":{"id":)" + voter +
                                                     R"(,"is_bot":false,"first_name":"V"},"option_ids":[)" +
                                                     (voter == std::string("2") ? "1" : "0") +
                                                     R"(],"option_persistent_ids":[]})"),
              0);
  }
  const Reply stopped = call("stopPoll", {{"chat_id", group_}, {"message_id", message}});
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  EXPECT_EQ(stopped.at("/result/is_closed"), "true");
  // Three answers came in, but voter 1 sent option 0 twice. A voter counts once, so the totals are
  // 2 voters and 1 vote for each option.
  EXPECT_EQ(stopped.at("/result/total_voter_count"), "2");
  EXPECT_EQ(stopped.at("/result/options/0/voter_count"), "1");
  EXPECT_EQ(stopped.at("/result/options/1/voter_count"), "1");
  // The bot hears of the closed poll.
  const Reply updates = call("getUpdates", {});
  // Index 3 is the fourth update: the three pushed poll_answer updates hold 0 to 2, and stopping
  // the poll adds the next. No offset was sent before, so the earlier ones are still there.
  EXPECT_EQ(updates.at("/result/3/poll/is_closed"), "true") << updates.body;
  EXPECT_EQ(refused("stopPoll", {{"chat_id", group_}, {"message_id", message}}),
            "Bad Request: poll has already been closed");
  EXPECT_EQ(refused("sendPoll", {{"chat_id", group_}, {"question", "?"}, {"options", R"([{"text":"only"}])"}}),
            "Bad Request: poll must have at least 2 option");
}

TEST_F(StandinState, MembershipFollowsPushedUpdates) {
  const std::int64_t group = server_->Options().GroupChatID;
  // AddMember gives a false value on success and a true one on refusal, hence ASSERT_FALSE.
  ASSERT_FALSE(server_->AddMember(group, 501, "Ann"));
  const std::string chat = R"("chat":{"id":)" + group_ + R"(,"type":"supergroup","title":"G"})";
  const std::string ann = R"({"id":501,"is_bot":false,"first_name":"Ann"})";
  const std::string bob = R"({"id":502,"is_bot":false,"first_name":"Bob"})";
  // The lambda keeps its own counter and raises it before use, so the three service messages get
  // the ids 901, 902 and 903. It has to be mutable for that.
  auto service_message = [&, n = 900](const std::string& members) mutable {
    return R"({"message":{"message_id":)" + std::to_string(++n) + R"(,"date":1,)" + chat + "," + members + "}}";
  };
  // "from" and old_chat_member name Ann in each of these updates, even in Bob's promotion, so the
  // status expected afterwards rests on new_chat_member alone.
  auto chat_member = [&](const std::string& member) {
    return R"({"chat_member":{)" + chat + R"(,"from":)" + ann +
           R"(,"date":1,"old_chat_member":{"status":"member","user":)" + ann + R"(},"new_chat_member":)" + member +
           "}}";
  };
  struct Step {
    const char* name;
    std::string update;                                     // "" for none
    std::vector<std::pair<const char*, const char*>> want;  // user id, status
  };
  // The steps build on one another and must run in this order. The last one depends on the ban
  // before it: the same leave message turned a member into "left" in the second step, but must not
  // turn "kicked" into "left".
  const Step steps[] = {
      {"added by the test API", "", {{"501", "member"}}},
      {"left", service_message(R"("left_chat_member":)" + ann), {{"501", "left"}}},
      {"two joined",
       service_message(R"("new_chat_members":[)" + ann + "," + bob + "]"),
       {{"501", "member"}, {"502", "member"}}},
      {"promoted",
       chat_member(R"({"status":"administrator","user":)" + bob +
                   R"(,"can_be_edited":false,"can_manage_chat":true,"custom_title":"boss"})"),
       {{"502", "administrator"}}},
      {"banned", chat_member(R"({"status":"kicked","user":)" + ann + R"(,"until_date":0})"), {{"501", "kicked"}}},
      {"a ban's leave message keeps them banned", service_message(R"("left_chat_member":)" + ann), {{"501", "kicked"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The first step has no update, so it checks what AddMember did before the loop.
    if (!step.update.empty()) {
      // This form of PushUpdate takes a whole update, kind and content together. A negative result
      // means it was not accepted.
      ASSERT_GE(server_->PushUpdate(step.update), 0);
    }
    for (const auto& [user, status] : step.want) {
      EXPECT_EQ(ok("getChatMember", {{"chat_id", group_}, {"user_id", user}}, "/result/status"),
                "\"" + std::string(status) + "\"");
    }
  }
  // The last two steps were about Ann, so Bob must still have the title and rights from his
  // promotion.
  EXPECT_EQ(ok("getChatMember", {{"chat_id", group_}, {"user_id", "502"}}, "/result/custom_title"), "\"boss\"");
  EXPECT_EQ(ok("getChatMember", {{"chat_id", group_}, {"user_id", "502"}}, "/result/can_manage_chat"), "true");
}

TEST_F(StandinState, AddMemberRefusesWhatCannotBeAMember) {
  const std::int64_t group = server_->Options().GroupChatID;
  struct Case {
    const char* name;
    std::int64_t chat, user;
    const char* first_name;
    const char* status;
  };
  // Each row has one bad value and is otherwise valid, so a refusal can be traced to that value.
  // The byte 0xff cannot occur in UTF-8, and "creator" is a status that cannot be given this way.
  const Case cases[] = {
      {"an unknown chat", 42, 501, "Ann", "member"},
      {"a user id of 0", group, 0, "Ann", "member"},
      {"the bot", group, server_->Options().BotID, "Ann", "member"},
      {"no name", group, 501, "", "member"},
      {"a name not UTF-8", group, 501, "\xff", "member"},
      {"the creator", group, 501, "Ann", "creator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(server_->AddMember(c.chat, c.user, c.first_name, c.status));
  }
  // The same group, id and name as in the rows above are accepted here, which shows that the rows
  // failed for their one bad value and that the refusals left nothing behind to block Ann.
  ASSERT_FALSE(server_->AddMember(group, 501, "Ann", "restricted"));
  EXPECT_EQ(ok("getChatMember", {{"chat_id", group_}, {"user_id", "501"}}, "/result/status"), "\"restricted\"");
}

TEST_F(StandinState, PollOptionsAreRecordsOrPlainTexts) {
  struct Case {
    const char* name;
    const char* options;
    const char* want_error;  // "" when sent
  };
  // Both forms of options are accepted. Bad ones are refused for their length or their JSON type,
  // and the type error names the first wrong element, [0].
  const Case cases[] = {
      {"records", R"([{"text":"a"},{"text":"b"}])", ""},
      {"texts", R"(["a","b"])", ""},
      {"an empty text", R"(["a",""])", "Bad Request: poll options length must be 1 to 100"},
      {"numbers", R"([1,2])",
       "Bad Request: can't parse options JSON array: [0] must be an object (InputPollOption), not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = call("sendPoll", {{"chat_id", group_}, {"question", "Tea?"}, {"options", c.options}});
    if (*c.want_error == '\0') {
      ASSERT_EQ(r.status, 200) << r.body;
      // Plain texts come back as records too, so a reader of the reply need not know which form
      // was sent.
      EXPECT_EQ(r.at("/result/poll/options/0/text"), "\"a\"");
      EXPECT_EQ(r.at("/result/poll/options/1/text"), "\"b\"");
    } else {
      // Sends the same request a second time, because refused() makes its own call. A refused poll
      // can be repeated with the same outcome.
      EXPECT_EQ(refused("sendPoll", {{"chat_id", group_}, {"question", "Tea?"}, {"options", c.options}}), c.want_error);
    }
  }
}

TEST_F(StandinState, AReactionIsKeptOnItsMessage) {
  const std::string id = sendText("react to me");
  ok("setMessageReaction",
     {{"chat_id", group_}, {"message_id", id}, {"reaction", R"([{"type":"emoji","emoji":"👍"}])"}});
  // The reaction is kept as the JSON text that was sent, so the comparison is exact.
  EXPECT_EQ(server_->Messages(server_->Options().GroupChatID)[0].ReactionsJSON, R"([{"type":"emoji","emoji":"👍"}])");
  // One reaction from the bot was accepted above, and two in one call are too many.
  EXPECT_EQ(
      refused("setMessageReaction", {{"chat_id", group_},
                                     {"message_id", id},
                                     {"reaction", R"([{"type":"emoji","emoji":"👍"},{"type":"emoji","emoji":"🔥"}])"}}),
      "Bad Request: REACTIONS_TOO_MANY");
  // Leaving out the reaction field takes the kept one away.
  ok("setMessageReaction", {{"chat_id", group_}, {"message_id", id}});
  EXPECT_EQ(server_->Messages(server_->Options().GroupChatID)[0].ReactionsJSON, "");
}

TEST_F(StandinState, ForumTopicsHoldTheirMessages) {
  const std::string topic =
      ok("createForumTopic", {{"chat_id", group_}, {"name", "News"}}, "/result/message_thread_id");
  const Reply in_topic = call("sendMessage", {{"chat_id", group_}, {"message_thread_id", topic}, {"text", "hi"}});
  // The reply must say that the message belongs to the topic, by its thread id and by the flag.
  EXPECT_EQ(in_topic.at("/result/message_thread_id"), topic);
  EXPECT_EQ(in_topic.at("/result/is_topic_message"), "true");
  ok("closeForumTopic", {{"chat_id", group_}, {"message_thread_id", topic}});
  EXPECT_EQ(refused("sendMessage", {{"chat_id", group_}, {"message_thread_id", topic}, {"text", "hi"}}),
            "Bad Request: TOPIC_CLOSED");
  // The topic is closed here, yet the error is about message_ids: the form of the list is checked
  // before the state of the topic. The next call sends the same id inside an array and does reach
  // TOPIC_CLOSED.
  EXPECT_EQ(refused("copyMessages", {{"chat_id", group_},
                                     {"message_thread_id", topic},
                                     {"from_chat_id", user_},
                                     {"message_ids", std::to_string(server_->Seeds().ReplyMessageID)}}),
            "Bad Request: can't parse message_ids JSON array: must be an array, not a number");
  EXPECT_EQ(refused("copyMessages", {{"chat_id", group_},
                                     {"message_thread_id", topic},
                                     {"from_chat_id", user_},
                                     {"message_ids", "[" + std::to_string(server_->Seeds().ReplyMessageID) + "]"}}),
            "Bad Request: TOPIC_CLOSED");
  ok("reopenForumTopic", {{"chat_id", group_}, {"message_thread_id", topic}});
  ok("editForumTopic", {{"chat_id", group_}, {"message_thread_id", topic}, {"name", "Old news"}});
  // Deleting the topic deletes the messages in it, so "hi" is gone from the group as well.
  ok("deleteForumTopic", {{"chat_id", group_}, {"message_thread_id", topic}});
  EXPECT_TRUE(server_->Messages(server_->Options().GroupChatID).empty());
  // A deleted topic is reported as not found, which differs from the answer for a closed one.
  EXPECT_EQ(refused("sendMessage", {{"chat_id", group_}, {"message_thread_id", topic}, {"text", "hi"}}),
            "Bad Request: message thread not found");
}

TEST_F(StandinState, WebhookInfoCountsWhatWaits) {
  ASSERT_GT(server_->PushText("one"), 0);
  ASSERT_GT(server_->PushText("two"), 0);
  EXPECT_EQ(ok("getWebhookInfo", {}, "/result/pending_update_count"), "2");
  // Fetching an update does not confirm it. Both updates would still count as waiting after this
  // call.
  const Reply first = call("getUpdates", {{"limit", "1"}});
  // An offset confirms the updates below it: if the first has id 10, offset 11 drops it. The
  // second is returned by this call but not confirmed, so the count goes from 2 to 1.
  call("getUpdates", {{"offset", std::to_string(std::stoll(first.at("/result/0/update_id")) + 1)}, {"limit", "1"}});
  EXPECT_EQ(ok("getWebhookInfo", {}, "/result/pending_update_count"), "1");
}

TEST_F(StandinState, EveryUploadCanBeFetched) {
  const std::string video = testing::sample("video.mp4");
  const Reply animation = call("sendAnimation", {{"chat_id", group_}}, {{"animation", "a.mp4", video, "video/mp4"}});
  ASSERT_EQ(animation.status, 200) << animation.body;
  const Reply sticker = call("uploadStickerFile", {{"user_id", user_}, {"sticker_format", "static"}},
                             {{"sticker", "s.png", image_, "image/png"}});
  ASSERT_EQ(sticker.status, 200) << sticker.body;
  // Two ways of storing a file are checked alike: one sent with a message and one uploaded without
  // a message. The pairs hold copies of the strings, so they stay valid throughout the loop.
  for (const auto& [id, bytes] : {std::pair{animation.text("/result/animation/file_id"), video},
                                  std::pair{sticker.text("/result/file_id"), image_}}) {
    const Reply file = call("getFile", {{"file_id", id}});
    ASSERT_EQ(file.status, 200) << file.body;
    const Reply got =
        testing::get(*server_, "/file/bot" + std::string(kStateToken) + "/" + file.text("/result/file_path"));
    // std::string compares by length and not up to a zero byte, so the whole binary content is
    // checked.
    EXPECT_EQ(got.body, bytes);
  }
}

}  // namespace
}  // namespace larkwire::standin
