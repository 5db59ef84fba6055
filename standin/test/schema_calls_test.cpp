// Every method of the built-in schema, called with its required parameters alone, as raw
// requests over a real socket: the call succeeds with a result of the declared type, and the
// same call without any one required parameter is refused with a text naming what is missing.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"
#include "schema.hpp"

namespace larkwire::standin {
namespace {

using detail::Schema;
using detail::SchemaField;
using detail::SchemaMethod;
using detail::TypeRef;
using testing::Field;
using testing::FilePart;
using testing::Reply;

constexpr char kSchemaCallsToken[] = "123456789:schema-calls-test-made-up-secret-0";

// A JSON value of `type` with every required field: strings "x", numbers 1, one element per
// array, a union as its first subtype.
std::string sampleJSON(const Schema& schema, const TypeRef& type, int depth = 0) {
  // Peels off one array level per call, so an Integer with two levels gives [[1]]. This must come
  // before the checks on the base name, which ignore the array count.
  if (type.arrays > 0) {
    return "[" + sampleJSON(schema, {type.arrays - 1, type.base}, depth + 1) + "]";
  }
  if (type.base == "Integer" || type.base == "Float") return "1";
  if (type.base == "Boolean") return "true";
  if (type.base == "String" || type.base == "InputFile") return "\"x\"";
  const detail::SchemaType* record = schema.type(type.base);
  // A name the schema does not know gives an empty object. The depth limit ends types whose
  // required fields lead back to themselves; array levels, union steps and nested fields each add
  // one to the depth.
  if (record == nullptr || depth > 12) return "{}";
  if (!record->subtypes.empty()) return sampleJSON(schema, record->subtypes.front(), depth + 1);
  std::string out = "{";
  for (const SchemaField& f : record->fields) {
    // Optional fields are left out, so the value is the smallest one that still has the declared
    // shape.
    if (!f.required) continue;
    // A length above 1 means that something already follows the opening brace, so a comma is due.
    // Required fields a (Integer) and b (String) give {"a":1,"b":"x"}.
    out += (out.size() > 1 ? ",\"" : "\"") + f.name + "\":";
    // A field with a constant must carry exactly that text, where "x" would be wrong. Otherwise
    // the first of the field's types is used.
    out += f.constant.empty() ? sampleJSON(schema, f.types.front(), depth + 1) : "\"" + f.constant + "\"";
  }
  return out + "}";
}

// What a call's placeholders stand for: "{chat}", "{user}", "{message}", "{photo}", ...
using Names = std::map<std::string, std::string>;

// Replaces every occurrence and searches again from the start, so a value must not contain its own
// placeholder. JSON braces are untouched unless the text matches a whole name such as "{photo}".
std::string expand(std::string s, const Names& names) {
  for (const auto& [name, value] : names) {
    for (std::size_t at; (at = s.find(name)) != std::string::npos;) s.replace(at, name.size(), value);
  }
  return s;
}

// Parameter values where "x" or 1 is no valid value, by parameter name.
const std::map<std::string, std::string>& valueOverrides() {
  // Values are the raw text of a parameter, so a plain string has no JSON quotes, while arrays and
  // objects are written as JSON. The table is built once and outlives each server, so ids that
  // differ between servers stand as placeholders and are filled in by build.
  static const std::map<std::string, std::string> values = {
      {"chat_id", "{chat}"},
      {"from_chat_id", "{chat}"},
      {"user_id", "{user}"},
      {"message_id", "{message}"},
      {"message_ids", "[{message}]"},
      {"message_thread_id", "{topic}"},
      {"action", "typing"},
      {"text", "hi"},
      {"callback_query_id", "{callback}"},
      {"inline_query_id", "{inline}"},
      {"invite_link", "{link}"},
      {"file_id", "{photo}"},
      {"photo", "{photo}"},
      {"audio", "{audio}"},
      {"document", "{document}"},
      {"video", "{video}"},
      {"video_note", "{video_note}"},
      {"voice", "{voice}"},
      {"animation", "{animation}"},
      {"live_photo", "{photo}"},
      {"sticker", "{sticker}"},
      {"old_sticker", "{sticker}"},
      {"latitude", "51.5"},
      {"longitude", "-0.12"},
      {"currency", "XTR"},
      {"format", "static"},
      {"sticker_format", "static"},
      {"emoji_list", R"(["🙂"])"},
      {"url", "https://example.com/hook"},
      {"web_app_url", "https://example.com/app"},
      {"options", R"([{"text":"a"},{"text":"b"}])"},
      {"commands", R"([{"command":"start","description":"Start"}])"},
      {"prices", R"([{"label":"x","amount":1}])"},
      {"results", R"([{"type":"article","id":"1","title":"t","input_message_content":{"message_text":"hi"}}])"},
      {"result", R"({"type":"article","id":"1","title":"t","input_message_content":{"message_text":"hi"}})"},
      {"position", "0"},
      {"subscription_period", "2592000"},
      {"reply_markup", R"({"inline_keyboard":[[{"text":"a","callback_data":"b"}]]})"},
  };
  return values;
}

// Parameter values for one method only: "method/parameter".
const std::map<std::string, std::string>& methodOverrides() {
  // Looked up before the general table, for parameters whose name means something else in one
  // method. For example, sticker is a file id in general but a JSON object in addStickerToSet.
  static const std::map<std::string, std::string> values = {
      {"sendMediaGroup/media", R"([{"type":"photo","media":"{photo}"},{"type":"photo","media":"{photo}"}])"},
      {"editMessageMedia/media", R"({"type":"photo","media":"{photo}"})"},
      {"sendPaidMedia/media", R"([{"type":"photo","media":"{photo}"}])"},
      {"answerWebAppQuery/result",
       R"({"type":"article","id":"1","title":"t","input_message_content":{"message_text":"hi"}})"},
      {"addStickerToSet/sticker", R"({"sticker":"{sticker}","format":"static","emoji_list":["🙂"]})"},
      {"replaceStickerInSet/sticker", R"({"sticker":"{sticker}","format":"static","emoji_list":["🙂"]})"},
      {"createNewStickerSet/stickers", R"([{"sticker":"{sticker}","format":"static","emoji_list":["🙂"]}])"},
      {"createNewStickerSet/name", "set_by_standin_bot"},
      {"setMyProfilePhoto/photo", R"({"type":"static","photo":"attach://pic"})"},
      {"setBusinessAccountProfilePhoto/photo", R"({"type":"static","photo":"attach://pic"})"},
  };
  return values;
}

// Parameters the schema marks optional because either of two would do (a message by chat_id
// and message_id, or an inline one; a text or a rich message), or because the call changes
// nothing without them, which a minimal call needs.
const std::set<std::string>& alternatives(const std::string& method) {
  // Declared before the map because the map copies it while being built.
  static const std::set<std::string> by_id = {"chat_id", "message_id"};
  // These names are added to the required ones in each call build makes. The test leaves out
  // required parameters only, so the absence of a name that is merely listed here is not tested.
  static const std::map<std::string, std::set<std::string>> methods = {
      {"editMessageText", {"chat_id", "message_id", "text"}},
      {"editMessageCaption", by_id},
      {"editMessageMedia", by_id},
      {"editMessageLiveLocation", by_id},
      {"stopMessageLiveLocation", by_id},
      {"editMessageReplyMarkup", {"chat_id", "message_id", "reply_markup"}},
      {"setGameScore", by_id},
      {"getGameHighScores", by_id},
      {"setChatDescription", {"description"}},
      {"editForumTopic", {"name"}},
  };
  // Static because the function returns a reference; a local empty set would be gone by the time
  // the caller looked at it.
  static const std::set<std::string> none;
  const auto it = methods.find(method);
  return it == methods.end() ? none : it->second;
}

// The test drives this fixture in a fixed order for each method: start a server, call prepare to
// create what the method acts on, then call build to assemble the parameters. prepare leaves its
// results in message_, topic_ and link_, and build reads them through names.
class StandinSchemaCalls : public ::testing::Test {
 protected:
  // Built afresh on each call, so it reflects the latest prepare. Before prepare has run, the
  // message and topic are 0 and the link is empty.
  Names names() const {
    const Seeds& s = server_->Seeds();
    // The id of the private chat also serves as the user's id, while "{chat}" below is the group.
    // Methods taking both therefore act on this user within the group.
    const std::int64_t user = server_->Options().ChatID;
    return {{"{chat}", std::to_string(server_->Options().GroupChatID)},
            {"{user}", std::to_string(user)},
            {"{animation}", s.AnimationFileID},
            {"{message}", std::to_string(message_)},
            {"{topic}", std::to_string(topic_)},
            {"{callback}", "q-1"},
            {"{inline}", "i-1"},
            {"{link}", link_},
            {"{photo}", s.PhotoFileID},
            {"{audio}", s.AudioFileID},
            {"{document}", s.DocumentFileID},
            {"{video}", s.VideoFileID},
            {"{video_note}", s.VideoNoteFileID},
            {"{voice}", s.VoiceFileID},
            {"{sticker}", s.StickerFileID}};
  }

  // What a method's minimal call needs to exist first, in the group: a message of the bot's
  // to act on, a press and an inline query to answer, a link, a topic, a join request, an
  // administrator to title, a photo to delete.
  void prepare(const SchemaMethod& method) {
    const std::string chat = std::to_string(server_->Options().GroupChatID);
    const std::string user = std::to_string(server_->Options().ChatID);
    const std::string& name = method.name;
    // Makes one preparatory call and reports a refusal under that call's own name, so it can be
    // told apart from a failure of the method being tested. The check is not fatal, and prepare
    // goes on after it.
    auto call = [&](const std::string& m, const std::vector<Field>& fields, const std::vector<FilePart>& files = {}) {
      const Reply r = testing::call(*server_, kSchemaCallsToken, m, fields, files);
      EXPECT_EQ(r.status, 200) << m << ": " << r.body;
      return r;
    };
    // Picks a message of a kind the method can act on: a captioned photo for caption and media
    // edits, a location with a live period for the live location methods, a poll for stopPoll and
    // a text for the rest.
    const Reply sent =
        name == "editMessageCaption" || name == "editMessageMedia"
            ? call("sendPhoto", {{"chat_id", chat}, {"photo", server_->Seeds().PhotoFileID}, {"caption", "c"}})
        : name.find("LiveLocation") != std::string::npos
            ? call("sendLocation", {{"chat_id", chat}, {"latitude", "1"}, {"longitude", "2"}, {"live_period", "60"}})
        : name == "stopPoll"
            ? call("sendPoll", {{"chat_id", chat}, {"question", "q"}, {"options", R"([{"text":"a"},{"text":"b"}])"}})
            : call("sendMessage", {{"chat_id", chat}, {"text", "to act on"}});
    // The message id is a JSON number, so at gives bare digits that stoll can read. The link below
    // is a string and is read with text to drop its quotes.
    message_ = std::stoll(sent.at("/result/message_id"));
    link_ = call("createChatInviteLink", {{"chat_id", chat}}).text("/result/invite_link");
    // The subscription edit needs a link made as a subscription link, so the ordinary one is
    // replaced in link_.
    if (name == "editChatSubscriptionInviteLink") {
      link_ = call("createChatSubscriptionInviteLink",
                   {{"chat_id", chat}, {"subscription_period", "2592000"}, {"subscription_price", "1"}})
                  .text("/result/invite_link");
    }
    // Made for every method, so "{topic}" names an existing topic wherever message_thread_id is
    // required.
    topic_ =
        std::stoll(call("createForumTopic", {{"chat_id", chat}, {"name", "Topic"}}).at("/result/message_thread_id"));
    // A custom title can be given to an administrator only, and granting one right makes the user
    // one.
    if (name == "setChatAdministratorCustomTitle") {
      call("promoteChatMember", {{"chat_id", chat}, {"user_id", user}, {"can_pin_messages", "true"}});
    }
    // A new topic is open, so it has to be closed before reopening it can change anything.
    if (name == "reopenForumTopic") {
      call("closeForumTopic", {{"chat_id", chat}, {"message_thread_id", std::to_string(topic_)}});
    }
    if (name == "deleteChatPhoto") {
      call("setChatPhoto", {{"chat_id", chat}}, {{"photo", "image.jpg", image_, "image/jpeg"}});
    }
    // A fragment without outer braces, spliced into the three updates below so that they come from
    // the same user that "{user}" names.
    const std::string from = R"("from":{"id":)" + user + R"(,"is_bot":false,"first_name":"Tester"})";
    // The ids q-1 and i-1 must agree with those in names, since the answering methods look up
    // these updates by id. The join request names the group and the user, matching the chat_id and
    // user_id sent by the methods that decide on it.
    for (const std::string& update :
         {R"({"callback_query":{"id":"q-1","chat_instance":"1","data":"x",)" + from + "}}",
          R"({"inline_query":{"id":"i-1","query":"","offset":"",)" + from + "}}",
          R"({"chat_join_request":{"chat":{"id":)" + chat +
              R"(,"type":"supergroup","title":"G"},"date":1,"user_chat_id":)" + user + "," + from + "}}"}) {
      EXPECT_GT(server_->PushUpdate(update), 0) << update;
    }
  }

  // The method's call with its required parameters, `left_out` excepted.
  void build(const SchemaMethod& method, std::string_view left_out, std::vector<Field>& fields,
             std::vector<FilePart>& files) const {
    // Walks the method's fields in schema order and turns each wanted one into a form field or a
    // file part. No parameter has an empty name, so an empty left_out leaves nothing out.
    const Schema& schema = Schema::get();
    const Names n = names();
    for (const SchemaField& f : method.fields) {
      const bool wanted = f.required || alternatives(method.name).contains(f.name);
      if (!wanted || f.name == left_out) continue;
      // A parameter that takes nothing but an InputFile must be uploaded. One that also takes a
      // String goes on as a text field, usually with the id of a stored file.
      const bool file_only = f.types.size() == 1 && f.types.front().base == "InputFile";
      if (file_only) {
        files.push_back({f.name, "image.jpg", image_, "image/jpeg"});
        continue;
      }
      std::string value;
      // The value for this very method comes first, then the one for the parameter's name, then a
      // sample made from the type.
      if (auto it = methodOverrides().find(method.name + "/" + f.name); it != methodOverrides().end()) {
        value = it->second;
      } else if (auto named = valueOverrides().find(f.name); named != valueOverrides().end()) {
        value = named->second;
      } else {
        const TypeRef& t = f.types.front();
        // A top-level String is sent as the bare letter x, because a parameter is plain text.
        // Inside JSON the quotes are needed, so an array of String becomes ["x"].
        value = t.arrays == 0 && t.base == "String" ? "x" : sampleJSON(schema, t);
      }
      // The value refers to a part by name, so that part has to travel in the same request.
      if (value.find("attach://pic") != std::string::npos) {
        files.push_back({"pic", "image.jpg", image_, "image/jpeg"});
      }
      // Expansion comes last, so values from either table may hold placeholders.
      fields.push_back({f.name, expand(value, n)});
    }
  }

  std::unique_ptr<Server> server_;
  std::int64_t message_ = 0;
  std::int64_t topic_ = 0;
  std::string link_;
  // Loaded once with the fixture and reused for each server the test starts.
  std::string image_ = testing::sample("image.jpg");
};

// The declared type's check of an answer's result; "" when it matches.
std::string resultShape(const SchemaMethod& method, const Reply& r) {
  // Must live as long as result, which points into the document this parser owns.
  simdjson::dom::parser parser;
  simdjson::dom::element result;
  // An error from parsing or from the pointer lookup is carried along to get, so this one check
  // covers both a body that is no JSON and one without a result.
  if (parser.parse(r.body).at_pointer("/result").get(result) != simdjson::SUCCESS) return "no result";
  return detail::checkJSON(Schema::get(), result, method.returns);
}

// First checks that the built-in schema has the same methods as the schema file, then takes each
// method through one complete call and one call per required parameter left out. sendMessage
// without chat_id, for example, sends only text=hi and must be refused with 400 and a description
// containing chat_id.
TEST_F(StandinSchemaCalls, EveryMethodTakesItsRequiredParametersAndRefusesEachOneMissing) {
  // setWebhook without a url removes the webhook, as on the service.
  const std::set<std::string> optional_in_fact = {"setWebhook/url"};
  const Schema& schema = Schema::get();
  // The built-in schema is the tree's: the same methods as the file read here on its own.
  simdjson::dom::parser parser;
  simdjson::dom::object file_methods;
  ASSERT_EQ(parser.load(LARKWIRE_SCHEMA_PATH)["methods"].get(file_methods), simdjson::SUCCESS) << LARKWIRE_SCHEMA_PATH;
  std::set<std::string> in_file, built_in;
  for (auto [name, value] : file_methods) in_file.emplace(name);
  for (const SchemaMethod& method : schema.methods()) built_in.insert(method.name);
  // Fatal, since the loop runs over the built-in list and would silently pass over a method found
  // only in the file.
  ASSERT_EQ(built_in, in_file);
  for (const SchemaMethod& method : schema.methods()) {
    SCOPED_TRACE(method.name);
    // A new server for each method keeps the effects of one, such as a deleted message, from
    // reaching the next. The new server is started before the assignment destroys the old one, so
    // the two overlap for a moment.
    server_ = testing::startServer(kSchemaCallsToken);
    prepare(method);
    std::vector<Field> fields;
    std::vector<FilePart> files;
    build(method, "", fields, files);
    const Reply r = testing::call(*server_, kSchemaCallsToken, method.name, fields, files);
    EXPECT_EQ(r.status, 200) << r.body;
    // A refused call has no result to check, and its status has already been reported.
    if (r.status == 200) {
      EXPECT_EQ(resultShape(method, r), "") << r.body;
    }
    for (const SchemaField& f : method.fields) {
      // Each remaining field is one the server must insist on. Names from alternatives are
      // optional in the schema, so they are passed over here.
      if (!f.required || optional_in_fact.contains(method.name + "/" + f.name)) continue;
      SCOPED_TRACE(f.name);
      std::vector<Field> without;
      std::vector<FilePart> without_files;
      // Built into fresh lists, as build appends to what it is given. The complete call may
      // already have changed the state, for instance by deleting the message, so the missing
      // parameter has to be reported ahead of any complaint about that state.
      build(method, f.name, without, without_files);
      const Reply missing = testing::call(*server_, kSchemaCallsToken, method.name, without, without_files);
      EXPECT_EQ(missing.status, 400) << missing.body;
      const std::string description = missing.text("/description");
      EXPECT_TRUE(description.starts_with("Bad Request: ")) << description;
      // This is a substring match, so name would also be found within a longer word. The fixed
      // description contains "text" itself, so the second condition matters only when leaving out
      // some other parameter leads to that answer.
      EXPECT_TRUE(description.find(f.name) != std::string::npos || description == "Bad Request: message text is empty")
          << description;
    }
  }
}

}  // namespace
}  // namespace larkwire::standin
