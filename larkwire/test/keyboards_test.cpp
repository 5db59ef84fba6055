// Keyboards, keyboard removal and inline query results: their constructors and
// their exact JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/helpers.hpp"
#include "larkwire/types.hpp"
#include "test_support.hpp"

namespace larkwire::test {
namespace {

using larkwire::testing::HasError;

// Holds the finished result, so a table's calls all run before its first check.
struct JSONCase {
  const char* name;
  Result<std::string> got;
  std::string_view want;
};

// Both checks are EXPECT, so a failing case reports its error and its text and the remaining cases
// still run. The trace names the case, as the failing line is the same for all.
void expectJSON(const JSONCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_FALSE(c.got.error) << c.got.error;
  EXPECT_EQ(c.got.value, c.want);
}

// The smallest full markup, one row with one button, in the shared const form that the ReplyMarkup
// members of the results take. Several results may hold the same one.
std::shared_ptr<const InlineKeyboardMarkup> oneButtonMarkup() {
  return std::make_shared<const InlineKeyboardMarkup>(
      NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Test", "testdata"))));
}

TEST(Keyboards, EncodeAsExactJSON) {
  // CallbackData and SwitchInlineQuery are present but empty, so their keys must appear with "".
  // The URL carries & and < to show that these pass through unescaped, while the quotes in the
  // current-chat query get a backslash.
  InlineKeyboardButton every{.Text = "g",
                             .URL = "https://example.org/?a=1&b=<2>",
                             .CallbackData = "",
                             .SwitchInlineQuery = "",
                             .SwitchInlineQueryCurrentChat = "q \"x\"",
                             .CallbackGame = std::make_shared<const CallbackGame>()};
  // Absent and empty differ at both levels. NewInlineKeyboardMarkup() without rows leaves the list
  // absent and gives null, while a list set to an empty vector gives []. Likewise
  // NewInlineKeyboardRow() without buttons gives a null row, but an empty vector of buttons passed
  // as a row gives []. An Encodable holding nothing encodes as null without an error.
  const JSONCase kCases[] = {
      {"one row of one data button", ToJSON(*oneButtonMarkup()),
       R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})"},
      {"button without optional parts", ToJSON(InlineKeyboardButton{.Text = "test"}), R"({"text":"test"})"},
      {"data button with empty data", ToJSON(NewInlineKeyboardButtonData("t", "")),
       R"({"text":"t","callback_data":""})"},
      {"button with every optional part", ToJSON(every),
       R"({"text":"g","url":"https://example.org/?a=1&b=<2>","callback_data":"","switch_inline_query":"",)"
       R"("switch_inline_query_current_chat":"q \"x\"","callback_game":{}})"},
      {"markup from no rows", ToJSON(NewInlineKeyboardMarkup()), R"({"inline_keyboard":null})"},
      {"markup from one row of no buttons", ToJSON(NewInlineKeyboardMarkup(NewInlineKeyboardRow())),
       R"({"inline_keyboard":[null]})"},
      {"markup with a present empty list",
       ToJSON(InlineKeyboardMarkup{.InlineKeyboard = std::vector<InlineKeyboardRow>{}}), R"({"inline_keyboard":[]})"},
      {"rows and buttons in the order given",
       ToJSON(NewInlineKeyboardMarkup(
           NewInlineKeyboardRow(NewInlineKeyboardButtonData("1", "a"), NewInlineKeyboardButtonData("2", "b")),
           std::vector<InlineKeyboardButton>{}, NewInlineKeyboardRow(InlineKeyboardButton{.Text = "3"}))),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"a"},{"text":"2","callback_data":"b"}],[],)"
       R"([{"text":"3"}]]})"},
      {"keyboard removal", ToJSON(ReplyKeyboardRemove{.RemoveKeyboard = true}),
       R"({"remove_keyboard":true,"selective":false})"},
      {"empty callback game", ToJSON(CallbackGame{}), "{}"},
      {"text content", ToJSON(InputTextMessageContent{.Text = "a\nb", .DisableWebPagePreview = true}),
       R"({"message_text":"a\nb","parse_mode":"","disable_web_page_preview":true})"},
      {"absent content", Encodable{}.ToJSON(), "null"},
      {"content holding a markup", Encodable(*oneButtonMarkup()).ToJSON(),
       R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})"},
  };
  for (const auto& c : kCases) expectJSON(c);
}

