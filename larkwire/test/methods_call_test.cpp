// Every method through its own config and BotAPI::Call, served by the stand-in: the call
// succeeds and its result decodes as the method's result type. One case per method, made from
// the generator's list of configs, and a case for every method of the schema read on its own:
// each required member gets a sample value by its type (and by its key where a plain one is no
// valid value), a record one built from its required fields, a union its first record member;
// today's configs are filled by hand.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::IsError;

const FilePath kImage{LARKWIRE_SOURCE_DIR "/scenarios/tests/image.jpg"};

// What the calls act on: the service's group (a forum where the bot is an administrator), its
// user, and what prepare() made there first.
struct Scene {
  std::int64_t chat = 0;
  std::int64_t user = 0;
  std::int64_t message = 0;  // the bot's message in the group
  std::int64_t topic = 0;
  std::string link;  // an invite link of the group
  standin::Seeds seeds;
};

// Optional parameters a call needs all the same: a message named by chat and message id rather
// than an inline one, or the one change a call would make.
bool alternative(std::string_view method, std::string_view key) {
  static const std::set<std::string_view> by_id = {"chat_id", "message_id"};
  static const std::map<std::string_view, std::set<std::string_view>> methods = {
      {"editMessageMedia", by_id},  {"editMessageLiveLocation", by_id}, {"stopMessageLiveLocation", by_id},
      {"setGameScore", by_id},      {"getGameHighScores", by_id},       {"setChatDescription", {"description"}},
      {"editForumTopic", {"name"}},
  };
  const auto it = methods.find(method);
  return it != methods.end() && it->second.contains(key);
}

