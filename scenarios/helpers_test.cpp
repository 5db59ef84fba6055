// The in-memory scenarios of the constructors of inline results and edits. They
// need no setting and no network; a failed one only marks itself failed.
#include "larkwire/helpers.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "runner.hpp"
#include "table.hpp"

namespace larkwire::scenarios {
namespace {

// Sample links; the constructors store them untouched.
constexpr std::string_view kURL = "https://example.com/media/sample";
// Differs from kURL on purpose of the check: a constructor that stored the main link as the
// thumbnail would fail the comparison.
constexpr std::string_view kThumbURL = "https://example.com/media/sample-thumb";
// The chat and message the edit scenarios address.
constexpr std::int64_t kChat = 76918703;
// Chat and message ids are different numbers, so an edit constructor that swapped them would be
// caught.
constexpr std::int64_t kMessage = 4021;

// Marks t failed unless every comparison held; callers chain them with && so the
// first difference settles the outcome.
void expect(Context& t, bool held) {
  // A true value changes nothing and never clears an earlier failure, so expect can be called
  // several times. No text is logged, so a failure shows just the scenario's name.
  if (!held) t.markFailed();
}

// Checks an article against its expected text content and, when given, its parse mode.
void expectArticle(Context& t, const InlineQueryResultArticle& r, std::string_view text,
                   std::optional<std::string_view> parse_mode = std::nullopt) {
  // As yields a null pointer when the content is not a text message, and that has to fail the
  // scenario instead of being dereferenced.
  const auto* content = r.InputMessageContent.As<InputTextMessageContent>();
  // The null test stands before the uses of content, and && stops there. Without an expected parse
  // mode the last term is true whatever the article holds, so a plain article's mode goes
  // unchecked.
  expect(t, r.Type == "article" && r.ID == "id" && r.Title == "title" && content != nullptr && content->Text == text &&
                (!parse_mode || content->ParseMode == *parse_mode));
}

void TestNewInlineQueryResultArticle(Context& t) {
  expectArticle(t, NewInlineQueryResultArticle("id", "title", "message"), "message");
}

// The asterisks are expected back unchanged: the constructor just labels the text with its mode
// and does not interpret it. The mode is compared exactly, including its capital letter.
void TestNewInlineQueryResultArticleMarkdown(Context& t) {
  expectArticle(t, NewInlineQueryResultArticleMarkdown("id", "title", "*message*"), "*message*", "Markdown");
}

void TestNewInlineQueryResultArticleHTML(Context& t) {
  expectArticle(t, NewInlineQueryResultArticleHTML("id", "title", "<b>message</b>"), "<b>message</b>", "HTML");
}

// The linked-media results share Type, ID and URL.
template <class R>
bool linked(const R& r, std::string_view type) {
  // Covers the shared fields only; callers add their own terms for a title, thumbnail or MIME
  // type.
  return r.Type == type && r.ID == "id" && r.URL == kURL;
}

// A string_view does not convert to std::string implicitly, so the link is converted explicitly
// here and in the scenarios below.
void TestNewInlineQueryResultGIF(Context& t) {
  expect(t, linked(NewInlineQueryResultGIF("id", std::string(kURL)), "gif"));
}

// The type string has an underscore and is not simply the constructor's name in lower case, so it
// is spelled out here.
void TestNewInlineQueryResultMPEG4GIF(Context& t) {
  expect(t, linked(NewInlineQueryResultMPEG4GIF("id", std::string(kURL)), "mpeg4_gif"));
}

void TestNewInlineQueryResultPhoto(Context& t) {
  expect(t, linked(NewInlineQueryResultPhoto("id", std::string(kURL)), "photo"));
}

// The type must still be "photo": the thumbnail adds a field and does not make another kind of
// result.
void TestNewInlineQueryResultPhotoWithThumb(Context& t) {
  auto r = NewInlineQueryResultPhotoWithThumb("id", std::string(kURL), std::string(kThumbURL));
  expect(t, linked(r, "photo") && r.ThumbURL == kThumbURL);
}

void TestNewInlineQueryResultVideo(Context& t) {
  expect(t, linked(NewInlineQueryResultVideo("id", std::string(kURL)), "video"));
}

// The title is compared on its own because linked does not look at it. Audio, voice and document
// results take it as the third argument.
void TestNewInlineQueryResultAudio(Context& t) {
  auto r = NewInlineQueryResultAudio("id", std::string(kURL), "title");
  expect(t, linked(r, "audio") && r.Title == "title");
}

void TestNewInlineQueryResultVoice(Context& t) {
  auto r = NewInlineQueryResultVoice("id", std::string(kURL), "title");
  expect(t, linked(r, "voice") && r.Title == "title");
}

// The four arguments are different strings, so a constructor that stored any two of them in each
// other's place fails.
void TestNewInlineQueryResultDocument(Context& t) {
  auto r = NewInlineQueryResultDocument("id", std::string(kURL), "title", "mime/type");
  expect(t, linked(r, "document") && r.Title == "title" && r.MimeType == "mime/type");
}

// Has no link, so linked does not apply. Latitude 40 and longitude 50 differ, so swapping them is
// noticed, and such small whole numbers are exact in floating point, which makes == reliable.
void TestNewInlineQueryResultLocation(Context& t) {
  auto r = NewInlineQueryResultLocation("id", "name", 40, 50);
  expect(t, r.Type == "location" && r.ID == "id" && r.Title == "name" && r.Latitude == 40 && r.Longitude == 50);
}

// The three edit scenarios check that the chat and message ids reach the fields that address the
// edit, next to the one field each of them changes.
void TestNewEditMessageText(Context& t) {
  auto edit = NewEditMessageText(kChat, kMessage, "new text");
  expect(t, edit.Text == "new text" && edit.ChatID == kChat && edit.MessageID == kMessage);
}

void TestNewEditMessageCaption(Context& t) {
  auto edit = NewEditMessageCaption(kChat, kMessage, "new caption");
  expect(t, edit.Caption == "new caption" && edit.ChatID == kChat && edit.MessageID == kMessage);
}

void TestNewEditMessageReplyMarkup(Context& t) {
  InlineKeyboardButton button;
  button.Text = "test";
  auto edit = NewEditMessageReplyMarkup(kChat, kMessage, NewInlineKeyboardMarkup(NewInlineKeyboardRow(button)));
  // Reach the first button of the first row; any missing step fails the scenario.
  const InlineKeyboardButton* first = nullptr;
  const auto* keyboard = edit.ReplyMarkup.As<InlineKeyboardMarkup>();
  // Both the list of rows and the row itself are tested for presence before they are read, and for
  // emptiness before front(), which is undefined on an empty container. Any gap leaves first null.
  if (keyboard && keyboard->InlineKeyboard && !keyboard->InlineKeyboard->empty()) {
    const auto& row = keyboard->InlineKeyboard->front();
    if (row && !row->empty()) first = &row->front();
  }
  expect(t, first != nullptr && first->Text == "test" && edit.ChatID == kChat && edit.MessageID == kMessage);
}

// Rows are in the order in which the runner reports them. Each name must be unique among all the
// joined tables, and a scenario without a row here is not run.
constexpr Scenario kScenarios[] = {
    {"TestNewInlineQueryResultArticle", &TestNewInlineQueryResultArticle},
    {"TestNewInlineQueryResultArticleMarkdown", &TestNewInlineQueryResultArticleMarkdown},
    {"TestNewInlineQueryResultArticleHTML", &TestNewInlineQueryResultArticleHTML},
    {"TestNewInlineQueryResultGIF", &TestNewInlineQueryResultGIF},
    {"TestNewInlineQueryResultMPEG4GIF", &TestNewInlineQueryResultMPEG4GIF},
    {"TestNewInlineQueryResultPhoto", &TestNewInlineQueryResultPhoto},
    {"TestNewInlineQueryResultPhotoWithThumb", &TestNewInlineQueryResultPhotoWithThumb},
    {"TestNewInlineQueryResultVideo", &TestNewInlineQueryResultVideo},
    {"TestNewInlineQueryResultAudio", &TestNewInlineQueryResultAudio},
    {"TestNewInlineQueryResultVoice", &TestNewInlineQueryResultVoice},
    {"TestNewInlineQueryResultDocument", &TestNewInlineQueryResultDocument},
    {"TestNewInlineQueryResultLocation", &TestNewInlineQueryResultLocation},
    {"TestNewEditMessageText", &TestNewEditMessageText},
    {"TestNewEditMessageCaption", &TestNewEditMessageCaption},
    {"TestNewEditMessageReplyMarkup", &TestNewEditMessageReplyMarkup},
};

}  // namespace

// The span refers to an array with static storage, so it remains valid for the whole program.
std::span<const Scenario> helperScenarios() { return kScenarios; }

}  // namespace larkwire::scenarios