// The button must own its text: the caller's string is changed after the call, and a button that
// merely referred to it would then show the new value.
TEST(Keyboards, ButtonDataIsACopy) {
  std::string data = "before";
  InlineKeyboardButton button = NewInlineKeyboardButtonData("t", data);
  data = "after";
  ASSERT_TRUE(button.CallbackData);
  EXPECT_EQ(*button.CallbackData, "before");
  // Tests presence, not content: an optional holding an empty string would count as set and fail
  // here, as its key would reach the JSON.
  EXPECT_FALSE(button.URL || button.SwitchInlineQuery || button.SwitchInlineQueryCurrentChat || button.CallbackGame);
}

// Every field is written except the two left out when absent, so the JSON of a
// fresh result shows exactly which fields its constructor set.
// The builders that lay buttons out, and the reply keyboard and its removal, by their JSON.
TEST(Keyboards, BuildersLayButtonsOutInRows) {
  // Text and data are the same, so the expected JSON shows at a glance which button landed where.
  auto data = [](const char* d) { return NewInlineKeyboardButtonData(d, d); };
  // Takes a braced list of literals and makes one reply button of each, in order, as the reply
  // builders need KeyboardButton and not plain text.
  auto keys = [](std::initializer_list<const char*> texts) {
    std::vector<KeyboardButton> out;
    for (const char* t : texts) out.push_back(NewKeyboardButton(t));
    return out;
  };
  // A grid cuts the buttons in order: five at 2 per row make rows of 2, 2 and 1, and 0 per row
  // means no cut. Explicit widths are used in turn and the last one repeats: five buttons with {1,
  // 2} make rows of 1, 2 and 2. Widths left over once the buttons run out add no empty rows, as
  // {1, 3, 2} with two buttons shows, and a 0 takes all that remain, so in {1, 0, 1} the final 1
  // goes unused. With no buttons the inline builders give null but the reply grid gives [].
  const JSONCase kCases[] = {
      {"five in rows of two, the last one shorter",
       ToJSON(NewInlineKeyboardGrid({data("1"), data("2"), data("3"), data("4"), data("5")}, 2)),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"},{"text":"2","callback_data":"2"}],)"
       R"([{"text":"3","callback_data":"3"},{"text":"4","callback_data":"4"}],[{"text":"5","callback_data":"5"}]]})"},
      {"rows wider than the buttons", ToJSON(NewInlineKeyboardGrid({data("1"), data("2")}, 3)),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"},{"text":"2","callback_data":"2"}]]})"},
      {"per row 0: one row", ToJSON(NewInlineKeyboardGrid({data("1"), data("2")}, 0)),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"},{"text":"2","callback_data":"2"}]]})"},
      {"no buttons", ToJSON(NewInlineKeyboardGrid({}, 2)), R"({"inline_keyboard":null})"},
      {"reply keyboard of two rows",
       ToJSON(NewReplyKeyboard(NewKeyboardButtonRow(NewKeyboardButton("Yes"), NewKeyboardButton("No")),
                               NewKeyboardButtonRow(NewKeyboardButton("Later")))),
       R"({"keyboard":[[{"text":"Yes"},{"text":"No"}],[{"text":"Later"}]],"resize_keyboard":true})"},
      {"reply keyboard grid", ToJSON(NewReplyKeyboardGrid(keys({"a", "b", "c"}), 2)),
       R"({"keyboard":[[{"text":"a"},{"text":"b"}],[{"text":"c"}]],"resize_keyboard":true})"},
      {"reply keyboard grid of no buttons", ToJSON(NewReplyKeyboardGrid({}, 2)),
       R"({"keyboard":[],"resize_keyboard":true})"},
      {"rows of given widths, the last repeated",
       ToJSON(NewInlineKeyboardRows({data("1"), data("2"), data("3"), data("4"), data("5")}, {1, 2})),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"}],[{"text":"2","callback_data":"2"},)"
       R"({"text":"3","callback_data":"3"}],[{"text":"4","callback_data":"4"},{"text":"5","callback_data":"5"}]]})"},
      {"widths past the buttons", ToJSON(NewInlineKeyboardRows({data("1"), data("2")}, {1, 3, 2})),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"}],[{"text":"2","callback_data":"2"}]]})"},
      {"a width of 0 takes the rest", ToJSON(NewInlineKeyboardRows({data("1"), data("2"), data("3")}, {1, 0, 1})),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"}],)"
       R"([{"text":"2","callback_data":"2"},{"text":"3","callback_data":"3"}]]})"},
      {"no widths: one row", ToJSON(NewInlineKeyboardRows({data("1"), data("2")}, {})),
       R"({"inline_keyboard":[[{"text":"1","callback_data":"1"},{"text":"2","callback_data":"2"}]]})"},
      {"rows of no buttons", ToJSON(NewInlineKeyboardRows({}, {2})), R"({"inline_keyboard":null})"},
      {"reply keyboard rows", ToJSON(NewReplyKeyboardRows(keys({"menu", "yes", "no", "later"}), {1, 2})),
       R"({"keyboard":[[{"text":"menu"}],[{"text":"yes"},{"text":"no"}],[{"text":"later"}]],"resize_keyboard":true})"},
      {"removal for everyone", ToJSON(NewRemoveKeyboard()), R"({"remove_keyboard":true,"selective":false})"},
      {"removal for some", ToJSON(NewRemoveKeyboard(true)), R"({"remove_keyboard":true,"selective":true})"},
  };
  for (const auto& c : kCases) expectJSON(c);
}

