// larkwire/helpers.hpp: constructors of configs, keyboards and inline results.
//
// Each constructor fills what its request needs; set the rest by name:
//   auto cfg = NewPhotoUpload(chat_id, "tests/image.jpg");
//   cfg.Caption = "a photo";
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/export.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

// --- Keyboards and inline query results ---

/// An article result that sends message_text as plain text.
LARKWIRE_EXPORT InlineQueryResultArticle NewInlineQueryResultArticle(std::string id, std::string title,
                                                                     std::string message_text);
/// An article result that sends message_text with Markdown formatting.
LARKWIRE_EXPORT InlineQueryResultArticle NewInlineQueryResultArticleMarkdown(std::string id, std::string title,
                                                                             std::string message_text);
/// An article result that sends message_text with HTML formatting.
LARKWIRE_EXPORT InlineQueryResultArticle NewInlineQueryResultArticleHTML(std::string id, std::string title,
                                                                         std::string message_text);
/// A GIF result for the GIF at url.
LARKWIRE_EXPORT InlineQueryResultGIF NewInlineQueryResultGIF(std::string id, std::string url);
/// An MPEG-4 animation result for the file at url.
LARKWIRE_EXPORT InlineQueryResultMPEG4GIF NewInlineQueryResultMPEG4GIF(std::string id, std::string url);
/// A photo result for the photo at url.
LARKWIRE_EXPORT InlineQueryResultPhoto NewInlineQueryResultPhoto(std::string id, std::string url);
/// A photo result for the photo at url with the thumbnail at thumb.
LARKWIRE_EXPORT InlineQueryResultPhoto NewInlineQueryResultPhotoWithThumb(std::string id, std::string url,
                                                                          std::string thumb);
/// A video result for the video at url; MimeType stays empty.
LARKWIRE_EXPORT InlineQueryResultVideo NewInlineQueryResultVideo(std::string id, std::string url);
/// An audio result for the file at url with a title.
LARKWIRE_EXPORT InlineQueryResultAudio NewInlineQueryResultAudio(std::string id, std::string url, std::string title);
/// A voice note result for the file at url with a title.
LARKWIRE_EXPORT InlineQueryResultVoice NewInlineQueryResultVoice(std::string id, std::string url, std::string title);
/// A document result for the file at url with a title and MIME type.
LARKWIRE_EXPORT InlineQueryResultDocument NewInlineQueryResultDocument(std::string id, std::string url,
                                                                       std::string title, std::string mime_type);
/// A location result; the title comes before latitude and longitude.
LARKWIRE_EXPORT InlineQueryResultLocation NewInlineQueryResultLocation(std::string id, std::string title,
                                                                       double latitude, double longitude);

/// A button that sends data back in a callback query when pressed.
LARKWIRE_EXPORT InlineKeyboardButton NewInlineKeyboardButtonData(std::string text, std::string data);

/// A row of copies of the buttons, in order; no buttons give an absent row (null).
///   auto row = NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y"), NewInlineKeyboardButtonData("No", "n"));
template <class... Buttons>
requires(std::convertible_to<Buttons, InlineKeyboardButton>&&...) InlineKeyboardRow
    NewInlineKeyboardRow(Buttons&&... buttons) {
  if constexpr (sizeof...(Buttons) == 0) {
    return std::nullopt;
  } else {
    std::vector<InlineKeyboardButton> row;
    row.reserve(sizeof...(Buttons));
    (row.emplace_back(std::forward<Buttons>(buttons)), ...);
    return row;
  }
}

/// A keyboard of copies of the rows, in order; no rows give an absent list (null).
template <class... Rows>
requires(std::convertible_to<Rows, InlineKeyboardRow>&&...) InlineKeyboardMarkup
    NewInlineKeyboardMarkup(Rows&&... rows) {
  if constexpr (sizeof...(Rows) == 0) {
    return {};
  } else {
    std::vector<InlineKeyboardRow> keyboard;
    keyboard.reserve(sizeof...(Rows));
    (keyboard.emplace_back(std::forward<Rows>(rows)), ...);
    return {.InlineKeyboard = std::move(keyboard)};
  }
}

