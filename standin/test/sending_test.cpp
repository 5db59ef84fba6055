// The sending methods over real loopback HTTP: good requests and the message they answer,
// bad ones and their exact refusal, uploads and later shares of what was uploaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "larkwire/standin/server.hpp"

namespace larkwire::standin {
namespace {

using testing::Field;
using testing::FilePart;
using testing::formEncode;
using ::testing::HasSubstr;
using testing::kAbsent;
using ::testing::MatchesRegex;
using testing::multipartBody;
using testing::Reply;
using testing::sample;

// Drives one in-process server through real HTTP requests and checks status, JSON and refusal
// texts with GoogleTest. The fixture starts the server once for the whole suite, so stored
// messages, files and id counters carry over from test to test; checks therefore compare ids with
// each other and not with fixed numbers. Most tests are tables of cases that pass through send,
// which fills in the seed placeholders, picks an encoding and hands the body to post; the
// malformed multipart test calls post directly to control the raw bytes. Replies come back as a
// status and a body and are read by JSON pointer.
constexpr char kSendingToken[] = "123456789:sending-test-made-up-secret-0123456";
// The angle brackets make this invalid as JSON text, so it can't be confused with a value that a
// case really wants.
constexpr char kPresent[] = "<present>";  // as a wanted value: any value will do

// Holds the shared server and the request helpers. They are all static, so they can be used while
// a case table is being built and from several threads at once.
class StandinSending : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. TLS is off because post speaks plain HTTP to the
  // loopback address.
  static void SetUpTestSuite() {
    auto [server, err] = Server::Start({.Token = kSendingToken, .TLS = false});
    // A fatal assertion returns from this function at once, so on an error server_ stays null and
    // TearDownTestSuite deletes a null pointer, which does nothing.
    ASSERT_FALSE(err) << err;
    // Ownership moves from the smart pointer to the raw static one here; from then on the delete
    // in TearDownTestSuite is what ends the server.
    server_ = server.release();
  }
  static void TearDownTestSuite() { delete server_; }

  static Server& server() { return *server_; }

  // Replaces "{chat}", "{reply}" and "{photo}" (and the other kinds' names) with the seeds.
  static std::string expand(std::string s) {
    // The seeds exist only once the server runs, so expand must not be called before
    // SetUpTestSuite, for instance from a static initializer.
    const Seeds& seeds = server_->Seeds();
    // The closing brace is part of each name, which keeps "{video}" from matching inside
    // "{video_note}". A new placeholder needs only a new row here.
    const std::map<std::string, std::string> names = {
        {"{chat}", std::to_string(server_->Options().ChatID)},
        {"{reply}", std::to_string(seeds.ReplyMessageID)},
        {"{photo}", seeds.PhotoFileID},
        {"{document}", seeds.DocumentFileID},
        {"{audio}", seeds.AudioFileID},
        {"{voice}", seeds.VoiceFileID},
        {"{video}", seeds.VideoFileID},
        {"{video_note}", seeds.VideoNoteFileID},
        {"{sticker}", seeds.StickerFileID},
    };
    // Replaces each occurrence of each name. The inner loop searches from the start again after a
    // replacement, so a value must not contain its own placeholder or the loop would not end.
    // Other braces are left alone: "{}" and JSON markup such as {"remove_keyboard":true} come out
    // unchanged.
    for (const auto& [name, value] : names) {
      for (std::size_t at; (at = s.find(name)) != std::string::npos;) s.replace(at, name.size(), value);
    }
    return s;
  }
  // Takes the fields by value and returns the changed copy, so the case tables keep their
  // placeholders. Only values are expanded, not field names.
  static std::vector<Field> expand(std::vector<Field> fields) {
    for (Field& f : fields) f.value = expand(f.value);
    return fields;
  }

  // Sends the body exactly as given, under the content type given, without expanding placeholders.
  // Callers that bypass send must expand their own values.
  static Reply post(const std::string& method, const std::string& body, const std::string& type) {
    // A new client for each call means that no connection is shared, which lets the concurrent
    // test call this from many threads.
    httplib::Client client("127.0.0.1", server_->Port());
    auto res = client.Post(("/bot" + std::string(kSendingToken) + "/" + method).c_str(), body, type.c_str());
    // No response at all, as when the connection fails, gives a default Reply instead of a failed
    // assertion here; the caller notices through its status check.
    if (!res) return {};
    return {res->status, res->body};
  }
  // Expands the fields and chooses the encoding: a URL-encoded form when there are no files,
  // multipart otherwise. File contents and file names are passed on without expansion.
  static Reply send(const std::string& method, const std::vector<Field>& fields,
                    const std::vector<FilePart>& files = {}) {
    if (files.empty()) return post(method, formEncode(expand(fields)), "application/x-www-form-urlencoded");
    // The boundary must not occur inside an uploaded file, or the body would be split in the wrong
    // place. It has only hex digits, so it needs no quotes in the Content-Type header.
    constexpr char kBoundary[] = "3f1c0ffee0ddba11deadbeef0123456789abcdef0123456789abcdef0123";
    return post(method, multipartBody(kBoundary, expand(fields), files),
                std::string("multipart/form-data; boundary=") + kBoundary);
  }

