// The edit and delete configs: which message they name and the fields they send.
#include <memory>
#include <string>
#include <utility>

#include "larkwire/configs.hpp"
#include "larkwire/helpers.hpp"
#include "text_forms.hpp"

namespace larkwire {
namespace {

namespace form_field = detail::form_field;
using detail::chatIDForm;
using detail::flagForm;
using detail::integerForm;
using detail::setField;

// An inline message is named by its own id alone; any other message by its chat
// and its id, the id sent even when 0. A keyboard that cannot be written fails
// the whole edit rather than being dropped from it.
template <class AddOwn>
Result<Values> editValues(const BaseEdit& edit, AddOwn add_own) {
  Values out;
  if (!edit.InlineMessageID.empty()) {
    setField(out, "inline_message_id", edit.InlineMessageID);
  } else {
    setField(out, form_field::kChatID, chatIDForm(edit.ChatID, edit.ChannelUsername));
    setField(out, form_field::kMessageID, integerForm(edit.MessageID));
  }
  if (edit.ReplyMarkup) {
    auto [json, err] = ToJSON(*edit.ReplyMarkup);
    if (err) {
      return {{}, std::move(err)};
    }
    setField(out, form_field::kReplyMarkup, std::move(json));
  }
  add_own(out);
  return {std::move(out), {}};
}

template <class Config>
Config newEdit(std::int64_t chat_id, std::int64_t message_id) {
  Config c;
  c.ChatID = chat_id;
  c.MessageID = message_id;
  return c;
}

}  // namespace

std::string EditMessageTextConfig::method() const { return "editMessageText"; }

Result<Values> EditMessageTextConfig::values() const {
  return editValues(*this, [this](Values& out) {
    setField(out, form_field::kText, Text);
    setField(out, form_field::kParseMode, ParseMode);  // sent even when empty
    setField(out, form_field::kDisableWebPagePreview, flagForm(DisableWebPagePreview));
  });
}

std::string EditMessageCaptionConfig::method() const { return "editMessageCaption"; }

Result<Values> EditMessageCaptionConfig::values() const {
  return editValues(*this, [this](Values& out) { setField(out, form_field::kCaption, Caption); });
}

std::string EditMessageReplyMarkupConfig::method() const { return "editMessageReplyMarkup"; }

Result<Values> EditMessageReplyMarkupConfig::values() const {
  return editValues(*this, [](Values&) {});
}

std::string DeleteMessageConfig::method() const { return "deleteMessage"; }

Result<Values> DeleteMessageConfig::values() const {
  Values out;
  setField(out, form_field::kChatID, integerForm(ChatID));
  setField(out, form_field::kMessageID, integerForm(MessageID));
  return {std::move(out), {}};
}

EditMessageTextConfig NewEditMessageText(std::int64_t chat_id, std::int64_t message_id, std::string text) {
  auto c = newEdit<EditMessageTextConfig>(chat_id, message_id);
  c.Text = std::move(text);
  return c;
}

EditMessageCaptionConfig NewEditMessageCaption(std::int64_t chat_id, std::int64_t message_id, std::string caption) {
  auto c = newEdit<EditMessageCaptionConfig>(chat_id, message_id);
  c.Caption = std::move(caption);
  return c;
}

EditMessageReplyMarkupConfig NewEditMessageReplyMarkup(std::int64_t chat_id, std::int64_t message_id,
                                                       InlineKeyboardMarkup reply_markup) {
  auto c = newEdit<EditMessageReplyMarkupConfig>(chat_id, message_id);
  c.ReplyMarkup = std::make_shared<const InlineKeyboardMarkup>(std::move(reply_markup));
  return c;
}

}  // namespace larkwire
