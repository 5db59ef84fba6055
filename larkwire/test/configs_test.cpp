/*
 * Checks that configs built by the New... helpers render into exactly the request fields expected
 * of them. The table tests hold closures that build a config, adjust its members and call values()
 * or params(); a loop then compares the whole field map, so a surplus key fails as surely as a
 * missing one. values() gives a list of texts under each key and params() a single text, without
 * the stored file id. The remaining tests fix how reals are written, which pairs of settings are
 * refused, which method and file field a config reports, and how uploads differ from shares of
 * stored files.
 */
#include "larkwire/configs.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using ::larkwire::testing::HasError;

// These two are constexpr because the constexpr table kRealCases below uses them as inputs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Selective keeps its default here, yet kRemoveJSON expects it as "selective":false, so this
// record writes its false flag instead of leaving it out.
ReplyKeyboardRemove removeKeyboard() { return ReplyKeyboardRemove{.RemoveKeyboard = true}; }

// One row holding one button. The expected JSON therefore has two nested arrays, [[{...}]], and
// names only the two members set here; the button's other members must stay out while unset.
InlineKeyboardMarkup oneButtonKeyboard() {
  InlineKeyboardButton button{.Text = "Test", .CallbackData = "testdata"};
  return InlineKeyboardMarkup{.InlineKeyboard = std::vector<InlineKeyboardRow>{std::vector{button}}};
}

// A record that has no JSON form: JSON holds no NaN.

constexpr std::string_view kRemoveJSON = R"({"remove_keyboard":true,"selective":false})";

// One row of the values() table. The render closure runs inside the loop, under the trace with the
// case's name, so a failure while building or rendering is reported against that case.
struct ValuesCase {
  const char* name;
  std::function<Result<Values>()> render;
  Values want;
};