 private:
  // Shared by all tests of the suite. The inline keyword lets the static member be defined inside
  // the class; it is set in SetUpTestSuite and only read by the helpers.
  static inline Server* server_ = nullptr;
};

// One expectation about a reply. The pointer is a JSON pointer, where a number selects an array
// element: "/result/photo/1" wanted as kAbsent says that the photo array has no second entry.
struct Want {
  const char* pointer;
  // Strings keep their quotes here, so a wanted text Test is written "\"Test\"" or as a raw
  // string. Nothing expands placeholders in this field, so cases that need a seed id call expand
  // themselves.
  std::string json;  // the JSON text there, kAbsent or kPresent
};

// A request that must succeed. The name appears only in failure traces; files left empty makes
// send use the URL-encoded form.
struct SendingGoodCase {
  const char* name;
  const char* method;
  std::vector<Field> fields;
  std::vector<FilePart> files;
  // Checked in addition to the fields common to all messages from the bot, so a case lists only
  // what is special to it.
  std::vector<Want> want;
};

// Sends each case in turn and checks three things: the call succeeds, the message id grows, and
// both the common and the case's own expectations hold.
TEST_F(StandinSending, AnswersEachMethodWithTheMessageItSent) {
  const std::string image = sample("image.jpg");
  const std::string audio = sample("audio.mp3");
  const std::string no_keyboard = R"({"remove_keyboard":true,"selective":false})";
  // The spaces after the colons are deliberate test input: the echoed keyboard is wanted without
  // them, so the reply must hold re-serialized JSON and not a copy of the field.
  const std::string keyboard = R"({"inline_keyboard": [[{"text": "Test", "callback_data": "testdata"}]]})";
  // Also wanted as the sender's id in the reply and forward cases, because in a private chat the
  // chat and the user share one id.
  const std::string chat = std::to_string(server().Options().ChatID);
  const std::string reply = std::to_string(server().Seeds().ReplyMessageID);
  // Common to every case, forwards included: a forwarded message is from the bot, while its first
  // sender appears under forward_from. The bot's id is the number before the colon in
  // kSendingToken, so the two must change together. The date depends on the clock, hence kPresent.
  const std::vector<Want> from_bot = {{"/result/from/id", "123456789"},
                                      {"/result/from/is_bot", "true"},
                                      {"/result/from/username", R"("standin_bot")"},
                                      {"/result/chat/id", chat},
                                      {"/result/chat/type", R"("private")"},
                                      {"/result/chat/first_name", R"("Tester")"},
                                      {"/result/date", kPresent}};
  // Some inputs differ from the output on purpose. "-73.980000" must come back as the number
  // -73.98, and an empty last_name must vanish from the contact. "/start now" gives an entity of
  // length 6, the command without the text after it. The uploaded audio declares a file_size of
  // 688, but the wanted size is that of the bytes sent. The uploaded video gives no duration and
  // must show 3, whereas the stored one repeats the 10 in its request.
  const SendingGoodCase cases[] = {
      {"text in markdown",
       "sendMessage",
       {{"chat_id", "{chat}"},
        {"text", "A test message from the test library in larkwire-kit"},
        {"parse_mode", "markdown"},
        {"disable_notification", "false"},
        {"disable_web_page_preview", "false"}},
       {},
       {{"/result/text", R"("A test message from the test library in larkwire-kit")"}, {"/result/entities", kAbsent}}},
      {"a command gets its entity",
       "sendMessage",
       {{"chat_id", "{chat}"}, {"text", "/start now"}},
       {},
       {{"/result/entities", R"([{"offset":0,"length":6,"type":"bot_command"}])"}}},
      {"a reply nests the replied message",
       "sendMessage",
       {{"chat_id", "{chat}"}, {"text", "hi"}, {"reply_to_message_id", "{reply}"}},
       {},
       {{"/result/reply_to_message/message_id", reply},
        {"/result/reply_to_message/text", R"("Hello, bot!")"},
        {"/result/reply_to_message/from/is_bot", "false"},
        {"/result/reply_to_message/from/id", chat}}},
      {"an inline keyboard is echoed",
       "sendMessage",
       {{"chat_id", "{chat}"}, {"text", "k"}, {"reply_markup", keyboard}},
       {},
       {{"/result/reply_markup", R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})"}}},
      {"a keyboard removal is not",
       "sendMessage",
       {{"chat_id", "{chat}"}, {"text", "k"}, {"reply_markup", no_keyboard}},
       {},
       {{"/result/reply_markup", kAbsent}}},
      {"a forward names the first sender",
       "forwardMessage",
       {{"chat_id", "{chat}"},
        {"from_chat_id", "{chat}"},
        {"message_id", "{reply}"},
        {"disable_notification", "false"}},
       {},
       {{"/result/forward_from/id", chat},
        {"/result/forward_from/is_bot", "false"},
        {"/result/forward_date", kPresent},
        {"/result/text", R"("Hello, bot!")"},
        {"/result/from/is_bot", "true"}}},
      {"a location",
       "sendLocation",
       {{"chat_id", "{chat}"}, {"latitude", "40.000000"}, {"longitude", "-73.980000"}},
       {},
       {{"/result/location", R"({"latitude":40,"longitude":-73.98})"}}},
      {"a venue",
       "sendVenue",
       {{"chat_id", "{chat}"},
        {"latitude", "40.000000"},
        {"longitude", "40.000000"},
        {"title", "A Test Location"},
        {"address", "123 Test Street"}},
       {},
       {{"/result/venue",
         R"({"location":{"latitude":40,"longitude":40},"title":"A Test Location","address":"123 Test Street"})"},
        {"/result/location/latitude", "40"}}},
      {"a contact without last name",
       "sendContact",
       {{"chat_id", "{chat}"}, {"phone_number", "5551234567"}, {"first_name", "Test"}, {"last_name", ""}},
       {},
       {{"/result/contact", R"({"phone_number":"5551234567","first_name":"Test"})"}}},
      {"a stored photo with a caption",
       "sendPhoto",
       {{"chat_id", "{chat}"}, {"photo", "{photo}"}, {"caption", "Test"}},
       {},
       {{"/result/photo/0/file_id", expand(R"("{photo}")")},
        {"/result/photo/0/width", "8"},
        {"/result/photo/0/height", "8"},
        {"/result/photo/1", kAbsent},
        {"/result/caption", R"("Test")"}}},
      {"a stored audio, its details as given",
       "sendAudio",
       {{"chat_id", "{chat}"}, {"audio", "{audio}"}, {"duration", "10"}, {"performer", "TEST"}, {"title", "TEST"}},
       {},
       {{"/result/audio/file_id", expand(R"("{audio}")")},
        {"/result/audio/duration", "10"},
        {"/result/audio/performer", R"("TEST")"},
        {"/result/audio/title", R"("TEST")"},
        {"/result/audio/mime_type", R"("audio/mpeg")"}}},
      {"a stored document",
       "sendDocument",
       {{"chat_id", "{chat}"}, {"document", "{document}"}},
       {},
       {{"/result/document/file_name", R"("seed.txt")"},
        {"/result/document/mime_type", R"("text/plain")"},
        {"/result/document/file_size", "47"}}},
      {"a stored voice",
       "sendVoice",
       {{"chat_id", "{chat}"}, {"voice", "{voice}"}, {"duration", "10"}},
       {},
       {{"/result/voice/file_id", expand(R"("{voice}")")}, {"/result/voice/duration", "10"}}},
      {"a stored video",
       "sendVideo",
       {{"chat_id", "{chat}"}, {"video", "{video}"}, {"duration", "10"}, {"caption", "TEST"}},
       {},
       {{"/result/video/width", "320"},
        {"/result/video/height", "240"},
        {"/result/video/duration", "10"},
        {"/result/caption", R"("TEST")"}}},
      {"a stored video note",
       "sendVideoNote",
       {{"chat_id", "{chat}"}, {"video_note", "{video_note}"}, {"length", "240"}, {"duration", "10"}},
       {},
       {{"/result/video_note/file_id", expand(R"("{video_note}")")},
        {"/result/video_note/length", "240"},
        {"/result/video_note/duration", "10"}}},
      {"a stored sticker with a keyboard removal",
       "sendSticker",
       {{"chat_id", "{chat}"},
        {"sticker", "{sticker}"},
        {"reply_markup", no_keyboard},
        {"disable_notification", "true"}},
       {},
       {{"/result/sticker/file_id", expand(R"("{sticker}")")}, {"/result/sticker/width", "8"}}},
      {"a photo by URL is not fetched",
       "sendPhoto",
       {{"chat_id", "{chat}"}, {"photo", "https://example.com/a.jpg"}},
       {},
       {{"/result/photo/0/file_id", kPresent}, {"/result/photo/0/file_size", kAbsent}}},
      {"an uploaded photo",
       "sendPhoto",
       {{"chat_id", "{chat}"}, {"caption", "Test"}, {"disable_notification", "false"}},
       {{"photo", "tests/image.jpg", image}},
       {{"/result/photo/0/width", "320"},
        {"/result/photo/0/height", "240"},
        {"/result/photo/0/file_size", std::to_string(image.size())},
        {"/result/caption", R"("Test")"}}},
      {"an uploaded photo in reply",
       "sendPhoto",
       {{"chat_id", "{chat}"}, {"reply_to_message_id", "{reply}"}},
       {{"photo", "image.jpg", image}},
       {{"/result/reply_to_message/message_id", reply}, {"/result/caption", kAbsent}}},
      {"an uploaded document keeps the base name",
       "sendDocument",
       {{"chat_id", "{chat}"}},
       {{"document", "tests/image.jpg", image}},
       {{"/result/document/file_name", R"("image.jpg")"}, {"/result/document/mime_type", R"("image/jpeg")"}}},
      {"an uploaded audio with declared details",
       "sendAudio",
       {{"chat_id", "{chat}"},
        {"mime_type", "audio/mpeg"},
        {"file_size", "688"},
        {"duration", "10"},
        {"title", "TEST"},
        {"performer", "TEST"}},
       {{"audio", "tests/audio.mp3", audio}},
       {{"/result/audio/mime_type", R"("audio/mpeg")"},
        {"/result/audio/file_size", std::to_string(audio.size())},
        {"/result/audio/duration", "10"},
        {"/result/audio/title", R"("TEST")"}}},
      {"an uploaded voice",
       "sendVoice",
       {{"chat_id", "{chat}"}, {"duration", "10"}},
       {{"voice", "tests/voice.ogg", sample("voice.ogg")}},
       {{"/result/voice/mime_type", R"("audio/ogg")"}, {"/result/voice/duration", "10"}}},
      {"an uploaded video shows its own size and duration",
       "sendVideo",
       {{"chat_id", "{chat}"}, {"caption", "TEST"}},
       {{"video", "tests/video.mp4", sample("video.mp4")}},
       {{"/result/video/width", "320"},
        {"/result/video/height", "240"},
        {"/result/video/duration", "3"},
        {"/result/video/mime_type", R"("video/mp4")"}}},
      {"an uploaded square video note",
       "sendVideoNote",
       {{"chat_id", "{chat}"}, {"length", "240"}, {"duration", "10"}},
       {{"video_note", "tests/videonote.mp4", sample("videonote.mp4")}},
       {{"/result/video_note/length", "240"}, {"/result/video_note/duration", "10"}}},
      {"an uploaded sticker",
       "sendSticker",
       {{"chat_id", "{chat}"}, {"reply_markup", no_keyboard}},
       {{"sticker", "tests/image.jpg", image}},
       {{"/result/sticker/width", "320"}, {"/result/sticker/height", "240"}}},
  };
  // Starting from 0 also demands that the first id is positive.
  std::int64_t last_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = send(c.method, c.fields, c.files);
    // Fatal, because a refused request has no message id and std::stoll below would throw on the
    // text returned for it.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.at("/ok"), "true");
    const std::int64_t id = std::stoll(r.at("/result/message_id"));
    // Strictly greater, so a repeated id fails as well. Gaps are accepted here; the refusal test
    // is the one that checks for an exact step of one.
    EXPECT_GT(id, last_id);
    last_id = id;
    // The braces build a list of two vectors, so the common expectations are checked first and the
    // case's own after them.
    for (const auto& want : {from_bot, c.want}) {
      for (const Want& w : want) {
        SCOPED_TRACE(w.pointer);
        // The json member is a std::string, so this compares the characters and not the addresses
        // of two literals.
        if (w.json == kPresent) {
          EXPECT_NE(r.at(w.pointer), kAbsent);
        } else {
          EXPECT_EQ(r.at(w.pointer), w.json);
        }
      }
    }
  }
}

TEST_F(StandinSending, AChatActionAnswersTrue) {
  const Reply r =
      send("sendChatAction", {{"chat_id", "{chat}"}, {"action", "typing"}, {"disable_notification", "false"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true,"result":true})");
}

TEST_F(StandinSending, APressAnswerAnswersTrue) {
  // The query has to be known to the server before it can be answered: the refusal table shows an
  // id that was never delivered being turned down. The id "77" here must match callback_query_id
  // below. The two raw strings join into one JSON text.
  ASSERT_GT(server().PushUpdate(R"({"callback_query":{"id":"77","chat_instance":"1","from":{"id":1,"is_bot":false,)"
                                R"("first_name":"T"}}})"),
            0);
  const Reply r = send("answerCallbackQuery",
                       {{"callback_query_id", "77"}, {"text", "Noted"}, {"show_alert", "true"}, {"cache_time", "5"}});
  EXPECT_EQ(r.status, 200);
  // Compares the whole body, so an extra field or different spacing would also fail.
  EXPECT_EQ(r.body, R"({"ok":true,"result":true})");
}

// A request that must be refused with status 400. The wanted description is compared in full and
// as plain text, without JSON quotes.
struct SendingBadCase {
  const char* name;
  const char* method;
  std::vector<Field> fields;
  std::vector<FilePart> files;
  const char* want;  // the description
};

// Puts an accepted message before and after all the refused requests, so that the ids show whether
// any refusal used one up.
TEST_F(StandinSending, RefusesBadRequestsAsTheServiceDoesAndStoresNothing) {
  const std::string image = sample("image.jpg");
  const std::vector<Field> to_chat = {{"chat_id", "{chat}"}};
  // Builds the fields of a request to the right chat and adds the given ones. Cases about a wrong
  // or missing chat write out their fields without it, so that chat_id is not sent twice.
  auto with = [&](std::vector<Field> more) {
    std::vector<Field> all = to_chat;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  constexpr const char* kMarkup = "Bad Request: can't parse reply keyboard markup JSON object";
  constexpr const char* kWrongFile = "Bad Request: wrong file identifier/HTTP URL specified";
  // Many rows sit just past a limit or between two similar errors. 90.000001 is barely beyond 90,
  // and 4097 characters are one more than the service's 4096. "NaN" and "+Inf" are forms that
  // common number parsers accept, yet they must count as not a number. Message id "0" is wanted as
  // not found, while a missing message_id is wanted as empty. The text "**" is not empty when sent
  // but is once its markup is removed.
  const SendingBadCase cases[] = {
      {"another chat", "sendMessage", {{"chat_id", "5"}, {"text", "x"}}, {}, "Bad Request: chat not found"},
      {"a channel name",
       "sendMessage",
       {{"chat_id", "@somechannel"}, {"text", "x"}},
       {},
       "Bad Request: chat not found"},
      {"no chat", "sendMessage", {{"text", "x"}}, {}, "Bad Request: chat_id is empty"},
      {"empty text", "sendMessage", with({{"text", ""}}), {}, "Bad Request: message text is empty"},
      {"no text", "sendMessage", to_chat, {}, "Bad Request: message text is empty"},
      {"text that markup leaves empty",
       "sendMessage",
       with({{"text", "**"}, {"parse_mode", "Markdown"}}),
       {},
       "Bad Request: message text is empty"},
      {"text too long",
       "sendMessage",
       with({{"text", std::string(4097, 'x')}}),
       {},
       "Bad Request: message is too long"},
      {"text that is not UTF-8",
       "sendMessage",
       with({{"text", "\xff"}}),
       {},
       "Bad Request: strings must be encoded in UTF-8"},
      {"an unknown reply",
       "sendMessage",
       with({{"text", "x"}, {"reply_to_message_id", "999999"}}),
       {},
       "Bad Request: message to be replied not found"},
      {"a reply id that is not a number",
       "sendMessage",
       with({{"text", "x"}, {"reply_to_message_id", "1x"}}),
       {},
       "Bad Request: reply_to_message_id must be a number"},
      {"markup that is not JSON",
       "sendMessage",
       with({{"text", "x"}, {"reply_markup", "{remove_keyboard:true}"}}),
       {},
       kMarkup},
      {"markup that is not an object", "sendMessage", with({{"text", "x"}, {"reply_markup", "[]"}}), {}, kMarkup},
      {"markup of no known kind", "sendMessage", with({{"text", "x"}, {"reply_markup", "{}"}}), {}, kMarkup},
      {"an inline keyboard of bare texts",
       "sendMessage",
       with({{"text", "x"}, {"reply_markup", R"({"inline_keyboard":[["a"]]})"}}),
       {},
       kMarkup},
      {"an unknown parse mode",
       "sendMessage",
       with({{"text", "x"}, {"parse_mode", "rich"}}),
       {},
       "Bad Request: unsupported parse_mode"},
      {"broken markdown",
       "sendMessage",
       with({{"text", "*open"}, {"parse_mode", "markdown"}}),
       {},
       "Bad Request: can't parse entities: Can't find end of the entity starting at byte offset 0"},
      {"a forward of an unknown message",
       "forwardMessage",
       with({{"from_chat_id", "{chat}"}, {"message_id", "999999"}}),
       {},
       "Bad Request: message to forward not found"},
      {"a forward of message 0",
       "forwardMessage",
       with({{"from_chat_id", "{chat}"}, {"message_id", "0"}}),
       {},
       "Bad Request: message to forward not found"},
      {"a forward from another chat",
       "forwardMessage",
       with({{"from_chat_id", "5"}, {"message_id", "{reply}"}}),
       {},
       "Bad Request: chat not found"},
      {"a forward without a message",
       "forwardMessage",
       with({{"from_chat_id", "{chat}"}}),
       {},
       "Bad Request: message_id is empty"},
      {"a latitude that is not a number",
       "sendLocation",
       with({{"latitude", "NaN"}, {"longitude", "0"}}),
       {},
       "Bad Request: latitude must be a number"},
      {"an infinite latitude",
       "sendLocation",
       with({{"latitude", "+Inf"}, {"longitude", "0"}}),
       {},
       "Bad Request: latitude must be a number"},
      {"a latitude out of range",
       "sendLocation",
       with({{"latitude", "90.000001"}, {"longitude", "0"}}),
       {},
       "Bad Request: latitude must be from -90 to 90"},
      {"a longitude out of range",
       "sendLocation",
       with({{"latitude", "0"}, {"longitude", "-180.5"}}),
       {},
       "Bad Request: longitude must be from -180 to 180"},
      {"no longitude", "sendLocation", with({{"latitude", "0"}}), {}, "Bad Request: longitude is empty"},
      {"a venue without title",
       "sendVenue",
       with({{"latitude", "1"}, {"longitude", "1"}, {"title", ""}, {"address", "a"}}),
       {},
       "Bad Request: title is empty"},
      {"a contact without phone",
       "sendContact",
       with({{"first_name", "Test"}}),
       {},
       "Bad Request: phone_number is empty"},
      {"an unknown action",
       "sendChatAction",
       with({{"action", "dancing"}}),
       {},
       "Bad Request: wrong parameter action in request"},
      {"a press answer without query id",
       "answerCallbackQuery",
       {{"text", "ok"}},
       {},
       "Bad Request: callback_query_id is empty"},
      {"a press answer to a query never delivered",
       "answerCallbackQuery",
       {{"callback_query_id", "never-delivered"}},
       {},
       "Bad Request: query is too old and response timeout expired or query ID is invalid"},
      {"an unknown file id", "sendPhoto", with({{"photo", "AgADBAADunknown"}}), {}, kWrongFile},
      {"a URL of another scheme", "sendPhoto", with({{"photo", "ftp://example.com/a.jpg"}}), {}, kWrongFile},
      {"a URL without host", "sendPhoto", with({{"photo", "https:///a.jpg"}}), {}, kWrongFile},
      {"a file of another kind",
       "sendPhoto",
       with({{"photo", "{document}"}}),
       {},
       "Bad Request: can't use file of type Document as Photo"},
      {"no photo", "sendPhoto", with({{"caption", "x"}}), {}, "Bad Request: there is no photo in the request"},
      {"an empty photo id", "sendPhoto", with({{"photo", ""}}), {}, "Bad Request: there is no photo in the request"},
      {"no video note",
       "sendVideoNote",
       with({{"length", "240"}}),
       {},
       "Bad Request: there is no video_note in the request"},
      {"an upload under another name",
       "sendPhoto",
       to_chat,
       {{"document", "image.jpg", image}},
       "Bad Request: there is no photo in the request"},
      {"a photo that is no image",
       "sendPhoto",
       to_chat,
       {{"photo", "audio.mp3", sample("audio.mp3")}},
       "Bad Request: IMAGE_PROCESS_FAILED"},
      {"a sticker that is no image",
       "sendSticker",
       to_chat,
       {{"sticker", "voice.ogg", sample("voice.ogg")}},
       "Bad Request: IMAGE_PROCESS_FAILED"},
      {"an empty upload", "sendPhoto", to_chat, {{"photo", "image.jpg", ""}}, "Bad Request: file must be non-empty"},
      {"a video note that is not square",
       "sendVideoNote",
       to_chat,
       {{"video_note", "video.mp4", sample("video.mp4")}},
       "Bad Request: video note must be square"},
      {"a photo both by id and uploaded",
       "sendPhoto",
       with({{"photo", "{photo}"}}),
       {{"photo", "image.jpg", image}},
       "Bad Request: more than one photo in the request"},
      {"two photos uploaded",
       "sendPhoto",
       to_chat,
       {{"photo", "a.jpg", image}, {"photo", "b.jpg", image}},
       "Bad Request: more than one photo in the request"},
      {"an upload to another chat",
       "sendDocument",
       {{"chat_id", "7"}},
       {{"document", "image.jpg", image}},
       "Bad Request: chat not found"},
      {"an upload in reply to an unknown message",
       "sendDocument",
       with({{"reply_to_message_id", "999999"}}),
       {{"document", "image.jpg", image}},
       "Bad Request: message to be replied not found"},
  };
  const Reply before = send("sendMessage", with({{"text", "before"}}));
  // Fatal, because the id in this reply is the base for the comparison after the loop.
  ASSERT_EQ(before.status, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = send(c.method, c.fields, c.files);
    // Non-fatal checks let the remaining cases run, so one changed message doesn't hide the
    // others.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.at("/ok"), "false");
    EXPECT_EQ(r.at("/error_code"), "400");
    // Uses text, which gives the string without quotes, where at would give its JSON form.
    EXPECT_EQ(r.text("/description"), c.want);
  }
  const Reply after = send("sendMessage", with({{"text", "after"}}));
  // If the first message got id 40, this one must be 41; a refused request that had taken an id
  // would make it 42 or more. This needs the tests to run one after another against the server.
  EXPECT_EQ(std::stoll(after.at("/result/message_id")), std::stoll(before.at("/result/message_id")) + 1);
}

// Bypasses send, because here the body and the announced content type must be able to disagree.
TEST_F(StandinSending, RefusesMalformedMultipartBodies) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    const char* want;
  };
  const std::string chat = expand("{chat}");
  // A complete body with the boundary abc. The broken cases are made from it where possible, so
  // that a refusal comes from the one thing changed; the valid check after the loop shows that the
  // body itself is acceptable.
  const std::string good = multipartBody("abc", {{"chat_id", chat}, {"text", "x"}}, {});
  // The third case cuts 9 bytes, the length of "--abc--" with its line break, so the body ends
  // without its last delimiter. Changing the boundary abc means changing that number too. In the
  // first case, abd differs from the body's abc in one letter only.
  const Case cases[] = {
      {"the body's boundary is not the announced one", "multipart/form-data; boundary=abd", good,
       "Bad Request: invalid multipart body: the first delimiter does not match the boundary"},
      {"no boundary announced", "multipart/form-data", good,
       "Bad Request: invalid multipart body: no boundary in the Content-Type"},
      {"no closing delimiter", "multipart/form-data; boundary=abc", good.substr(0, good.size() - 9),
       "Bad Request: invalid multipart body: missing closing delimiter"},
      {"a part without name", "multipart/form-data; boundary=abc",
       "--abc\r\nContent-Disposition: form-data\r\n\r\nx\r\n--abc--\r\n",
       "Bad Request: invalid multipart body: a part without a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = post("sendMessage", c.body, c.content_type);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text("/description"), c.want);
  }
  // The same body with its own boundary goes through, and so does another client's writer.
  EXPECT_EQ(post("sendMessage", good, "multipart/form-data; boundary=\"abc\"").status, 200);
  // Goes around post so that httplib writes the multipart body and chooses the boundary itself,
  // which checks the server against a writer other than multipartBody.
  httplib::Client client("127.0.0.1", server().Port());
  // The order is name, content, file name, content type. An empty file name makes chat_id an
  // ordinary field, while the document part counts as a file because it has one.
  const httplib::MultipartFormDataItems items = {{"chat_id", chat, "", ""},
                                                 {"document", "some bytes", "notes.txt", "text/plain"}};
  auto res = client.Post(("/bot" + std::string(kSendingToken) + "/sendDocument").c_str(), items);
  // Fatal, because res is dereferenced next and holds nothing when the request failed.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // The extra parentheses are needed: without them the preprocessor would take the comma inside
  // the braces as the end of the macro's first argument.
  EXPECT_EQ((Reply{res->status, res->body}.at("/result/document/file_name")), R"("notes.txt")");
}

// Uploads a file of each kind, takes the file id from the reply and sends that id back as an
// ordinary field. Both replies must describe the file in the same way.
TEST_F(StandinSending, AnUploadedFileCanBeSharedByItsNewID) {
  struct Case {
    const char* method;
    const char* field;
    const char* file;
    // MatchesRegex must match the whole string, so {56} or {30} fixes the exact length of the id
    // as well as its characters.
    const char* id_pattern;
    // Further fields for both the upload and the later share; only the video note uses it, for its
    // length.
    std::vector<Field> extra;
  };
  const Case cases[] = {
      {"sendPhoto", "photo", "image.jpg", "[A-Za-z0-9]{56}", {}},
      {"sendDocument", "document", "image.jpg", "[A-Za-z0-9]{30}", {}},
      {"sendAudio", "audio", "audio.mp3", "[A-Za-z0-9]{30}", {}},
      {"sendVoice", "voice", "voice.ogg", "[A-Za-z0-9_]{30}", {}},
      {"sendVideo", "video", "video.mp4", "[A-Za-z0-9]{30}", {}},
      {"sendVideoNote", "video_note", "videonote.mp4", "[A-Za-z0-9]{30}", {{"length", "240"}}},
      {"sendSticker", "sticker", "image.jpg", "[-A-Za-z0-9]{30}", {}},
  };
  // Collects ids over all kinds. image.jpg is uploaded three times, as photo, document and
  // sticker, and must get a different id each time.
  std::set<std::string> ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<Field> fields = {{"chat_id", "{chat}"}};
    fields.insert(fields.end(), c.extra.begin(), c.extra.end());
    // The "tests/" prefix makes the file name a path, as a client that passes on its local path
    // would send it.
    const Reply uploaded = send(c.method, fields, {{c.field, std::string("tests/") + c.file, sample(c.file)}});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    // A photo is answered as an array of sizes, so its record is at "/result/photo/0"; other kinds
    // have a single object, such as "/result/audio".
    const std::string record = std::string("/result/") + c.field + (std::string_view(c.field) == "photo" ? "/0" : "");
    const std::string id = uploaded.text(record + "/file_id");
    EXPECT_THAT(id, MatchesRegex(c.id_pattern));
    EXPECT_THAT(uploaded.text(record + "/file_unique_id"), MatchesRegex("[A-Za-z0-9]{16}"));
    // The second member of the result is false if the id was already in the set, which catches a
    // duplicate.
    EXPECT_TRUE(ids.insert(id).second);

    // The same field name now carries an id where the upload carried a file part. With no files
    // passed below, send switches to the URL-encoded form.
    fields.push_back({c.field, id});
    const Reply shared = send(c.method, fields);
    ASSERT_EQ(shared.status, 200) << shared.body;
    EXPECT_EQ(shared.at(record), uploaded.at(record));  // the same stored file, the same record
  }
}

// Checks each seed in three ways: its id has the right form, the settings text lists it, and a
// request that uses it succeeds.
TEST_F(StandinSending, SeedsAreStoredAndListedInTheSettings) {
  const Seeds& s = server().Seeds();
  struct Case {
    const char* method;
    const char* field;
    // Refers to the string inside the seeds, so s must outlive the table; both live until the end
    // of this test.
    const std::string& id;
    const char* setting;
    const char* id_pattern;
  };
  const Case cases[] = {
      {"sendPhoto", "photo", s.PhotoFileID, "LARKWIRE_PHOTO_FILE_ID", "[A-Za-z0-9]{56}"},
      {"sendDocument", "document", s.DocumentFileID, "LARKWIRE_DOCUMENT_FILE_ID", "[A-Za-z0-9]{30}"},
      {"sendAudio", "audio", s.AudioFileID, "LARKWIRE_AUDIO_FILE_ID", "[A-Za-z0-9]{30}"},
      {"sendVoice", "voice", s.VoiceFileID, "LARKWIRE_VOICE_FILE_ID", "[A-Za-z0-9_]{30}"},
      {"sendVideo", "video", s.VideoFileID, "LARKWIRE_VIDEO_FILE_ID", "[A-Za-z0-9]{30}"},
      {"sendVideoNote", "video_note", s.VideoNoteFileID, "LARKWIRE_VIDEO_NOTE_FILE_ID", "[A-Za-z0-9]{30}"},
      {"sendSticker", "sticker", s.StickerFileID, "LARKWIRE_STICKER_FILE_ID", "[-A-Za-z0-9]{30}"},
  };
  // Read once before the loop, as text with one NAME=value pair to a line.
  const std::string settings = server().Settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_THAT(c.id, MatchesRegex(c.id_pattern));
    // The line breaks on both sides force a match on a whole line, so a longer id or a name with a
    // prefix does not pass. They also mean that the setting can't be on the very first line.
    EXPECT_THAT(settings, HasSubstr(std::string("\n") + c.setting + "=" + c.id + "\n"));
    const Reply r = send(c.method, {{"chat_id", "{chat}"}, {c.field, c.id}});
    ASSERT_EQ(r.status, 200) << r.body;
    // Searches the raw body, so one check serves all kinds and the photo's array needs no path of
    // its own.
    EXPECT_THAT(r.body, HasSubstr("\"file_id\":\"" + c.id + "\""));
  }
  EXPECT_THAT(settings, HasSubstr("\nLARKWIRE_REPLY_MESSAGE_ID=" + std::to_string(s.ReplyMessageID) + "\n"));
  EXPECT_THAT(settings, HasSubstr("\nLARKWIRE_WEBHOOK_HOST=example.com\n"));
  // Looks for the readable middle of kSendingToken and not the whole token, so a partial copy is
  // found too. If the token changes, this text must change with it, or the check would pass
  // without testing anything.
  EXPECT_THAT(settings, ::testing::Not(HasSubstr("sending-test-made-up-secret")));
  // Forwarding needs a message that is really stored, so this shows that the seeded reply id
  // stands for one and is not just a number in the settings.
  const Reply forwarded =
      send("forwardMessage", {{"chat_id", "{chat}"}, {"from_chat_id", "{chat}"}, {"message_id", "{reply}"}});
  EXPECT_EQ(forwarded.status, 200) << forwarded.body;
}