TEST(InlineQueryResults, ConstructorsSetOnlyTheirFields) {
  // Fields that a constructor does not set still appear, as "", 0 or false, so a changed default
  // shows up here. The keys reply_markup and, outside articles, input_message_content are missing
  // because nothing is held there. The three article constructors differ only in parse_mode:
  // empty, Markdown or HTML. Whole coordinates are written without a fraction, 40 and not 40.0,
  // and -1.5e-7 keeps its exponent.
  const JSONCase kCases[] = {
      {"article", ToJSON(NewInlineQueryResultArticle("id", "title", "message")),
       R"({"type":"article","id":"id","title":"title","input_message_content":{"message_text":"message",)"
       R"("parse_mode":"","disable_web_page_preview":false},"url":"","hide_url":false,"description":"",)"
       R"("thumb_url":"","thumb_width":0,"thumb_height":0})"},
      {"Markdown article", ToJSON(NewInlineQueryResultArticleMarkdown("id", "title", "*message*")),
       R"({"type":"article","id":"id","title":"title","input_message_content":{"message_text":"*message*",)"
       R"("parse_mode":"Markdown","disable_web_page_preview":false},"url":"","hide_url":false,"description":"",)"
       R"("thumb_url":"","thumb_width":0,"thumb_height":0})"},
      {"HTML article", ToJSON(NewInlineQueryResultArticleHTML("id", "title", "<b>message</b>")),
       R"({"type":"article","id":"id","title":"title","input_message_content":{"message_text":"<b>message</b>",)"
       R"("parse_mode":"HTML","disable_web_page_preview":false},"url":"","hide_url":false,"description":"",)"
       R"("thumb_url":"","thumb_width":0,"thumb_height":0})"},
      {"GIF", ToJSON(NewInlineQueryResultGIF("id", "https://example.org/a.gif")),
       R"({"type":"gif","id":"id","gif_url":"https://example.org/a.gif","gif_width":0,"gif_height":0,)"
       R"("thumb_url":"","title":"","caption":""})"},
      {"MPEG-4 GIF", ToJSON(NewInlineQueryResultMPEG4GIF("id", "u")),
       R"({"type":"mpeg4_gif","id":"id","mpeg4_url":"u","mpeg4_width":0,"mpeg4_height":0,"thumb_url":"",)"
       R"("title":"","caption":""})"},
      {"photo", ToJSON(NewInlineQueryResultPhoto("id", "u")),
       R"({"type":"photo","id":"id","photo_url":"u","mime_type":"","photo_width":0,"photo_height":0,)"
       R"("thumb_url":"","title":"","description":"","caption":""})"},
      {"photo with thumb", ToJSON(NewInlineQueryResultPhotoWithThumb("id", "u", "t")),
       R"({"type":"photo","id":"id","photo_url":"u","mime_type":"","photo_width":0,"photo_height":0,)"
       R"("thumb_url":"t","title":"","description":"","caption":""})"},
      {"video", ToJSON(NewInlineQueryResultVideo("id", "u")),
       R"({"type":"video","id":"id","video_url":"u","mime_type":"","thumb_url":"","title":"","caption":"",)"
       R"("video_width":0,"video_height":0,"video_duration":0,"description":""})"},
      {"audio", ToJSON(NewInlineQueryResultAudio("id", "u", "title")),
       R"({"type":"audio","id":"id","audio_url":"u","title":"title","caption":"","performer":"",)"
       R"("audio_duration":0})"},
      {"voice", ToJSON(NewInlineQueryResultVoice("id", "u", "title")),
       R"({"type":"voice","id":"id","voice_url":"u","title":"title","caption":"","voice_duration":0})"},
      {"document", ToJSON(NewInlineQueryResultDocument("id", "u", "title", "application/pdf")),
       R"({"type":"document","id":"id","title":"title","caption":"","document_url":"u",)"
       R"("mime_type":"application/pdf","description":"","thumb_url":"","thumb_width":0,"thumb_height":0})"},
      {"location", ToJSON(NewInlineQueryResultLocation("id", "name", 40, 50)),
       R"({"type":"location","id":"id","latitude":40,"longitude":50,"title":"name","thumb_url":"",)"
       R"("thumb_width":0,"thumb_height":0})"},
      {"location with fractions and tiny reals", ToJSON(NewInlineQueryResultLocation("id", "n", 52.520008, -1.5e-7)),
       R"({"type":"location","id":"id","latitude":52.520008,"longitude":-1.5e-7,"title":"n","thumb_url":"",)"
       R"("thumb_width":0,"thumb_height":0})"},
  };
  for (const auto& c : kCases) expectJSON(c);
}

