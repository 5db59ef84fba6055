// Constructors of inline query results and inline keyboard buttons. Each sets
// the fields its arguments name and leaves every other one empty.
#include <string>
#include <utility>

#include "larkwire/helpers.hpp"
#include "larkwire/types.hpp"

namespace larkwire {
namespace {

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

}  // namespace larkwire