// Sends from several threads at once and then checks that no id was given twice and that each
// thread saw its own ids in order.
TEST_F(StandinSending, ConcurrentSendsGetDistinctIncreasingIDs) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  // Sized before the threads start and never resized afterwards. Each thread appends only to its
  // own inner vector, so no lock is needed.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop changes it while the threads run; seen is
    // captured by reference and outlives them thanks to the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Replying to the seeded message makes the threads look up the same stored message while
        // other sends are in progress.
        const Reply r = send("sendMessage", {{"chat_id", "{chat}"}, {"text", "x"}, {"reply_to_message_id", "{reply}"}});
        // A failed send adds nothing, which also keeps std::stoll from throwing inside a thread,
        // where it would end the program. The failure shows up later as a count below kEach.
        if (r.status == 200) seen[t].push_back(std::stoll(r.at("/result/message_id")));
      }
    });
  }
  // All threads must be joined before seen is read, both to have every id and to avoid a data
  // race.
  for (auto& th : threads) th.join();
  std::set<std::int64_t> all;
  for (const auto& ids : seen) {
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // each thread's own sends in order
    all.insert(ids.begin(), ids.end());
  }
  // The set drops duplicates, so 8 threads with 10 sends each must leave 80 entries; one id given
  // to two threads would leave 79. The sorted check alone would let equal neighbours through.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace larkwire::standin