TEST(InlineQueryResults, WriteMarkupAndContentInTheirPlaces) {
  // One markup is shared by the article and the GIF, and each must write it out in full.
  auto markup = oneButtonMarkup();
  constexpr std::string_view kMarkup = R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}]]})";
  InlineQueryResultArticle article = NewInlineQueryResultArticle("a", "t", "m");
  article.ReplyMarkup = markup;
  InlineQueryResultGIF gif = NewInlineQueryResultGIF("g", "u");
  gif.ReplyMarkup = markup;
  // The content member is an Encodable, so a record of another type can be assigned to it
  // directly; the GIF then writes that record as a nested object.
  gif.InputMessageContent = InputTextMessageContent{.Text = "instead"};
  InlineQueryResultLocation location = NewInlineQueryResultLocation("l", "n", 1, 2);
  // A keyboard removal stands in as content to show that the member takes record types other than
  // text content and writes the fields of whatever it holds.
  location.InputMessageContent = ReplyKeyboardRemove{.RemoveKeyboard = true};
  // Order matters in these strings: the article puts its content before reply_markup, the GIF puts
  // it after, and the location has it between title and thumb_url. The errors are not looked at,
  // but a failed encode yields an empty value and so fails the comparison. kMarkup is turned into
  // a std::string because a literal cannot be joined to a string_view with +.
  const std::string kCases[][2] = {
      {ToJSON(article).value,
       R"({"type":"article","id":"a","title":"t","input_message_content":{"message_text":"m","parse_mode":"",)"
       R"("disable_web_page_preview":false},"reply_markup":)" +
           std::string(kMarkup) +
           R"(,"url":"","hide_url":false,"description":"","thumb_url":"","thumb_width":0,"thumb_height":0})"},
      {ToJSON(gif).value, R"({"type":"gif","id":"g","gif_url":"u","gif_width":0,"gif_height":0,"thumb_url":"",)"
                          R"("title":"","caption":"","reply_markup":)" +
                              std::string(kMarkup) +
                              R"(,"input_message_content":{"message_text":"instead","parse_mode":"",)"
                              R"("disable_web_page_preview":false}})"},
      {ToJSON(location).value,
       R"({"type":"location","id":"l","latitude":1,"longitude":2,"title":"n",)"
       R"("input_message_content":{"remove_keyboard":true,"selective":false},"thumb_url":"","thumb_width":0,)"
       R"("thumb_height":0})"},
  };
  for (const auto& [got, want] : kCases) EXPECT_EQ(got, want);
}

