// larkwire/helpers.hpp: constructors of configs, keyboards and inline results.
//
// Each constructor fills what its request needs; set the rest by name:
//   auto cfg = NewPhotoUpload(chat_id, "tests/image.jpg");
//   cfg.Caption = "a photo";
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

// --- Keyboards and inline query results ---

/// An article result that sends message_text as plain text.
InlineQueryResultArticle NewInlineQueryResultArticle(std::string id, std::string title, std::string message_text);
/// An article result that sends message_text with Markdown formatting.
InlineQueryResultArticle NewInlineQueryResultArticleMarkdown(std::string id, std::string title,
                                                             std::string message_text);
/// An article result that sends message_text with HTML formatting.
InlineQueryResultArticle NewInlineQueryResultArticleHTML(std::string id, std::string title, std::string message_text);
/// A GIF result for the GIF at url.
InlineQueryResultGIF NewInlineQueryResultGIF(std::string id, std::string url);
/// An MPEG-4 animation result for the file at url.
InlineQueryResultMPEG4GIF NewInlineQueryResultMPEG4GIF(std::string id, std::string url);
/// A photo result for the photo at url.
InlineQueryResultPhoto NewInlineQueryResultPhoto(std::string id, std::string url);
/// A photo result for the photo at url with the thumbnail at thumb.
InlineQueryResultPhoto NewInlineQueryResultPhotoWithThumb(std::string id, std::string url, std::string thumb);
/// A video result for the video at url; MimeType stays empty.
InlineQueryResultVideo NewInlineQueryResultVideo(std::string id, std::string url);
/// An audio result for the file at url with a title.
InlineQueryResultAudio NewInlineQueryResultAudio(std::string id, std::string url, std::string title);
/// A voice note result for the file at url with a title.
InlineQueryResultVoice NewInlineQueryResultVoice(std::string id, std::string url, std::string title);
/// A document result for the file at url with a title and MIME type.
InlineQueryResultDocument NewInlineQueryResultDocument(std::string id, std::string url, std::string title,
                                                       std::string mime_type);
/// A location result; the title comes before latitude and longitude.
InlineQueryResultLocation NewInlineQueryResultLocation(std::string id, std::string title, double latitude,
                                                       double longitude);

/// A button that sends data back in a callback query when pressed.
InlineKeyboardButton NewInlineKeyboardButtonData(std::string text, std::string data);

/// A row of copies of the buttons, in order; no buttons give an absent row (null).
///   auto row = NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y"), NewInlineKeyboardButtonData("No", "n"));
template <class... Buttons>
  requires(std::convertible_to<Buttons, InlineKeyboardButton> && ...)
InlineKeyboardRow NewInlineKeyboardRow(Buttons&&... buttons) {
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
  requires(std::convertible_to<Rows, InlineKeyboardRow> && ...)
InlineKeyboardMarkup NewInlineKeyboardMarkup(Rows&&... rows) {
  if constexpr (sizeof...(Rows) == 0) {
    return {};
  } else {
    std::vector<InlineKeyboardRow> keyboard;
    keyboard.reserve(sizeof...(Rows));
    (keyboard.emplace_back(std::forward<Rows>(rows)), ...);
    return {.InlineKeyboard = std::move(keyboard)};
  }
}

// --- Message configs ---

/// A text message to the chat.
MessageConfig NewMessage(std::int64_t chat_id, std::string text);
/// A forward of message message_id from chat from_chat_id to the chat.
ForwardConfig NewForward(std::int64_t chat_id, std::int64_t from_chat_id, std::int64_t message_id);
/// A point on the map, sent to the chat.
LocationConfig NewLocation(std::int64_t chat_id, double latitude, double longitude);
/// A venue, sent to the chat; title and address come before the coordinates.
VenueConfig NewVenue(std::int64_t chat_id, std::string title, std::string address, double latitude, double longitude);
/// A phone contact, sent to the chat; LastName stays empty.
ContactConfig NewContact(std::int64_t chat_id, std::string phone_number, std::string first_name);
/// A chat action such as "typing", shown in the chat.
ChatActionConfig NewChatAction(std::int64_t chat_id, std::string action);

/// A photo upload to the chat.
PhotoConfig NewPhotoUpload(std::int64_t chat_id, FileValue file);
/// A stored photo, named by its file id, sent to the chat.
PhotoConfig NewPhotoShare(std::int64_t chat_id, std::string file_id);
/// An audio upload to the chat.
AudioConfig NewAudioUpload(std::int64_t chat_id, FileValue file);
/// A stored audio file, named by its file id, sent to the chat.
AudioConfig NewAudioShare(std::int64_t chat_id, std::string file_id);
/// A document upload to the chat.
DocumentConfig NewDocumentUpload(std::int64_t chat_id, FileValue file);
/// A stored document, named by its file id, sent to the chat.
DocumentConfig NewDocumentShare(std::int64_t chat_id, std::string file_id);
/// A sticker upload to the chat.
StickerConfig NewStickerUpload(std::int64_t chat_id, FileValue file);
/// A stored sticker, named by its file id, sent to the chat.
StickerConfig NewStickerShare(std::int64_t chat_id, std::string file_id);
/// A video upload to the chat.
VideoConfig NewVideoUpload(std::int64_t chat_id, FileValue file);
/// A stored video, named by its file id, sent to the chat.
VideoConfig NewVideoShare(std::int64_t chat_id, std::string file_id);
/// A voice note upload to the chat.
VoiceConfig NewVoiceUpload(std::int64_t chat_id, FileValue file);
/// A stored voice note, named by its file id, sent to the chat.
VoiceConfig NewVoiceShare(std::int64_t chat_id, std::string file_id);
/// A video note upload of the given side length to the chat.
VideoNoteConfig NewVideoNoteUpload(std::int64_t chat_id, std::int64_t length, FileValue file);
/// A stored video note, named by its file id, of the given side length, sent to the chat.
VideoNoteConfig NewVideoNoteShare(std::int64_t chat_id, std::int64_t length, std::string file_id);

// --- Updates, webhooks, files and edits ---

/// Update parameters starting at offset, with no limit and no long-poll timeout.
///   auto cfg = NewUpdate(0);
///   cfg.Timeout = 60;
UpdateConfig NewUpdate(std::int64_t offset);
/// A webhook registration for link; URL stays absent when link does not parse.
WebhookConfig NewWebhook(std::string_view link);
/// A webhook registration for link that uploads file as the server's certificate.
WebhookConfig NewWebhookWithCert(std::string_view link, FileValue file);
/// A query for all profile pictures of the user, no offset or limit.
UserProfilePhotosConfig NewUserProfilePhotos(std::int64_t user_id);
/// A new text for message message_id in the chat.
EditMessageTextConfig NewEditMessageText(std::int64_t chat_id, std::int64_t message_id, std::string text);
/// A new caption for message message_id in the chat.
EditMessageCaptionConfig NewEditMessageCaption(std::int64_t chat_id, std::int64_t message_id, std::string caption);
/// A new inline keyboard for message message_id in the chat; the config keeps its own copy.
EditMessageReplyMarkupConfig NewEditMessageReplyMarkup(std::int64_t chat_id, std::int64_t message_id,
                                                       InlineKeyboardMarkup reply_markup);

}  // namespace larkwire