/// A keyboard of the buttons laid out in rows of per_row, in order (the last row may be shorter);
/// per_row 0 puts them all in one row, and no buttons give an absent list (null).
///   auto keyboard = NewInlineKeyboardGrid({NewInlineKeyboardButtonData("1", "1"), ...}, 3);
LARKWIRE_EXPORT InlineKeyboardMarkup NewInlineKeyboardGrid(std::vector<InlineKeyboardButton> buttons,
                                                           std::size_t per_row);

/// A keyboard of the buttons laid out in rows of the given widths, in order: the last width
/// repeats for the buttons left, a width of 0 (or no widths) takes all those left in one row, and
/// no buttons give an absent list (null). {1, 2} puts the first button alone, the rest in pairs.
///   auto keyboard = NewInlineKeyboardRows({yes, no, later}, {2, 1});
LARKWIRE_EXPORT InlineKeyboardMarkup NewInlineKeyboardRows(std::vector<InlineKeyboardButton> buttons,
                                                           std::vector<std::size_t> widths);

/// A button of a reply keyboard that sends its text when pressed.
LARKWIRE_EXPORT KeyboardButton NewKeyboardButton(std::string text);

/// A row of copies of the buttons of a reply keyboard, in order.
///   auto row = NewKeyboardButtonRow(NewKeyboardButton("Yes"), NewKeyboardButton("No"));
template <class... Buttons>
requires(std::convertible_to<Buttons, KeyboardButton>&&...) std::vector<KeyboardButton> NewKeyboardButtonRow(
    Buttons&&... buttons) {
  std::vector<KeyboardButton> row;
  row.reserve(sizeof...(Buttons));
  (row.emplace_back(std::forward<Buttons>(buttons)), ...);
  return row;
}

/// A reply keyboard, shown in place of the user's keyboard, of copies of the rows in order; it
/// is fitted to its buttons (ResizeKeyboard set), as a keyboard of a few buttons wants.
///   cfg.ReplyMarkup = NewReplyKeyboard(NewKeyboardButtonRow(NewKeyboardButton("Yes"), NewKeyboardButton("No")));
template <class... Rows>
requires(std::convertible_to<Rows, std::vector<KeyboardButton>>&&...) ReplyKeyboardMarkup
    NewReplyKeyboard(Rows&&... rows) {
  ReplyKeyboardMarkup keyboard;
  keyboard.Keyboard.reserve(sizeof...(Rows));
  (keyboard.Keyboard.emplace_back(std::forward<Rows>(rows)), ...);
  keyboard.ResizeKeyboard = true;
  return keyboard;
}

/// A reply keyboard of the buttons laid out in rows of per_row, as NewInlineKeyboardGrid lays them.
LARKWIRE_EXPORT ReplyKeyboardMarkup NewReplyKeyboardGrid(std::vector<KeyboardButton> buttons, std::size_t per_row);

/// A reply keyboard of the buttons laid out in rows of the given widths, as NewInlineKeyboardRows
/// lays them; fitted to its buttons, as NewReplyKeyboard is.
///   cfg.ReplyMarkup = NewReplyKeyboardRows({NewKeyboardButton("Menu"), yes, no}, {1, 2});
LARKWIRE_EXPORT ReplyKeyboardMarkup NewReplyKeyboardRows(std::vector<KeyboardButton> buttons,
                                                         std::vector<std::size_t> widths);

/// The removal of the reply keyboard: for everyone in the chat, or, when selective, only for
/// the users the message mentions and the author of the message it replies to.
///   cfg.ReplyMarkup = NewRemoveKeyboard();
LARKWIRE_EXPORT ReplyKeyboardRemove NewRemoveKeyboard(bool selective = false);

// --- Message configs ---

/// A text message to the chat.
LARKWIRE_EXPORT MessageConfig NewMessage(std::int64_t chat_id, std::string text);
/// A forward of message message_id from chat from_chat_id to the chat.
LARKWIRE_EXPORT ForwardConfig NewForward(std::int64_t chat_id, std::int64_t from_chat_id, std::int64_t message_id);
/// A point on the map, sent to the chat.
LARKWIRE_EXPORT LocationConfig NewLocation(std::int64_t chat_id, double latitude, double longitude);
/// A venue, sent to the chat; title and address come before the coordinates.
LARKWIRE_EXPORT VenueConfig NewVenue(std::int64_t chat_id, std::string title, std::string address, double latitude,
                                     double longitude);