// JSON has no form for NaN or infinity, so encoding has to fail instead of writing something a
// reader would reject.
TEST(InlineQueryResults, RefuseRealsThatAreNotFinite) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  InlineQueryResultArticle nested = NewInlineQueryResultArticle("a", "t", "m");
  // Puts the bad real one level down, inside the article's content, with a negative sign so that
  // its message differs from the other cases.
  nested.InputMessageContent = NewInlineQueryResultLocation("l", "n", 0, -kInf);
  struct Case {
    const char* name;
    Result<std::string> got;
    std::string_view error;
  };
  // The nested article is encoded twice, directly and wrapped in an Encodable. Both must report
  // the same message, so the wrapper neither hides nor rewords an error from the record it holds.
  const Case kCases[] = {
      {"NaN latitude", Encodable(NewInlineQueryResultLocation("l", "n", kNaN, 0)).ToJSON(),
       "json: unsupported value: NaN"},
      {"infinite longitude", Encodable(NewInlineQueryResultLocation("l", "n", 0, kInf)).ToJSON(),
       "json: unsupported value: +Inf"},
      {"inside content", ToJSON(nested), "json: unsupported value: -Inf"},
      {"inside content held as content", Encodable(nested).ToJSON(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(c.got.error, HasError(c.error));
    // Callers can tell this failure by its kind without reading the message, so the kind is
    // checked for nested errors too.
    EXPECT_EQ(c.got.error.kind(), ErrorKind::Encode);
    EXPECT_EQ(c.got.value, "");
  }
}

TEST(InlineQueryResults, ArticleContentReadsBackAsTextContent) {
  InlineQueryResultArticle article = NewInlineQueryResultArticleHTML("id", "title", "<b>message</b>");
  // Copied before the original's content is replaced; the checks below then show that clearing one
  // article leaves the content of the other in place.
  InlineQueryResultArticle copy = article;
  article.InputMessageContent = Encodable{};
  // As gives a pointer only if the type asked for is the one held, otherwise null, so the result
  // needs a check before use. The ASSERT ends the test there, as the next lines read through the
  // pointer.
  const auto* content = copy.InputMessageContent.As<InputTextMessageContent>();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->Text, "<b>message</b>");
  EXPECT_EQ(content->ParseMode, "HTML");
  EXPECT_FALSE(content->DisableWebPagePreview);
  // The copy does hold content, but of another type, so this is null for a mismatch; the two lines
  // after it cover a content that was emptied.
  EXPECT_EQ(copy.InputMessageContent.As<ReplyKeyboardRemove>(), nullptr);
  EXPECT_EQ(article.InputMessageContent.As<InputTextMessageContent>(), nullptr);
  EXPECT_FALSE(article.InputMessageContent);
  // A constructor that sets no content leaves it empty, and asking for a type is then allowed and
  // gives null.
  EXPECT_EQ(NewInlineQueryResultGIF("id", "u").InputMessageContent.As<InputTextMessageContent>(), nullptr);
}

TEST(InlineQueryResults, DebugRenderingShowsContentAsJSON) {
  InlineQueryResultArticle bad = NewInlineQueryResultArticle("a", "t", "m");
  // A NaN makes the content impossible to encode, to see what the rendering does when the JSON it
  // wants to show does not exist.
  bad.InputMessageContent = NewInlineQueryResultLocation("l", "n", std::nan(""), 0);
  // Members appear under their C++ names, URL and not gif_url, and in the order of the JSON keys.
  // Absent markup or content shows as <nil>, where the JSON would leave the key out. Content is
  // shown as its JSON, and if that fails the error message takes its place in angle brackets, so
  // the rest of the record still prints: ThumbHeight:0 comes out after the NaN message.
  const std::string kCases[][2] = {
      {DebugString(NewInlineQueryResultGIF("id", "u")),
       "{Type:gif ID:id URL:u Width:0 Height:0 ThumbURL: Title: Caption: ReplyMarkup:<nil> InputMessageContent:<nil>}"},
      {DebugString(NewInlineQueryResultArticle("id", "t", "m")),
       R"({Type:article ID:id Title:t InputMessageContent:{"message_text":"m","parse_mode":"",)"
       R"("disable_web_page_preview":false} ReplyMarkup:<nil> URL: HideURL:false Description: ThumbURL: )"
       R"(ThumbWidth:0 ThumbHeight:0})"},
      {DebugString(bad),
       "{Type:article ID:a Title:t InputMessageContent:<json: unsupported value: NaN> ReplyMarkup:<nil> URL: "
       "HideURL:false Description: ThumbURL: ThumbWidth:0 ThumbHeight:0}"},
  };
  for (const auto& [got, want] : kCases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace larkwire::test