// A sample of every record, made of its required fields, and of every union, its first record
// member; F is the Sampler, which gives each field its value.
template <class T>
struct Sample;
#define LARKWIRE_SCHEMA_RECORD(name, S, use) \
  template <>                                \
  struct Sample<S> {                         \
    template <class F>                       \
    static void fill([[maybe_unused]] F& f, [[maybe_unused]] S& v) {
#define LARKWIRE_SCHEMA_FIELD(S, M, key, kind, need, macro) \
  if (std::string_view(need) == "required") f.fill(v.M, key, kind);
#define LARKWIRE_SCHEMA_ALIAS(...)
#define LARKWIRE_SCHEMA_UNION(name, U, use, how) \
  template <>                                    \
  struct Sample<U> {                             \
    template <class F>                           \
    static void fill([[maybe_unused]] F& f, [[maybe_unused]] U& v) {
#define LARKWIRE_SCHEMA_MEMBER(U, A, value)       \
  if (std::holds_alternative<UnknownMember>(v)) { \
    A a{};                                        \
    f.fill(a, "", #A);                            \
    v = std::move(a);                             \
  }
#define LARKWIRE_SCHEMA_MEMBER_TEXT(U)
#define LARKWIRE_SCHEMA_MEMBER_LIST(U)
#define LARKWIRE_SCHEMA_SHARED(U, A, M)
#define LARKWIRE_SCHEMA_END(S) \
  }                            \
  }                            \
  ;
#include "generated/schema_expect.inc"
#undef LARKWIRE_SCHEMA_RECORD
#undef LARKWIRE_SCHEMA_FIELD
#undef LARKWIRE_SCHEMA_ALIAS
#undef LARKWIRE_SCHEMA_UNION
#undef LARKWIRE_SCHEMA_MEMBER
#undef LARKWIRE_SCHEMA_MEMBER_TEXT
#undef LARKWIRE_SCHEMA_MEMBER_LIST
#undef LARKWIRE_SCHEMA_SHARED
#undef LARKWIRE_SCHEMA_END

// Sample values for the members of one method's config.
class Sampler {
 public:
  Sampler(const Scene& scene, std::string_view method) : s_(scene), method_(method) {}

  bool wanted(std::string_view key, std::string_view need) const {
    return need == "required" || alternative(method_, key);
  }

  void fill(std::int64_t& v, std::string_view key, std::string_view) {
    const std::map<std::string_view, std::int64_t> ints = {
        {"chat_id", s_.chat},
        {"from_chat_id", s_.chat},
        {"user_id", s_.user},
        {"message_id", s_.message},
        {"message_ids", s_.message},
        {"message_thread_id", s_.topic},
        {"position", 0},
        {"subscription_period", 2592000},
        {"active_period", 86400},
    };
    const auto it = ints.find(key);
    v = it == ints.end() ? 1 : it->second;
  }
  void fill(double& v, std::string_view key, std::string_view) {
    v = key == "latitude" ? 51.5 : key == "longitude" ? -0.12 : 1;
  }
  void fill(bool& v, std::string_view, std::string_view) { v = true; }
  void fill(std::string& v, std::string_view key, std::string_view) {
    if (!v.empty()) return;  // a record's member that holds its constant keeps it
    const std::map<std::string_view, std::string> strings = {
        {"callback_query_id", "q-1"},
        {"inline_query_id", "i-1"},
        {"invite_link", s_.link},
        {"sticker", s_.seeds.StickerFileID},
        {"old_sticker", s_.seeds.StickerFileID},
        {"currency", "XTR"},
        {"format", "static"},
        {"sticker_format", "static"},
        {"emoji_list", "\xF0\x9F\x99\x82"},
        {"web_app_url", "https://example.com/app"},
        {"createNewStickerSet/name", "set_by_standin_bot"},  // a set's name ends in the bot's name
    };
    auto it = strings.find(std::string(method_) + "/" + std::string(key));
    if (it == strings.end()) it = strings.find(key);
    v = it == strings.end() ? "x" : it->second;
  }
  void fill(ChatRef& v, std::string_view, std::string_view) { v = s_.chat; }
  // A parameter that takes only an upload gets the sample image; others a file the service stores.
  void fill(FileValue& v, std::string_view key, std::string_view types) {
    if (types == "InputFile") {
      v = kImage;
      return;
    }
    const std::map<std::string_view, std::string> stored = {
        {"photo", s_.seeds.PhotoFileID}, {"live_photo", s_.seeds.PhotoFileID}, {"animation", s_.seeds.AnimationFileID}};
    const auto it = stored.find(key);
    if (it == stored.end()) {
      ADD_FAILURE() << method_ << ": no stored file for " << key;
      return;
    }
    v = StoredFile{it->second};
  }
  template <class T>
  void fill(std::optional<T>& v, std::string_view key, std::string_view types) {
    fill(v.emplace(), key, types);
  }
  // One element; an album takes two.
  template <class T>
  void fill(std::vector<T>& v, std::string_view key, std::string_view types) {
    v.resize(std::is_same_v<T, InputMedia> ? 2 : 1);
    for (T& element : v) fill(element, key, types);
  }

  void fill(InlineQueryResult& v, std::string_view, std::string_view) {
    v = NewInlineQueryResultArticle("1", "t", "hi");
  }
  void fill(InputMedia& v, std::string_view, std::string_view) { v = InputMediaPhoto{.Media = s_.seeds.PhotoFileID}; }
  void fill(InputPaidMedia& v, std::string_view, std::string_view) {
    v = InputPaidMediaPhoto{.Media = s_.seeds.PhotoFileID};
  }
  void fill(InputProfilePhoto& v, std::string_view, std::string_view) { v = InputProfilePhotoStatic{.Photo = pic()}; }
  void fill(InputStoryContent& v, std::string_view, std::string_view) { v = InputStoryContentPhoto{.Photo = pic()}; }
  // A poll takes two options at least.
  void fill(std::vector<InputPollOption>& v, std::string_view, std::string_view) { v = {{.Text = "a"}, {.Text = "b"}}; }
  template <class T>
  void fill(std::shared_ptr<const T>& v, std::string_view key, std::string_view types) {
    auto made = std::make_shared<T>();
    fill(*made, key, types);
    v = std::move(made);
  }
  // A record or union from its fields; a member of another kind has no sample here.
  template <class T>
  void fill(T& v, std::string_view key, std::string_view types) {
    if constexpr (requires { Sample<T>::fill(*this, v); }) {
      Sample<T>::fill(*this, v);
    } else {
      ADD_FAILURE() << method_ << ": no sample value of " << key << " (" << types << ")";
    }
  }

  // Calls the method with the config, the upload its records name by "attach://pic" included.
  template <class C>
  Error call(const BotAPI& bot, C& config) const {
    if constexpr (requires { config.Attachments; }) {
      if (pic_) config.Attachments.push_back({"pic", kImage});
    } else {
      EXPECT_FALSE(pic_) << "a record names an upload, but the config carries none";
    }
    return bot.Call(config).error;
  }

 private:
  std::string pic() {
    pic_ = true;
    return Attach("pic");
  }

  const Scene& s_;
  std::string_view method_;
  bool pic_ = false;
};

// Today's configs, filled by hand.
void today(UpdateConfig& c, const Scene&) { c = NewUpdate(0); }
void today(WebhookConfig& c, const Scene&) { c = NewWebhook("https://example.com/hook"); }
void today(MessageConfig& c, const Scene& s) { c = NewMessage(s.chat, "hi"); }
void today(ForwardConfig& c, const Scene& s) { c = NewForward(s.chat, s.chat, s.message); }
void today(PhotoConfig& c, const Scene& s) { c = NewPhotoShare(s.chat, s.seeds.PhotoFileID); }
void today(AudioConfig& c, const Scene& s) { c = NewAudioShare(s.chat, s.seeds.AudioFileID); }
void today(DocumentConfig& c, const Scene& s) { c = NewDocumentShare(s.chat, s.seeds.DocumentFileID); }
void today(VideoConfig& c, const Scene& s) { c = NewVideoShare(s.chat, s.seeds.VideoFileID); }
void today(VoiceConfig& c, const Scene& s) { c = NewVoiceShare(s.chat, s.seeds.VoiceFileID); }
void today(VideoNoteConfig& c, const Scene& s) { c = NewVideoNoteShare(s.chat, 240, s.seeds.VideoNoteFileID); }
void today(StickerConfig& c, const Scene& s) { c = NewStickerShare(s.chat, s.seeds.StickerFileID); }
void today(LocationConfig& c, const Scene& s) { c = NewLocation(s.chat, 51.5, -0.12); }
void today(VenueConfig& c, const Scene& s) { c = NewVenue(s.chat, "Venue", "Street 1", 51.5, -0.12); }
void today(ContactConfig& c, const Scene& s) { c = NewContact(s.chat, "+441234567890", "Ann"); }
void today(ChatActionConfig& c, const Scene& s) { c = NewChatAction(s.chat, "typing"); }
void today(UserProfilePhotosConfig& c, const Scene& s) { c = NewUserProfilePhotos(s.user); }
void today(FileConfig& c, const Scene& s) { c = {.FileID = s.seeds.PhotoFileID}; }
void today(EditMessageTextConfig& c, const Scene& s) { c = NewEditMessageText(s.chat, s.message, "new"); }
void today(EditMessageCaptionConfig& c, const Scene& s) { c = NewEditMessageCaption(s.chat, s.message, "new"); }
void today(EditMessageReplyMarkupConfig& c, const Scene& s) {
  c = NewEditMessageReplyMarkup(s.chat, s.message,
                                NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("a", "b"))));
}
void today(DeleteMessageConfig& c, const Scene& s) {
  c.ChatID = s.chat;
  c.MessageID = s.message;
}

struct MethodCase {
  std::string_view method;
  std::function<Error(const BotAPI&, const Scene&)> call;
};

std::vector<MethodCase> cases() {
  return {
#define LARKWIRE_SCHEMA_TODAY(name, C, returns)  \
  {name, [](const BotAPI& bot, const Scene& s) { \
     C c;                                        \
     today(c, s);                                \
     return bot.Call(c).error;                   \
   }},
#define LARKWIRE_SCHEMA_NAMED(C, Name)
#define LARKWIRE_SCHEMA_OWN(C, key)
#define LARKWIRE_SCHEMA_OPTION(Options, M, key, types)
#define LARKWIRE_SCHEMA_METHOD(name, C, returns) {name, [](const BotAPI& bot, const Scene& s) { \
     Sampler sampler(s, name);                    \
     C c{};
#define LARKWIRE_SCHEMA_PARAM(C, M, key, types, need) \
  if (sampler.wanted(key, need)) sampler.fill(c.M, key, types);
#define LARKWIRE_SCHEMA_END_METHOD(C) \
  return sampler.call(bot, c);        \
  }                                   \
  }                                   \
  ,
#include "generated/methods_expect.inc"
#undef LARKWIRE_SCHEMA_TODAY
#undef LARKWIRE_SCHEMA_NAMED
#undef LARKWIRE_SCHEMA_OWN
#undef LARKWIRE_SCHEMA_OPTION
#undef LARKWIRE_SCHEMA_METHOD
#undef LARKWIRE_SCHEMA_PARAM
#undef LARKWIRE_SCHEMA_END_METHOD
  };
}

