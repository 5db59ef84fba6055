// The edit and delete configs: which message they name and the fields they send.
#include <memory>
#include <string>
#include <type_traits>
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
// and its id, the id sent even when 0. An edited message carries an inline
// keyboard only, so another kind of markup is refused before anything is sent.
template <class Map>
Error renderBaseEdit(const BaseEdit& edit, Map& out) {
  if (!edit.InlineMessageID.empty()) {
    setField(out, "inline_message_id", edit.InlineMessageID);
  } else {
    setField(out, form_field::kChatID, chatIDForm(edit.ChatID, edit.ChannelUsername));
    setField(out, form_field::kMessageID, integerForm(edit.MessageID));
  }
  if (edit.ReplyMarkup) {
    if (edit.ReplyMarkup.As<InlineKeyboardMarkup>() == nullptr) {
      return Error("reply markup: an edited message carries an InlineKeyboardMarkup only (NewInlineKeyboardMarkup)",
                   ErrorKind::Invalid);
    }
    auto [json, err] = detail::markupJSON(edit.ReplyMarkup);
    if (err) {
      return std::move(err);
    }
    setField(out, form_field::kReplyMarkup, std::move(json));
  }
  return {};
}

// The own fields of each edit, after the base ones. One template serves both the
// config's form values and the form a send posts.
// "parse_mode" goes out also when empty and "disable_web_page_preview" also when false, as
// the edit's form always had them, unless Entities or LinkPreviewOptions take their place.
template <class Map>
void addOwn(const EditMessageTextConfig& c, Map& out) {
  setField(out, form_field::kText, c.Text);
  if (!c.ParseMode.empty() || !c.Entities) setField(out, form_field::kParseMode, c.ParseMode);
  if (!c.LinkPreviewOptions) setField(out, form_field::kDisableWebPagePreview, flagForm(c.DisableWebPagePreview));
}

template <class Map>
void addOwn(const EditMessageCaptionConfig& c, Map& out) {
  setField(out, form_field::kCaption, c.Caption);
}

template <class Map>
void addOwn(const EditMessageReplyMarkupConfig&, Map&) {}

// An edit's fields: the base ones, then its own.
template <class Config, class Map>
Error editFields(const Config& c, Map& out) {
  if constexpr (std::is_same_v<Config, EditMessageTextConfig>) {
    if (Error err = detail::checkOnePreview(c.DisableWebPagePreview, c.LinkPreviewOptions)) return err;
  }
  if (Error err = renderBaseEdit(c, out)) return err;
  addOwn(c, out);
  return detail::addOptionsOf(static_cast<const typename Config::Options&>(c), out);
}

// A deletion names its chat by id alone.
template <class Map>
Error editFields(const DeleteMessageConfig& c, Map& out) {
  setField(out, form_field::kChatID, integerForm(c.ChatID));
  setField(out, form_field::kMessageID, integerForm(c.MessageID));
  return {};
}

template <class Config>
Result<Values> editValues(const Config& c) {
  return detail::gatherFields<Values>([&c](Values& out) { return editFields(c, out); });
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
Result<Values> EditMessageTextConfig::values() const { return editValues(*this); }

std::string EditMessageCaptionConfig::method() const { return "editMessageCaption"; }
Result<Values> EditMessageCaptionConfig::values() const { return editValues(*this); }

std::string EditMessageReplyMarkupConfig::method() const { return "editMessageReplyMarkup"; }
Result<Values> EditMessageReplyMarkupConfig::values() const { return editValues(*this); }

std::string DeleteMessageConfig::method() const { return "deleteMessage"; }
Result<Values> DeleteMessageConfig::values() const { return editValues(*this); }

namespace detail {

std::optional<Result<std::string>> editConfigForm(const Chattable& c) {
  return formIfExactly<EditMessageTextConfig, EditMessageCaptionConfig, EditMessageReplyMarkupConfig,
                       DeleteMessageConfig>(
      c, [](const auto& config, FormFields& out) { return editFields(config, out); });
}

}  // namespace detail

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
  c.ReplyMarkup = std::move(reply_markup);
  return c;
}

}  // namespace larkwire
