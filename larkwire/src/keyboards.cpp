// Constructors of inline query results and inline keyboard buttons. Each sets
// the fields its arguments name and leaves every other one empty.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "larkwire/helpers.hpp"
#include "larkwire/types.hpp"

namespace larkwire {
namespace {

// The buttons moved in order into rows of the given widths; the last width repeats for the
// buttons left, a width of 0 (or no widths) takes all those left in one row.
template <class Button>
std::vector<std::vector<Button>> inRows(std::vector<Button> buttons, std::span<const std::size_t> widths) {
  std::vector<std::vector<Button>> rows;
  std::size_t next = 0;
  for (std::size_t at = 0; at < buttons.size();) {
    std::size_t width = widths.empty() ? 0 : widths[std::min(next++, widths.size() - 1)];
    if (width == 0 || width > buttons.size() - at) width = buttons.size() - at;
    rows.emplace_back(std::make_move_iterator(buttons.begin() + static_cast<std::ptrdiff_t>(at)),
                      std::make_move_iterator(buttons.begin() + static_cast<std::ptrdiff_t>(at + width)));
    at += width;
  }
  return rows;
}

InlineKeyboardMarkup inlineKeyboard(std::vector<std::vector<InlineKeyboardButton>> rows) {
  if (rows.empty()) return {};
  std::vector<InlineKeyboardRow> keyboard;
  keyboard.reserve(rows.size());
  for (auto& row : rows) keyboard.emplace_back(std::move(row));
  return {.InlineKeyboard = std::move(keyboard)};
}

ReplyKeyboardMarkup replyKeyboard(std::vector<std::vector<KeyboardButton>> rows) {
  ReplyKeyboardMarkup keyboard;
  keyboard.Keyboard = std::move(rows);
  keyboard.ResizeKeyboard = true;
  return keyboard;
}

InlineQueryResultArticle article(std::string id, std::string title, std::string message_text, std::string parse_mode) {
  InlineQueryResultArticle result;
  result.Type = "article";
  result.ID = std::move(id);
  result.Title = std::move(title);
  result.InputMessageContent =
      InputTextMessageContent{.Text = std::move(message_text), .ParseMode = std::move(parse_mode)};
  return result;
}

}  // namespace

InlineQueryResultArticle NewInlineQueryResultArticle(std::string id, std::string title, std::string message_text) {
  return article(std::move(id), std::move(title), std::move(message_text), "");
}

InlineQueryResultArticle NewInlineQueryResultArticleMarkdown(std::string id, std::string title,
                                                             std::string message_text) {
  return article(std::move(id), std::move(title), std::move(message_text), "Markdown");
}

InlineQueryResultArticle NewInlineQueryResultArticleHTML(std::string id, std::string title, std::string message_text) {
  return article(std::move(id), std::move(title), std::move(message_text), "HTML");
}

InlineQueryResultGIF NewInlineQueryResultGIF(std::string id, std::string url) {
  return {.Type = "gif", .ID = std::move(id), .URL = std::move(url)};
}

InlineQueryResultMPEG4GIF NewInlineQueryResultMPEG4GIF(std::string id, std::string url) {
  return {.Type = "mpeg4_gif", .ID = std::move(id), .URL = std::move(url)};
}

InlineQueryResultPhoto NewInlineQueryResultPhoto(std::string id, std::string url) {
  return {.Type = "photo", .ID = std::move(id), .URL = std::move(url)};
}

InlineQueryResultPhoto NewInlineQueryResultPhotoWithThumb(std::string id, std::string url, std::string thumb) {
  return {.Type = "photo", .ID = std::move(id), .URL = std::move(url), .ThumbURL = std::move(thumb)};
}

InlineQueryResultVideo NewInlineQueryResultVideo(std::string id, std::string url) {
  return {.Type = "video", .ID = std::move(id), .URL = std::move(url)};
}

InlineQueryResultAudio NewInlineQueryResultAudio(std::string id, std::string url, std::string title) {
  return {.Type = "audio", .ID = std::move(id), .URL = std::move(url), .Title = std::move(title)};
}

InlineQueryResultVoice NewInlineQueryResultVoice(std::string id, std::string url, std::string title) {
  return {.Type = "voice", .ID = std::move(id), .URL = std::move(url), .Title = std::move(title)};
}

InlineQueryResultDocument NewInlineQueryResultDocument(std::string id, std::string url, std::string title,
                                                       std::string mime_type) {
  return {.Type = "document",
          .ID = std::move(id),
          .Title = std::move(title),
          .URL = std::move(url),
          .MimeType = std::move(mime_type)};
}

InlineQueryResultLocation NewInlineQueryResultLocation(std::string id, std::string title, double latitude,
                                                       double longitude) {
  return {
      .Type = "location", .ID = std::move(id), .Latitude = latitude, .Longitude = longitude, .Title = std::move(title)};
}

InlineKeyboardButton NewInlineKeyboardButtonData(std::string text, std::string data) {
  return {.Text = std::move(text), .CallbackData = std::move(data)};
}

InlineKeyboardMarkup NewInlineKeyboardGrid(std::vector<InlineKeyboardButton> buttons, std::size_t per_row) {
  return inlineKeyboard(inRows(std::move(buttons), std::span<const std::size_t>(&per_row, 1)));
}

InlineKeyboardMarkup NewInlineKeyboardRows(std::vector<InlineKeyboardButton> buttons, std::vector<std::size_t> widths) {
  return inlineKeyboard(inRows(std::move(buttons), widths));
}

KeyboardButton NewKeyboardButton(std::string text) { return {.Text = std::move(text)}; }

ReplyKeyboardMarkup NewReplyKeyboardGrid(std::vector<KeyboardButton> buttons, std::size_t per_row) {
  return replyKeyboard(inRows(std::move(buttons), std::span<const std::size_t>(&per_row, 1)));
}

ReplyKeyboardMarkup NewReplyKeyboardRows(std::vector<KeyboardButton> buttons, std::vector<std::size_t> widths) {
  return replyKeyboard(inRows(std::move(buttons), widths));
}

ReplyKeyboardRemove NewRemoveKeyboard(bool selective) { return {.RemoveKeyboard = true, .Selective = selective}; }

}  // namespace larkwire