// The result of a preparing call, which must succeed.
template <class C>
ResultOf<C> made(const BotAPI& bot, const C& config) {
  auto [value, err] = bot.Call(config);
  EXPECT_THAT(err, IsError({})) << "while preparing";
  return value;
}

// What a method's call needs to exist first, in the group: a message of the bot's to act on,
// a link, a topic, a press and an inline query to answer, a join request, an administrator to
// title, a closed topic to reopen, a photo to delete.
Scene prepare(const BotAPI& bot, standin::Server& server, std::string_view method) {
  Scene s{.chat = server.Options().GroupChatID, .user = server.Options().ChatID, .seeds = server.Seeds()};
  if (method == "editMessageCaption" || method == "editMessageMedia") {
    auto photo = NewPhotoShare(s.chat, s.seeds.PhotoFileID);
    photo.Caption = "c";
    s.message = made(bot, photo).MessageID;
  } else if (method.find("LiveLocation") != std::string_view::npos) {
    auto location = NewLocation(s.chat, 1, 2);
    location.LivePeriod = 60;
    s.message = made(bot, location).MessageID;
  } else if (method == "stopPoll") {
    s.message = made(bot, SendPollConfig{.ChatID = s.chat, .Question = "q", .Options = {{.Text = "a"}, {.Text = "b"}}})
                    .MessageID;
  } else {
    s.message = made(bot, NewMessage(s.chat, "to act on")).MessageID;
  }
  s.link = made(bot, CreateChatInviteLinkConfig{.ChatID = s.chat}).InviteLink;
  if (method == "editChatSubscriptionInviteLink") {
    s.link = made(bot,
                  CreateChatSubscriptionInviteLinkConfig{
                      .ChatID = s.chat, .SubscriptionPeriod = 2592000, .SubscriptionPrice = 1})
                 .InviteLink;
  }
  s.topic = made(bot, CreateForumTopicConfig{.ChatID = s.chat, .Name = "Topic"}).MessageThreadID;
  if (method == "setChatAdministratorCustomTitle") {
    made(bot, PromoteChatMemberConfig{.ChatID = s.chat, .UserID = s.user, .CanPinMessages = true});
  }
  if (method == "reopenForumTopic") {
    made(bot, CloseForumTopicConfig{.ChatID = s.chat, .MessageThreadID = s.topic});
  }
  if (method == "deleteChatPhoto") {
    made(bot, SetChatPhotoConfig{.ChatID = s.chat, .Photo = kImage});
  }
  const std::string user = std::to_string(s.user);
  const std::string from = R"("from":{"id":)" + user + R"(,"is_bot":false,"first_name":"Tester"})";
  for (const std::string& update :
       {R"({"callback_query":{"id":"q-1","chat_instance":"1","data":"x",)" + from + "}}",
        R"({"inline_query":{"id":"i-1","query":"","offset":"",)" + from + "}}",
        R"({"chat_join_request":{"chat":{"id":)" + std::to_string(s.chat) +
            R"(,"type":"supergroup","title":"G"},"date":1,"user_chat_id":)" + user + "," + from + "}}"}) {
    EXPECT_GT(server.PushUpdate(update), 0) << update;
  }
  return s;
}