/// A phone contact, sent to the chat; LastName stays empty.
LARKWIRE_EXPORT ContactConfig NewContact(std::int64_t chat_id, std::string phone_number, std::string first_name);
/// A chat action such as "typing", shown in the chat.
LARKWIRE_EXPORT ChatActionConfig NewChatAction(std::int64_t chat_id, std::string action);

/// A photo upload to the chat.
LARKWIRE_EXPORT PhotoConfig NewPhotoUpload(std::int64_t chat_id, FileValue file);
/// A stored photo, named by its file id, sent to the chat.
LARKWIRE_EXPORT PhotoConfig NewPhotoShare(std::int64_t chat_id, std::string file_id);
/// An audio upload to the chat.
LARKWIRE_EXPORT AudioConfig NewAudioUpload(std::int64_t chat_id, FileValue file);
/// A stored audio file, named by its file id, sent to the chat.
LARKWIRE_EXPORT AudioConfig NewAudioShare(std::int64_t chat_id, std::string file_id);
/// A document upload to the chat.
LARKWIRE_EXPORT DocumentConfig NewDocumentUpload(std::int64_t chat_id, FileValue file);
/// A stored document, named by its file id, sent to the chat.
LARKWIRE_EXPORT DocumentConfig NewDocumentShare(std::int64_t chat_id, std::string file_id);
/// A sticker upload to the chat.
LARKWIRE_EXPORT StickerConfig NewStickerUpload(std::int64_t chat_id, FileValue file);
/// A stored sticker, named by its file id, sent to the chat.
LARKWIRE_EXPORT StickerConfig NewStickerShare(std::int64_t chat_id, std::string file_id);
/// A video upload to the chat.
LARKWIRE_EXPORT VideoConfig NewVideoUpload(std::int64_t chat_id, FileValue file);
/// A stored video, named by its file id, sent to the chat.
LARKWIRE_EXPORT VideoConfig NewVideoShare(std::int64_t chat_id, std::string file_id);
/// A voice note upload to the chat.
LARKWIRE_EXPORT VoiceConfig NewVoiceUpload(std::int64_t chat_id, FileValue file);
/// A stored voice note, named by its file id, sent to the chat.
LARKWIRE_EXPORT VoiceConfig NewVoiceShare(std::int64_t chat_id, std::string file_id);
/// A video note upload of the given side length to the chat.
LARKWIRE_EXPORT VideoNoteConfig NewVideoNoteUpload(std::int64_t chat_id, std::int64_t length, FileValue file);
/// A stored video note, named by its file id, of the given side length, sent to the chat.
LARKWIRE_EXPORT VideoNoteConfig NewVideoNoteShare(std::int64_t chat_id, std::int64_t length, std::string file_id);

// --- Updates, webhooks, files and edits ---

/// Update parameters starting at offset, with no limit and no long-poll timeout.
///   auto cfg = NewUpdate(0);
///   cfg.Timeout = 60;
LARKWIRE_EXPORT UpdateConfig NewUpdate(std::int64_t offset);
/// A webhook registration for link; URL stays absent when link does not parse.
LARKWIRE_EXPORT WebhookConfig NewWebhook(std::string_view link);
/// A webhook registration for link that uploads file as the server's certificate.
LARKWIRE_EXPORT WebhookConfig NewWebhookWithCert(std::string_view link, FileValue file);
/// A query for all profile pictures of the user, no offset or limit.
LARKWIRE_EXPORT UserProfilePhotosConfig NewUserProfilePhotos(std::int64_t user_id);
/// A new text for message message_id in the chat.
LARKWIRE_EXPORT EditMessageTextConfig NewEditMessageText(std::int64_t chat_id, std::int64_t message_id,
                                                         std::string text);
/// A new caption for message message_id in the chat.
LARKWIRE_EXPORT EditMessageCaptionConfig NewEditMessageCaption(std::int64_t chat_id, std::int64_t message_id,
                                                               std::string caption);
/// A new inline keyboard for message message_id in the chat; the config keeps its own copy.
LARKWIRE_EXPORT EditMessageReplyMarkupConfig NewEditMessageReplyMarkup(std::int64_t chat_id, std::int64_t message_id,
                                                                       InlineKeyboardMarkup reply_markup);

}  // namespace larkwire
