/*
 * Pins down the exact form fields that edit and delete configs render, and the errors they give
 * for settings that clash. A table drives the first test: each case builds a config, and the loop
 * reads its method() and values() through Chattable and compares the whole map, so an extra field
 * fails as surely as a lost one. The later tests look at the constructors' defaults and at
 * ownership: a keyboard put into a config must survive changes to, or the end of, the object it
 * came from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

// One row holding one button with only its text set. kTestKeyboardJSON is the rendering of exactly
// this value, so the two must change together.
InlineKeyboardMarkup testKeyboard() {
  return InlineKeyboardMarkup{.InlineKeyboard =
                                  std::vector<InlineKeyboardRow>{std::vector{InlineKeyboardButton{.Text = "test"}}}};
}

// Compared as text, so key order and spacing count. The button's unset fields must not appear in
// it, not even as null.
constexpr const char* kTestKeyboardJSON = R"({"inline_keyboard":[[{"text":"test"}]]})";

struct EditCase {
  const char* name;
  // A function rather than a value, because the cases hold different config types and a Chattable
  // held by value would lose the derived part.
  std::function<const Chattable&()> config;  // a config kept alive by the case's lambda
  std::string method;
  Values want;
};

// Holds a config for the life of the test, seen through Chattable as Send sees it.
template <class Config>
std::function<const Chattable&()> keep(Config config) {
  // std::function needs a callable that can be copied. Through the shared pointer every copy of
  // the lambda refers to the same config, so the returned reference stays valid as long as one
  // copy lives.
  auto held = std::make_shared<const Config>(std::move(config));
  return [held]() -> const Chattable& { return *held; };
}

// Leaves the chat and message ids as they were, so a case built with 42 and 35 shows that the
// inline id displaces them rather than that they were missing.
template <class Config>
Config withInlineID(Config c) {
  c.InlineMessageID = "inline-7";
  return c;
}

TEST(EditValues, RenderExactlyTheirFormFields) {
  DeleteMessageConfig del;
  del.ChatID = 42;
  del.MessageID = 35;

  // Unset fields differ in treatment: a text edit sends parse_mode as "" and the preview flag as
  // "false" even when nobody set them, while an absent keyboard gives no reply_markup field. The
  // lambdas called in place exist to set fields that the constructors do not take.
  const EditCase cases[] = {
      {"text",
       keep(NewEditMessageText(42, 35, "new text")),
       "editMessageText",
       {{"chat_id", {"42"}},
        {"message_id", {"35"}},
        {"text", {"new text"}},
        {"parse_mode", {""}},
        {"disable_web_page_preview", {"false"}}}},
      {"text with parse mode, preview off and a keyboard",
       keep([] {
         auto c = NewEditMessageText(42, 35, "*bold*");
         c.ParseMode = "Markdown";
         c.DisableWebPagePreview = true;
         c.ReplyMarkup = testKeyboard();
         return c;
       }()),
       "editMessageText",
       {{"chat_id", {"42"}},
        {"message_id", {"35"}},
        {"reply_markup", {kTestKeyboardJSON}},
        {"text", {"*bold*"}},
        {"parse_mode", {"Markdown"}},
        {"disable_web_page_preview", {"true"}}}},
      {"caption",
       keep(NewEditMessageCaption(42, 35, "new caption")),
       "editMessageCaption",
       {{"chat_id", {"42"}}, {"message_id", {"35"}}, {"caption", {"new caption"}}}},
      {"empty caption is still sent",
       keep(NewEditMessageCaption(42, 35, "")),
       "editMessageCaption",
       {{"chat_id", {"42"}}, {"message_id", {"35"}}, {"caption", {""}}}},
      {"reply markup",
       keep(NewEditMessageReplyMarkup(42, 35, testKeyboard())),
       "editMessageReplyMarkup",
       {{"chat_id", {"42"}}, {"message_id", {"35"}}, {"reply_markup", {kTestKeyboardJSON}}}},
      {"reply markup absent sends only the message",
       keep([] {
         // Default-built, since the constructor asks for a keyboard. Without one, reply_markup
         // must be left out entirely, not sent empty.
         EditMessageReplyMarkupConfig c;
         c.ChatID = 42;
         c.MessageID = 35;
         return c;
       }()),
       "editMessageReplyMarkup",
       {{"chat_id", {"42"}}, {"message_id", {"35"}}}},
      {"entities and link preview options in place of parse mode and flag",
       keep([] {
         auto c = NewEditMessageText(42, 35, "bold");
         // Offset 0 and length 4 cover the whole text "bold". With entities set, parse_mode
         // disappears from the form, and with the link preview options set, so does
         // disable_web_page_preview.
         c.Entities = std::vector<MessageEntity>{{.Type = "bold", .Offset = 0, .Length = 4}};
         c.LinkPreviewOptions = LinkPreviewOptions{.IsDisabled = true};
         return c;
       }()),
       "editMessageText",
       {{"chat_id", {"42"}},
        {"message_id", {"35"}},
        {"text", {"bold"}},
        {"entities", {R"([{"type":"bold","offset":0,"length":4,"url":"","user":null}])"}},
        {"link_preview_options", {R"({"is_disabled":true})"}}}},
      {"inline id overrides chat and message on text",
       keep(withInlineID(NewEditMessageText(42, 35, "t"))),
       "editMessageText",
       {{"inline_message_id", {"inline-7"}},
        {"text", {"t"}},
        {"parse_mode", {""}},
        {"disable_web_page_preview", {"false"}}}},
      {"inline id overrides channel on caption",
       keep([] {
         auto c = withInlineID(NewEditMessageCaption(42, 35, "c"));
         // All three other ways to address the message are now set as well: chat 42, message 35
         // and the channel. Only inline_message_id may remain.
         c.ChannelUsername = "@channel";
         return c;
       }()),
       "editMessageCaption",
       {{"inline_message_id", {"inline-7"}}, {"caption", {"c"}}}},
      {"inline id keeps the keyboard",
       keep(withInlineID(NewEditMessageReplyMarkup(42, 35, testKeyboard()))),
       "editMessageReplyMarkup",
       {{"inline_message_id", {"inline-7"}}, {"reply_markup", {kTestKeyboardJSON}}}},
      {"channel name addresses the chat",
       keep([] {
         auto c = NewEditMessageCaption(42, 35, "c");
         // The channel name wins over ChatID, so chat_id is "@channel" and not "42"; message_id is
         // still sent.
         c.ChannelUsername = "@channel";
         return c;
       }()),
       "editMessageCaption",
       {{"chat_id", {"@channel"}}, {"message_id", {"35"}}, {"caption", {"c"}}}},
      {"message id 0 is sent",
       keep(NewEditMessageText(-1001234567890, 0, "t")),
       "editMessageText",
       {{"chat_id", {"-1001234567890"}},
        {"message_id", {"0"}},
        {"text", {"t"}},
        {"parse_mode", {""}},
        {"disable_web_page_preview", {"false"}}}},
      {"delete", keep(del), "deleteMessage", {{"chat_id", {"42"}}, {"message_id", {"35"}}}},
      {"delete of zeros", keep(DeleteMessageConfig{}), "deleteMessage", {{"chat_id", {"0"}}, {"message_id", {"0"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference points into the config held by this case, which lives until the array goes at
    // the end of the test.
    const Chattable& config = c.config();
    EXPECT_EQ(config.method(), c.method);
    auto [values, err] = config.values();
    // Ends the whole test at the first case with an error, so later cases do not run; the trace
    // names the case that stopped it.
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(values, c.want);
  }
}

// The fields left empty matter as much as those filled: a stray InlineMessageID, for example,
// would push chat_id and message_id out of the form.
TEST(EditConstructors, FillOnlyTheirFields) {
  auto text = NewEditMessageText(42, 35, "new text");
  EXPECT_EQ(text.ChatID, 42);
  EXPECT_EQ(text.MessageID, 35);
  EXPECT_EQ(text.Text, "new text");
  EXPECT_EQ(text.ChannelUsername, "");
  EXPECT_EQ(text.InlineMessageID, "");
  EXPECT_EQ(text.ParseMode, "");
  EXPECT_FALSE(text.DisableWebPagePreview);
  EXPECT_FALSE(text.ReplyMarkup);

  auto caption = NewEditMessageCaption(42, 35, "new caption");
  EXPECT_EQ(caption.ChatID, 42);
  EXPECT_EQ(caption.MessageID, 35);
  EXPECT_EQ(caption.Caption, "new caption");
  EXPECT_FALSE(caption.ReplyMarkup);
}

TEST(EditConstructors, ReplyMarkupConfigOwnsItsCopyOfTheKeyboard) {
  InlineKeyboardMarkup markup = testKeyboard();
  auto config = NewEditMessageReplyMarkup(42, 35, markup);

  // If the config only referred to the caller's markup, its keyboard would now have no rows and
  // the checks below would fail.
  markup.InlineKeyboard = std::vector<InlineKeyboardRow>{};  // the caller moves on
  const auto* keyboard = config.ReplyMarkup.As<InlineKeyboardMarkup>();
  ASSERT_NE(keyboard, nullptr);
  ASSERT_TRUE(keyboard->InlineKeyboard.has_value());
  const auto& row = keyboard->InlineKeyboard->at(0);
  // The list of rows and each row in it are separately optional, so both are checked before the
  // button is read.
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->at(0).Text, "test");

  auto [values, err] = config.values();
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(values.at("reply_markup"), std::vector<std::string>{kTestKeyboardJSON});

  // A copy of the config carries the keyboard beyond the original's life.
  EditMessageReplyMarkupConfig copy;
  {
    auto scoped = NewEditMessageReplyMarkup(1, 2, testKeyboard());
    // The original dies at the closing brace, so the rendering below can rely only on what the
    // copy owns.
    copy = scoped;
  }
  auto [copy_values, copy_err] = copy.values();
  ASSERT_FALSE(copy_err) << copy_err;
  EXPECT_EQ(copy_values.at("reply_markup"), std::vector<std::string>{kTestKeyboardJSON});
}

TEST(EditValues, TakeTheKeyboardByValueOrByPointerAndRefuseOtherMarkups) {
  // A keyboard behind a pointer, as edit configs once took it, is copied at assignment.
  auto shared = std::make_shared<InlineKeyboardMarkup>(testKeyboard());
  auto by_pointer = NewEditMessageText(42, 35, "t");
  by_pointer.ReplyMarkup = shared;
  // Empties the keyboard behind the pointer after the assignment. The config must still render the
  // button it had when assigned.
  shared->InlineKeyboard.reset();
  auto [values, err] = by_pointer.values();
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(values.at("reply_markup"), std::vector<std::string>{kTestKeyboardJSON});
  // A null pointer counts as no markup and also clears the keyboard set before it.
  by_pointer.ReplyMarkup = std::shared_ptr<const InlineKeyboardMarkup>{};
  EXPECT_FALSE(by_pointer.ReplyMarkup);

  // Link previews set twice are refused.
  auto previews = NewEditMessageText(42, 35, "t");
  previews.DisableWebPagePreview = true;
  // Both settings ask for the same thing, previews off, and are still refused: the error depends
  // on both being set, not on their values disagreeing.
  previews.LinkPreviewOptions = LinkPreviewOptions{.IsDisabled = true};
  EXPECT_THAT(previews.values().error, testing::HasError("link preview: DisableWebPagePreview and LinkPreviewOptions "
                                                         "are both set; set LinkPreviewOptions alone (IsDisabled)"));

  // A message's other markups have no place on an edited one: refused before sending.
  auto wrong = NewEditMessageReplyMarkup(42, 35, testKeyboard());
  // The field accepts other kinds of markup at compile time, so the refusal can come only when
  // values() runs. It must then return no fields at all, not a form lacking its keyboard.
  wrong.ReplyMarkup = NewRemoveKeyboard();
  auto [wrong_values, wrong_err] = wrong.values();
  EXPECT_TRUE(wrong_values.empty());
  EXPECT_THAT(wrong_err,
              testing::HasError(
                  "reply markup: an edited message carries an InlineKeyboardMarkup only (NewInlineKeyboardMarkup)"));
  EXPECT_EQ(wrong_err.kind(), ErrorKind::Invalid);
}

}  // namespace
}  // namespace larkwire