// Two rules run through this table. Optional settings such as the parse mode, reply id, caption
// and markup appear only once set, while the chat id, the texts a method requires and
// disable_notification appear even when zero, empty or false. A new case must list the defaulted
// flags too, or the map comparison fails.
TEST(ConfigValues, RenderExactlyTheirFormFields) {
  const ValuesCase cases[] = {
      // Text messages and the fields every chat config shares.
      {"new message",
       [] { return NewMessage(42, "hi").values(); },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},
      {"parse mode and reply",
       [] {
         auto c = NewMessage(42, "hi");
         // Setting these two adds parse_mode and reply_to_message_id. The case before this one
         // shows that neither key appears at the defaults.
         c.ParseMode = "markdown";
         c.ReplyToMessageID = 35;
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"parse_mode", {"markdown"}},
        {"reply_to_message_id", {"35"}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},
      {"negative reply id is sent",
       [] {
         auto c = NewMessage(42, "hi");
         // Only an unset reply id is left out, not a negative one: -5 goes out as the text "-5". A
         // check for "greater than zero" in the rendering would break this case.
         c.ReplyToMessageID = -5;
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"reply_to_message_id", {"-5"}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},
      {"empty text and both flags set",
       [] {
         // The empty text must still produce a text key with an empty value, unlike an empty parse
         // mode, which produces no key.
         auto c = NewMessage(42, "");
         c.DisableNotification = true;
         c.DisableWebPagePreview = true;
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {""}},
        {"disable_notification", {"true"}},
        {"disable_web_page_preview", {"true"}}}},
      {"channel name replaces the chat id",
       [] {
         auto c = NewMessage(5, "hi");
         // Both targets are present here, the id 5 and the name. The name wins and goes under the
         // same chat_id key, so 5 appears nowhere in the result.
         c.ChannelUsername = "@chan";
         return c.values();
       },
       {{"chat_id", {"@chan"}},
        {"text", {"hi"}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},
      {"link preview options in place of the flag",
       [] {
         auto c = NewMessage(42, "hi");
         // Once the options are set, the disable_web_page_preview key disappears altogether
         // instead of going out as "false" beside them. The options travel as JSON text, and only
         // the member set here is in it.
         c.LinkPreviewOptions = LinkPreviewOptions{.IsDisabled = true};
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"disable_notification", {"false"}},
        {"link_preview_options", {R"({"is_disabled":true})"}}}},
      {"channel name is sent as stored",
       [] {
         auto c = NewChatAction(5, "typing");
         // No "@" is put in front: "chan" stays "chan". The caller is responsible for the form of
         // the name.
         c.ChannelUsername = "chan";
         return c.values();
       },
       {{"chat_id", {"chan"}}, {"action", {"typing"}}, {"disable_notification", {"false"}}}},
      {"supergroup id keeps all 64 bits",
       [] { return NewChatAction(-1001234567890, "typing").values(); },
       {{"chat_id", {"-1001234567890"}}, {"action", {"typing"}}, {"disable_notification", {"false"}}}},
      {"smallest chat id",
       [] { return NewChatAction(std::numeric_limits<std::int64_t>::min(), "typing").values(); },
       {{"chat_id", {"-9223372036854775808"}}, {"action", {"typing"}}, {"disable_notification", {"false"}}}},
      {"chat id 0",
       [] { return NewChatAction(0, "").values(); },
       {{"chat_id", {"0"}}, {"action", {""}}, {"disable_notification", {"false"}}}},
      {"keyboard removal",
       [] {
         auto c = NewMessage(42, "hi");
         // The markup is a record, so it goes out as JSON text under reply_markup, in the same map
         // as the plain fields.
         c.ReplyMarkup = removeKeyboard();
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"reply_markup", {std::string(kRemoveJSON)}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},
      {"inline keyboard",
       [] {
         auto c = NewMessage(42, "hi");
         c.ReplyMarkup = oneButtonKeyboard();
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"text", {"hi"}},
        {"reply_markup", {R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})"}},
        {"disable_notification", {"false"}},
        {"disable_web_page_preview", {"false"}}}},

      // Forwards, places, contacts and actions.
      {"forward of message 0 from chat 0",
       [] { return NewForward(42, 0, 0).values(); },
       {{"chat_id", {"42"}}, {"from_chat_id", {"0"}}, {"message_id", {"0"}}, {"disable_notification", {"false"}}}},
      {"forward sends the source chat id, never its channel name",
       [] {
         auto c = NewForward(42, -1001234567890, 7);
         // Unlike ChannelUsername, which replaces the target's chat_id, the source's name has no
         // effect on the fields: from_chat_id keeps the number even with the name set.
         c.FromChannelUsername = "@source";
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"from_chat_id", {"-1001234567890"}},
        {"message_id", {"7"}},
        {"disable_notification", {"false"}}}},
      {"location",
       [] { return NewLocation(42, 40, -73.98).values(); },
       {{"chat_id", {"42"}},
        {"latitude", {"40.000000"}},
        {"longitude", {"-73.980000"}},
        {"disable_notification", {"false"}}}},
      {"venue without foursquare id",
       [] { return NewVenue(42, "A Test Location", "123 Test Street", 40, 40).values(); },
       {{"chat_id", {"42"}},
        {"title", {"A Test Location"}},
        {"address", {"123 Test Street"}},
        {"latitude", {"40.000000"}},
        {"longitude", {"40.000000"}},
        {"disable_notification", {"false"}}}},
      {"venue with empty texts and a foursquare id",
       [] {
         // The title and address are sent although empty. The Foursquare id is different: the case
         // above leaves it unset and expects no foursquare_id key.
         auto c = NewVenue(42, "", "", 1.5, 2.5);
         c.FoursquareID = "4b0588f1f964a52079c525e3";
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"title", {""}},
        {"address", {""}},
        {"latitude", {"1.500000"}},
        {"longitude", {"2.500000"}},
        {"foursquare_id", {"4b0588f1f964a52079c525e3"}},
        {"disable_notification", {"false"}}}},
      {"contact sends an empty last name",
       [] { return NewContact(42, "5551234567", "Test").values(); },
       {{"chat_id", {"42"}},
        {"phone_number", {"5551234567"}},
        {"first_name", {"Test"}},
        {"last_name", {""}},
        {"disable_notification", {"false"}}}},
      {"chat action",
       [] { return NewChatAction(42, "typing").values(); },
       {{"chat_id", {"42"}}, {"action", {"typing"}}, {"disable_notification", {"false"}}}},

      // Stored files: the id goes under the file's field name.
      {"photo share",
       [] { return NewPhotoShare(42, "AgADphoto").values(); },
       {{"chat_id", {"42"}}, {"photo", {"AgADphoto"}}, {"disable_notification", {"false"}}}},
      {"photo share with caption",
       [] {
         auto c = NewPhotoShare(42, "AgADphoto");
         c.Caption = "Test";
         return c.values();
       },
       {{"chat_id", {"42"}}, {"photo", {"AgADphoto"}}, {"caption", {"Test"}}, {"disable_notification", {"false"}}}},
      {"share with an empty id still sends the field",
       [] { return NewDocumentShare(42, "").values(); },
       {{"chat_id", {"42"}}, {"document", {""}}, {"disable_notification", {"false"}}}},
      {"audio share leaves out the upload's mime type and size",
       [] {
         // MimeType and FileSize are set on purpose and are missing from the wanted map: values()
         // leaves them out, while params() sends them, as the audio upload case in the next table
         // shows. The duration, title, performer and caption go out either way.
         auto c = NewAudioShare(42, "CQADaudio");
         c.MimeType = "audio/mpeg";
         c.FileSize = 688;
         c.Duration = 10;
         c.Title = "TEST";
         c.Performer = "TEST";
         c.Caption = "cap";
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"audio", {"CQADaudio"}},
        {"duration", {"10"}},
        {"title", {"TEST"}},
        {"performer", {"TEST"}},
        {"caption", {"cap"}},
        {"disable_notification", {"false"}}}},
      {"document share with caption, channel and reply",
       [] {
         // Combines the settings a file config shares with a message: the name takes over chat_id,
         // the reply id and caption are added, and the stored id still goes under "document".
         auto c = NewDocumentShare(42, "BQADdoc");
         c.Caption = "Test";
         c.ChannelUsername = "@chan";
         c.ReplyToMessageID = 35;
         return c.values();
       },
       {{"chat_id", {"@chan"}},
        {"document", {"BQADdoc"}},
        {"caption", {"Test"}},
        {"reply_to_message_id", {"35"}},
        {"disable_notification", {"false"}}}},
      {"sticker share with keyboard removal",
       [] {
         auto c = NewStickerShare(42, "CAADsticker");
         c.ReplyMarkup = removeKeyboard();
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"sticker", {"CAADsticker"}},
        {"reply_markup", {std::string(kRemoveJSON)}},
        {"disable_notification", {"false"}}}},
      {"video share sends its duration",
       [] {
         auto c = NewVideoShare(42, "BAADvideo");
         c.Duration = 10;
         c.Caption = "TEST";
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"video", {"BAADvideo"}},
        {"duration", {"10"}},
        {"caption", {"TEST"}},
        {"disable_notification", {"false"}}}},
      {"video note share",
       [] {
         // The constructor's second argument, 240, becomes the length field. The duration is
         // separate and appears only because it is set on the next line.
         auto c = NewVideoNoteShare(42, 240, "DQADnote");
         c.Duration = 10;
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"video_note", {"DQADnote"}},
        {"length", {"240"}},
        {"duration", {"10"}},
        {"disable_notification", {"false"}}}},
      {"voice share with negative duration",
       [] {
         auto c = NewVoiceShare(42, "AwADvoice");
         // As with the reply id, a negative duration counts as set and is sent as "-1"; only the
         // default is left out.
         c.Duration = -1;
         c.Caption = "Test";
         return c.values();
       },
       {{"chat_id", {"42"}},
        {"voice", {"AwADvoice"}},
        {"duration", {"-1"}},
        {"caption", {"Test"}},
        {"disable_notification", {"false"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [values, err] = c.render();
    // EXPECT rather than ASSERT lets the loop go on, so one failing case does not hide the results
    // of those after it.
    EXPECT_FALSE(err) << err;
    EXPECT_EQ(values, c.want);
  }
}

// The same shape as ValuesCase for params(), where a key maps to one text instead of a list.
struct ParamsCase {
  const char* name;
  std::function<Result<Params>()> render;
  Params want;
};

// These are the form fields that go with an uploaded file. The file itself must not show up among
// them, neither as a path nor as an empty entry under its field name.
TEST(ConfigParams, RenderExactlyTheUploadFields) {
  const ParamsCase cases[] = {
      {"photo with caption has no entry for the file",
       [] {
         // With the same kind of config, values() would include a "photo" key; here only the chat,
         // the caption and the notification flag remain.
         auto c = NewPhotoUpload(42, "tests/image.jpg");
         c.Caption = "Test";
         return c.params();
       },
       {{"chat_id", "42"}, {"caption", "Test"}, {"disable_notification", "false"}}},
      {"audio declares mime type and size",
       [] {
         auto c = NewAudioUpload(42, "tests/audio.mp3");
         // An upload does declare these two, in contrast to the audio share in the table above,
         // which has the same members set and sends neither.
         c.MimeType = "audio/mpeg";
         c.FileSize = 688;
         c.Duration = 10;
         c.Title = "TEST";
         c.Performer = "TEST";
         return c.params();
       },
       {{"chat_id", "42"},
        {"mime_type", "audio/mpeg"},
        {"file_size", "688"},
        {"duration", "10"},
        {"title", "TEST"},
        {"performer", "TEST"},
        {"disable_notification", "false"}}},
      {"size 0 is not sent",
       [] {
         auto c = NewDocumentUpload(42, "tests/image.jpg");
         c.FileSize = 0;
         return c.params();
       },
       {{"chat_id", "42"}, {"disable_notification", "false"}}},
      {"negative size is not sent",
       [] {
         auto c = NewDocumentUpload(42, "tests/image.jpg");
         // Sizes of zero and below are dropped, so -1 gives no file_size key. The duration follows
         // another rule: -1 is sent as it stands in the voice upload case below.
         c.FileSize = -1;
         c.Caption = "doc";
         return c.params();
       },
       {{"chat_id", "42"}, {"caption", "doc"}, {"disable_notification", "false"}}},
      {"video upload sends its duration",
       [] {
         auto c = NewVideoUpload(42, "tests/video.mp4");
         c.Duration = 10;
         c.Caption = "TEST";
         return c.params();
       },
       {{"chat_id", "42"}, {"duration", "10"}, {"caption", "TEST"}, {"disable_notification", "false"}}},
      {"video note upload",
       [] {
         auto c = NewVideoNoteUpload(42, 240, "tests/videonote.mp4");
         c.Duration = 10;
         return c.params();
       },
       {{"chat_id", "42"}, {"length", "240"}, {"duration", "10"}, {"disable_notification", "false"}}},
      {"voice upload with negative duration",
       [] {
         auto c = NewVoiceUpload(42, "tests/voice.ogg");
         c.Duration = -1;
         return c.params();
       },
       {{"chat_id", "42"}, {"duration", "-1"}, {"disable_notification", "false"}}},
      {"sticker upload",
       [] { return NewStickerUpload(42, "tests/sticker.webp").params(); },
       {{"chat_id", "42"}, {"disable_notification", "false"}}},
      {"sticker upload with reply and keyboard removal",
       [] {
         auto c = NewStickerUpload(42, "tests/sticker.webp");
         c.ReplyToMessageID = 35;
         // Markup is written as the same JSON text in params() as in values(); both tables compare
         // against kRemoveJSON.
         c.ReplyMarkup = removeKeyboard();
         c.DisableNotification = true;
         return c.params();
       },
       {{"chat_id", "42"},
        {"reply_to_message_id", "35"},
        {"reply_markup", std::string(kRemoveJSON)},
        {"disable_notification", "true"}}},
      {"channel name and a stray file id",
       [] {
         auto c = NewPhotoUpload(42, "tests/image.jpg");
         c.ChannelUsername = "@chan";
         // An id left on an upload config must not leak into the fields: the wanted map has no
         // "photo" key and no trace of the id.
         c.FileID = "AgADphoto";
         return c.params();
       },
       {{"chat_id", "@chan"}, {"disable_notification", "false"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [params, err] = c.render();
    EXPECT_FALSE(err) << err;
    EXPECT_EQ(params, c.want);
  }
}

// A coordinate and the exact text it must become in the form field.
struct RealCase {
  double in;
  std::string_view want;
};

// Six decimals, rounded to nearest: 1.23456789 becomes 1.234568. An exact tie goes to the even
// digit, and the minus sign survives even where the digits are all zero, as for -1e-7 and -0.0.
// Large values are written out in full, never with an exponent, and values that are not finite
// become the words NaN, +Inf and -Inf without an error.
constexpr RealCase kRealCases[] = {
    {40, "40.000000"},
    {1.23456789, "1.234568"},
    {-73.98, "-73.980000"},
    {0.0078125, "0.007812"},  // exactly halfway: down to the even digit
    {0.0234375, "0.023438"},  // exactly halfway: up to the even digit
    {1e21, "1000000000000000000000.000000"},
    {1e-7, "0.000000"},
    {-1e-7, "-0.000000"},
    {-0.0, "-0.000000"},
    {kNaN, "NaN"},
    {kInf, "+Inf"},
    {-kInf, "-Inf"},
};

TEST(ConfigValues, WriteRealsWithSixDecimals) {
  for (const auto& c : kRealCases) {
    SCOPED_TRACE(c.want);
    // The latitude serves as the probe for the number format; the longitude stays 0 and is not
    // looked at.
    auto [values, err] = NewLocation(42, c.in, 0).values();
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(values["latitude"], std::vector<std::string>{std::string(c.want)});
  }
  // The largest double has 309 integer digits; none may be lost.
  auto [values, err] = NewLocation(42, std::numeric_limits<double>::max(), 0).values();
  ASSERT_FALSE(err) << err;
  const std::string& text = values["latitude"].at(0);
  // 309 integer digits plus 7 characters for the point and six zeros, 316 in total. A fixed buffer
  // sized for ordinary coordinates would fail here.
  EXPECT_EQ(text.size(), 309u + 7u);
  // The largest double is about 1.7976931348623157e308, so these are its 17 leading significant
  // digits. Checking the head, the tail and the length avoids spelling out all 316 characters.
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

// Asserts that a failed rendering gave no partial fields and hands back its error.
template <class T>
Error failure(const Result<T>& r) {
  // This has to be EXPECT: the ASSERT macros return without a value and cannot be used in a
  // function that returns an Error. The emptiness check works for both Values and Params.
  EXPECT_TRUE(r.value.empty());
  return r.error;
}

// A config that names the message it answers twice, once by each setting.
template <class Config>
Config withTwoReplies(Config c) {
  // Both settings name the same message, 35, and the config must still be refused: having both set
  // is the conflict, not a difference between them.
  c.ReplyToMessageID = 35;
  c.ReplyParameters = ReplyParameters{.MessageID = 35};
  return c;
}

// Covers configs with and without a file and both renderings, since the reply settings are shared
// and the check must hold on either path. The failure() helper also requires the result to be
// empty, so a refusal cannot leave fields behind for a caller who overlooks the error.
TEST(ConfigValues, RefuseTheReplySetTwiceBeforeAnyField) {
  const struct {
    const char* name;
    std::function<Error()> render;
  } cases[] = {
      {"message", [] { return failure(withTwoReplies(NewMessage(42, "hi")).values()); }},
      {"location", [] { return failure(withTwoReplies(NewLocation(42, 1, 2)).values()); }},
      {"venue", [] { return failure(withTwoReplies(NewVenue(42, "t", "a", 1, 2)).values()); }},
      {"contact", [] { return failure(withTwoReplies(NewContact(42, "1", "f")).values()); }},
      {"photo share", [] { return failure(withTwoReplies(NewPhotoShare(42, "id")).values()); }},
      {"voice share", [] { return failure(withTwoReplies(NewVoiceShare(42, "id")).values()); }},
      // An upload is refused the same way instead of going out with both.
      {"photo upload", [] { return failure(withTwoReplies(NewPhotoUpload(42, "tests/image.jpg")).params()); }},
      {"audio upload with mime type and size",
       [] {
         // Sets the extra upload fields as well, so that the mime type, size or flag would show up
         // in the result if they were written before the refusal.
         auto c = withTwoReplies(NewAudioUpload(42, "tests/audio.mp3"));
         c.MimeType = "audio/mpeg";
         c.FileSize = 688;
         c.DisableNotification = true;
         return failure(c.params());
       }},
      {"sticker upload", [] { return failure(withTwoReplies(NewStickerUpload(42, "s.webp")).params()); }},
      {"video note upload", [] { return failure(withTwoReplies(NewVideoNoteUpload(42, 240, "n.mp4")).params()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = c.render();
    EXPECT_THAT(err, HasError("reply: ReplyToMessageID and ReplyParameters are both set; set ReplyParameters alone"));
    // The kind is checked apart from the text because callers can branch on it without parsing the
    // message.
    EXPECT_EQ(err.kind(), ErrorKind::Invalid);
  }
  // Link previews set twice are refused the same way.
  auto previews = NewMessage(42, "hi");
  // The flag must be true to count as set. At its default of false it does not clash with the
  // options, as the link preview case in the first table shows.
  previews.DisableWebPagePreview = true;
  previews.LinkPreviewOptions = LinkPreviewOptions{.IsDisabled = true};
  EXPECT_THAT(failure(previews.values()), HasError("link preview: DisableWebPagePreview and LinkPreviewOptions are "
                                                   "both set; set LinkPreviewOptions alone (IsDisabled)"));

  // Either one alone goes out under its own key.
  auto by_id = NewMessage(42, "hi");
  by_id.ReplyToMessageID = 35;
  // A setting left unset must not appear as an empty or null entry, so the key's absence is what
  // gets checked here and in the opposite direction below.
  EXPECT_EQ(by_id.values().value.count("reply_parameters"), 0u);
  auto by_parameters = NewMessage(42, "hi");
  by_parameters.ReplyParameters = ReplyParameters{.MessageID = 35};
  auto [values, err] = by_parameters.values();
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(values.count("reply_to_message_id"), 0u);
  // Only message_id is in the JSON, so the other members of ReplyParameters are left out while
  // unset.
  EXPECT_EQ(values["reply_parameters"], std::vector<std::string>{R"({"message_id":35})"});
}

// The configs are default-constructed because the method and the field name depend on the type
// alone, not on any member. They are named locals since the table below holds references to them.
TEST(Configs, NameTheirMethodAndFileField) {
  const MessageConfig message;
  const ForwardConfig forward;
  const LocationConfig location;
  const VenueConfig venue;
  const ContactConfig contact;
  const ChatActionConfig action;
  const PhotoConfig photo;
  const AudioConfig audio;
  const DocumentConfig document;
  const StickerConfig sticker;
  const VideoConfig video;
  const VideoNoteConfig video_note;
  const VoiceConfig voice;
  const struct {
    // A reference to the base keeps the real type behind it, which the method() call and the
    // dynamic_cast in the loop both need.
    const Chattable& config;
    std::string_view method;
    std::string_view name;  // "" for configs that carry no file
  } cases[] = {
      {message, "sendMessage", ""},           {forward, "forwardMessage", ""},
      {location, "sendLocation", ""},         {venue, "sendVenue", ""},
      {contact, "sendContact", ""},           {action, "sendChatAction", ""},
      {photo, "sendPhoto", "photo"},          {audio, "sendAudio", "audio"},
      {document, "sendDocument", "document"}, {sticker, "sendSticker", "sticker"},
      {video, "sendVideo", "video"},          {video_note, "sendVideoNote", "video_note"},
      {voice, "sendVoice", "voice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(c.config.method(), c.method);
    // The pointer form of the cast gives null for a config that is not Fileable, where the
    // reference form would throw.
    const auto* fileable = dynamic_cast<const Fileable*>(&c.config);
    // Ties the two facts together in both directions: a config with a file name in the table must
    // be Fileable, and one without must not be. A new config type added with the wrong "" entry
    // fails here.
    ASSERT_EQ(fileable != nullptr, !c.name.empty());
    if (fileable != nullptr) {
      EXPECT_EQ(fileable->name(), c.name);
    }
  }
}

// A case for one New...Upload or New...Share helper. The constructors return different types, so
// make hands the config over through a pointer to their common base.
struct FileConstructorCase {
  const char* name;
  std::function<std::unique_ptr<Fileable>()> make;
  bool use_existing;
  Values want_values;  // shows FileID and every other field at its default
  Params want_params;  // shows MimeType and FileSize at their defaults
};

// Moves a config of any file type to the heap and returns it as its base, so that one loop can
// handle them all through virtual calls.
template <class Config>
std::unique_ptr<Fileable> hold(Config c) {
  return std::make_unique<Config>(std::move(c));
}

TEST(FileConstructors, SetExactlyTheirFields) {
  // Shared by uploads and shares alike: params() never carries the file id, so both kinds give the
  // same two fields when nothing else is set.
  const Params base_params{{"chat_id", "42"}, {"disable_notification", "false"}};
  // An upload has no stored id, and values() shows this as an empty text under the file's field
  // name, for example photo with "". That is how a FileID set by mistake would be noticed.
  auto upload_values = [](const std::string& name) {
    return Values{{"chat_id", {"42"}}, {name, {""}}, {"disable_notification", {"false"}}};
  };
  auto share_values = [](const std::string& name) {
    return Values{{"chat_id", {"42"}}, {name, {"stored"}}, {"disable_notification", {"false"}}};
  };
  // Video notes need maps of their own because their constructors also take a length, which both
  // renderings send.
  const Values note_upload{
      {"chat_id", {"42"}}, {"video_note", {""}}, {"length", {"240"}}, {"disable_notification", {"false"}}};
  const Values note_share{
      {"chat_id", {"42"}}, {"video_note", {"stored"}}, {"length", {"240"}}, {"disable_notification", {"false"}}};
  const Params note_params{{"chat_id", "42"}, {"length", "240"}, {"disable_notification", "false"}};

  const FileConstructorCase cases[] = {
      {"photo upload", [] { return hold(NewPhotoUpload(42, "tests/f")); }, false, upload_values("photo"), base_params},
      {"photo share", [] { return hold(NewPhotoShare(42, "stored")); }, true, share_values("photo"), base_params},
      {"audio upload", [] { return hold(NewAudioUpload(42, "tests/f")); }, false, upload_values("audio"), base_params},
      {"audio share", [] { return hold(NewAudioShare(42, "stored")); }, true, share_values("audio"), base_params},
      {"document upload", [] { return hold(NewDocumentUpload(42, "tests/f")); }, false, upload_values("document"),
       base_params},
      {"document share", [] { return hold(NewDocumentShare(42, "stored")); }, true, share_values("document"),
       base_params},
      {"sticker upload", [] { return hold(NewStickerUpload(42, "tests/f")); }, false, upload_values("sticker"),
       base_params},
      {"sticker share", [] { return hold(NewStickerShare(42, "stored")); }, true, share_values("sticker"), base_params},
      {"video upload", [] { return hold(NewVideoUpload(42, "tests/f")); }, false, upload_values("video"), base_params},
      {"video share", [] { return hold(NewVideoShare(42, "stored")); }, true, share_values("video"), base_params},
      {"voice upload", [] { return hold(NewVoiceUpload(42, "tests/f")); }, false, upload_values("voice"), base_params},
      {"voice share", [] { return hold(NewVoiceShare(42, "stored")); }, true, share_values("voice"), base_params},
      {"video note upload", [] { return hold(NewVideoNoteUpload(42, 240, "tests/f")); }, false, note_upload,
       note_params},
      {"video note share", [] { return hold(NewVideoNoteShare(42, 240, "stored")); }, true, note_share, note_params},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = c.make();
    // The flag and getFile() must agree: a share reports an existing file and holds no file value,
    // an upload reports the opposite and holds the path it was given.
    EXPECT_EQ(config->useExistingFile(), c.use_existing);
    FileValue file = config->getFile();
    if (c.use_existing) {
      EXPECT_FALSE(file);
    } else {
      // get_if returns null when the value holds another alternative, so the ASSERT below stops
      // the test before the path is read through a null pointer.
      const auto* path = std::get_if<FilePath>(&file.Value());
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(path->Path, "tests/f");
    }
    // Both renderings are called on every config, whichever kind it is, because together they
    // expose the defaults: values() shows the id, params() the mime type and size.
    auto [values, values_err] = config->values();
    EXPECT_FALSE(values_err) << values_err;
    EXPECT_EQ(values, c.want_values);
    auto [params, params_err] = config->params();
    EXPECT_FALSE(params_err) << params_err;
    EXPECT_EQ(params, c.want_params);
  }
}

TEST(FileConstructors, PassTheFileValueThroughUnchanged) {
  // The explicit length 3 keeps the zero byte and the "y" after it; built from the bare literal,
  // the string would end at "x" and the test would miss content cut at a zero byte. The result is
  // stored as a value of its own, so it outlives the temporary config.
  auto bytes = NewDocumentUpload(42, FileBytes{.Name = "a.txt", .Bytes = std::string("x\0y", 3)}).getFile();
  const auto* held = std::get_if<FileBytes>(&bytes.Value());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Name, "a.txt");
  EXPECT_EQ(held->Bytes, std::string("x\0y", 3));

  // An empty file value is accepted by the constructor and comes back empty; it is not turned into
  // a path with no text.
  EXPECT_FALSE(NewPhotoUpload(42, FileValue{}).getFile());
}

// A path literal reads well as a path; a text held in a string may be a file id or a
// URL, so it becomes a path only when wrapped.
static_assert(std::is_convertible_v<const char*, FileValue>);
// Convertible means implicitly, so a wrapped path can be passed straight to the upload helpers.
static_assert(std::is_convertible_v<FilePath, FileValue>);
// These three use is_constructible because it is the stronger refusal: it rules out an explicit
// FileValue(text) as well as the silent conversion. Temporaries, named strings and views are
// checked separately, since an overload could admit one and not the others.
static_assert(!std::is_constructible_v<FileValue, std::string>);
static_assert(!std::is_constructible_v<FileValue, const std::string&>);
static_assert(!std::is_constructible_v<FileValue, std::string_view>);

}  // namespace
}  // namespace larkwire