TEST(MethodsCall, EveryMethodSucceedsThroughItsConfigWithAResultOfItsType) {
  const std::vector<MethodCase> all = cases();
  // A case for every method of the schema, read on its own, and none for another.
  simdjson::dom::parser parser;
  simdjson::dom::object schema_methods;
  ASSERT_EQ(parser.load(LARKWIRE_SCHEMA_PATH)["methods"].get(schema_methods), simdjson::SUCCESS);
  std::set<std::string_view> in_schema, with_case;
  for (auto [name, value] : schema_methods) in_schema.insert(name);
  for (const MethodCase& c : all) with_case.insert(c.method);
  ASSERT_EQ(with_case, in_schema);
  ASSERT_EQ(all.size(), in_schema.size()) << "a method with two cases";
  const std::string token = testing::randomToken();
  for (const MethodCase& c : all) {
    SCOPED_TRACE(std::string(c.method));
    // A service of its own for each method: one call may log out, leave the group or ban the user.
    auto [server, start_err] = standin::Server::Start({.Token = token});
    ASSERT_FALSE(start_err) << start_err;
    auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server->BaseURL(), .CAFile = server->CAFile()});
    auto [bot, bot_err] = NewBotAPIWithClient(token, client);
    ASSERT_FALSE(bot_err) << bot_err;
    const Scene scene = prepare(*bot, *server, c.method);
    EXPECT_THAT(c.call(*bot, scene), IsError({}));
  }
}

}  // namespace
}  // namespace larkwire
