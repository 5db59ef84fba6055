// larkwire/types.hpp: the records the service's JSON answers decode into.
//
// Records are plain values. Optional parts are shared pointers to const records
// (absent when null); copies of a record may share them. ToJSON and DebugString
// work on every record declared here (the Record concept), FromJSON on the ones
// the service sends (ReadableRecord); the list at the end says which is which.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "larkwire/error.hpp"
#include "larkwire/record_support.hpp"
#include "larkwire/export.hpp"
#include "larkwire/http.hpp"
#include "larkwire/url.hpp"

namespace larkwire {

/// A user or bot account.
struct LARKWIRE_EXPORT User {
  std::int64_t ID = 0;      ///< the account's identifier
  std::string FirstName{};  ///< first name
  std::string LastName{};   ///< last name; may be empty
  std::string UserName{};   ///< user name; may be empty

  /// The display text: UserName when set, else FirstName and LastName.
  std::string String() const;
};

/// A private chat, group, supergroup or channel.
struct LARKWIRE_EXPORT Chat {
  std::int64_t ID = 0;               ///< the chat's identifier
  std::string Type{};                ///< "private", "group", "supergroup" or "channel"
  std::string Title{};               ///< the chat's title
  std::string UserName{};            ///< the chat's user name
  std::string FirstName{};           ///< first name
  std::string LastName{};            ///< last name
  bool AllMembersAreAdmins = false;  ///< whether all members are administrators

  /// True when Type is "private".
  bool IsPrivate() const noexcept;
  /// True when Type is "group".
  bool IsGroup() const noexcept;
  /// True when Type is "supergroup".
  bool IsSuperGroup() const noexcept;
  /// True when Type is "channel".
  bool IsChannel() const noexcept;
};

/// Hints the service attaches to some failures.
struct ResponseParameters {
  std::int64_t MigrateToChatID = 0;  ///< the chat a group moved to
  std::int64_t RetryAfter = 0;       ///< seconds to wait before asking again
};

/// The envelope of every answer of the service.
struct APIResponse {
  bool Ok = false;             ///< true when the service carried out the method
  std::string Result{};        ///< the raw JSON text of "result", exactly as received; "" when absent
  std::int64_t ErrorCode = 0;  ///< the service's error code when Ok is false
  std::string Description{};   ///< the service's explanation
  std::shared_ptr<const ResponseParameters> Parameters{};  ///< absent when the answer had none
};

/// One special span of a message text: a command, a link, a mention.
struct LARKWIRE_EXPORT MessageEntity {
  std::string Type{};                            ///< "mention", "bot_command", "url", "text_link", ...
  std::int64_t Offset = 0;                       ///< start, in UTF-16 code units
  std::int64_t Length = 0;                       ///< length, in UTF-16 code units
  std::string URL{};                             ///< the link of a "text_link"
  std::shared_ptr<const larkwire::User> User{};  ///< the user of a "text_mention"

  /// Parses URL; fails with "bad or empty url" when it is empty.
  Result<larkwire::URL> ParseURL() const;
};

/// One size of a photo or a thumbnail.
struct PhotoSize {
  std::string FileID{};       ///< identifier of the stored file
  std::int64_t Width = 0;     ///< width in pixels
  std::int64_t Height = 0;    ///< height in pixels
  std::int64_t FileSize = 0;  ///< size in bytes
};

/// An audio file.
struct Audio {
  std::string FileID{};       ///< identifier of the stored file
  std::int64_t Duration = 0;  ///< playing time in seconds
  std::string Performer{};    ///< performer
  std::string Title{};        ///< title
  std::string MimeType{};     ///< MIME type
  std::int64_t FileSize = 0;  ///< size in bytes
};

/// A general file.
struct Document {
  std::string FileID{};                          ///< identifier of the stored file
  std::shared_ptr<const PhotoSize> Thumbnail{};  ///< thumbnail, if any
  std::string FileName{};                        ///< original file name
  std::string MimeType{};                        ///< MIME type
  std::int64_t FileSize = 0;                     ///< size in bytes
};

/// The animation of a game.
struct Animation {
  std::string FileID{};       ///< identifier of the stored file
  PhotoSize Thumb{};          ///< thumbnail
  std::string FileName{};     ///< original file name
  std::string MimeType{};     ///< MIME type
  std::int64_t FileSize = 0;  ///< size in bytes
};

/// A game.
struct Game {
  std::string Title{};                        ///< title
  std::string Description{};                  ///< description
  std::vector<PhotoSize> Photo{};             ///< the game's photo in several sizes
  std::string Text{};                         ///< text shown with the game
  std::vector<MessageEntity> TextEntities{};  ///< special spans of Text
  larkwire::Animation Animation{};            ///< the game's animation
};

/// A sticker.
struct Sticker {
  std::string FileID{};                          ///< identifier of the stored file
  std::int64_t Width = 0;                        ///< width in pixels
  std::int64_t Height = 0;                       ///< height in pixels
  std::shared_ptr<const PhotoSize> Thumbnail{};  ///< thumbnail, if any
  std::string Emoji{};                           ///< emoji the sticker stands for
  std::int64_t FileSize = 0;                     ///< size in bytes
};

/// A video.
struct Video {
  std::string FileID{};                          ///< identifier of the stored file
  std::int64_t Width = 0;                        ///< width in pixels
  std::int64_t Height = 0;                       ///< height in pixels
  std::int64_t Duration = 0;                     ///< playing time in seconds
  std::shared_ptr<const PhotoSize> Thumbnail{};  ///< thumbnail, if any
  std::string MimeType{};                        ///< MIME type
  std::int64_t FileSize = 0;                     ///< size in bytes
};

/// A round video note.
struct VideoNote {
  std::string FileID{};                          ///< identifier of the stored file
  std::int64_t Length = 0;                       ///< width and height in pixels
  std::int64_t Duration = 0;                     ///< playing time in seconds
  std::shared_ptr<const PhotoSize> Thumbnail{};  ///< thumbnail, if any
  std::int64_t FileSize = 0;                     ///< size in bytes
};

/// A voice note.
struct Voice {
  std::string FileID{};       ///< identifier of the stored file
  std::int64_t Duration = 0;  ///< playing time in seconds
  std::string MimeType{};     ///< MIME type
  std::int64_t FileSize = 0;  ///< size in bytes
};

/// A phone contact.
struct Contact {
  std::string PhoneNumber{};  ///< phone number
  std::string FirstName{};    ///< first name
  std::string LastName{};     ///< last name
  std::int64_t UserID = 0;    ///< the contact's account, 0 when unknown
};

/// A point on the map.
struct Location {
  double Longitude = 0;  ///< longitude in degrees
  double Latitude = 0;   ///< latitude in degrees
};

/// A venue.
struct Venue {
  larkwire::Location Location{};  ///< where it is
  std::string Title{};            ///< name
  std::string Address{};          ///< address
  std::string FoursquareID{};     ///< Foursquare identifier
};

/// One message in a chat.
struct LARKWIRE_EXPORT Message {
  std::int64_t MessageID = 0;                               ///< identifier within the chat
  std::shared_ptr<const User> From{};                       ///< sender; absent in channels
  std::int64_t Date = 0;                                    ///< Unix time it was sent
  std::shared_ptr<const larkwire::Chat> Chat{};             ///< the chat it belongs to
  std::shared_ptr<const User> ForwardFrom{};                ///< original sender of a forward
  std::shared_ptr<const larkwire::Chat> ForwardFromChat{};  ///< original channel of a forward
  std::int64_t ForwardFromMessageID = 0;                    ///< message id in that channel
  std::int64_t ForwardDate = 0;                             ///< Unix time of the original
  std::shared_ptr<const Message> ReplyToMessage{};          ///< the message this one answers
  std::int64_t EditDate = 0;                                ///< Unix time of the last edit
  std::string Text{};                                       ///< the text, UTF-8
  std::optional<std::vector<MessageEntity>> Entities{};     ///< special spans of Text
  std::shared_ptr<const larkwire::Audio> Audio{};           ///< an audio file
  std::shared_ptr<const larkwire::Document> Document{};     ///< a general file
  std::shared_ptr<const larkwire::Game> Game{};             ///< a game
  std::optional<std::vector<PhotoSize>> Photo{};            ///< a photo in several sizes
  std::shared_ptr<const larkwire::Sticker> Sticker{};       ///< a sticker
  std::shared_ptr<const larkwire::Video> Video{};           ///< a video
  std::shared_ptr<const larkwire::VideoNote> VideoNote{};   ///< a video note
  std::shared_ptr<const larkwire::Voice> Voice{};           ///< a voice note
  std::string Caption{};                                    ///< caption of a file
  std::shared_ptr<const larkwire::Contact> Contact{};       ///< a shared contact
  std::shared_ptr<const larkwire::Location> Location{};     ///< a shared location
  std::shared_ptr<const larkwire::Venue> Venue{};           ///< a shared venue
  std::shared_ptr<const User> NewChatMember{};              ///< a member who joined
  std::shared_ptr<const User> LeftChatMember{};             ///< a member who left
  std::string NewChatTitle{};                               ///< the chat's new title
  std::optional<std::vector<PhotoSize>> NewChatPhoto{};     ///< the chat's new photo
  bool DeleteChatPhoto = false;                             ///< the chat photo was deleted
  bool GroupChatCreated = false;                            ///< the group was created
  bool SuperGroupChatCreated = false;                       ///< the supergroup was created
  bool ChannelChatCreated = false;                          ///< the channel was created
  std::int64_t MigrateToChatID = 0;                         ///< the group moved to this supergroup
  std::int64_t MigrateFromChatID = 0;                       ///< the supergroup came from this group
  std::shared_ptr<const Message> PinnedMessage{};           ///< the message that was pinned

  /// The moment Date names, in the process's local time zone.
  LocalTime Time() const;
  /// True when Text starts with "/".
  bool IsCommand() const noexcept;
  /// The command word without "/" and without any "@botname"; "" when not a command.
  std::string Command() const;
  /// Everything after the first space of a command; "" when none.
  std::string CommandArguments() const;
};

/// An inline query addressed to the bot.
struct InlineQuery {
  std::string ID{};                                      ///< the query's identifier
  std::shared_ptr<const User> From{};                    ///< who asked
  std::shared_ptr<const larkwire::Location> Location{};  ///< where, when the user shares it
  std::string Query{};                                   ///< the query text
  std::string Offset{};                                  ///< the offset of results to return
};

/// The inline result a user chose.
struct ChosenInlineResult {
  std::string ResultID{};                                ///< the chosen result's identifier
  std::shared_ptr<const User> From{};                    ///< who chose it
  std::shared_ptr<const larkwire::Location> Location{};  ///< where, when the user shares it
  std::string InlineMessageID{};                         ///< the message sent with it
  std::string Query{};                                   ///< the query that produced it
};

/// A press of an inline keyboard button.
struct CallbackQuery {
  std::string ID{};                                    ///< the query's identifier
  std::shared_ptr<const User> From{};                  ///< who pressed
  std::shared_ptr<const larkwire::Message> Message{};  ///< the message the button was on
  std::string InlineMessageID{};                       ///< the inline message the button was on
  std::string ChatInstance{};                          ///< the chat the message was in, opaque
  std::string Data{};                                  ///< the button's callback data
  std::string GameShortName{};                         ///< the game to start
};

/// One event the service holds for the bot; test each part in turn.
struct Update {
  std::int64_t UpdateID = 0;                                                 ///< sequence number
  std::shared_ptr<const larkwire::Message> Message{};                        ///< a new message
  std::shared_ptr<const larkwire::Message> EditedMessage{};                  ///< an edited message
  std::shared_ptr<const larkwire::Message> ChannelPost{};                    ///< a new channel post
  std::shared_ptr<const larkwire::Message> EditedChannelPost{};              ///< an edited channel post
  std::shared_ptr<const larkwire::InlineQuery> InlineQuery{};                ///< an inline query
  std::shared_ptr<const larkwire::ChosenInlineResult> ChosenInlineResult{};  ///< a chosen inline result
  std::shared_ptr<const larkwire::CallbackQuery> CallbackQuery{};            ///< a button press
};

/// A stored file, resolved by "getFile".
struct LARKWIRE_EXPORT File {
  std::string FileID{};       ///< the file's identifier
  std::int64_t FileSize = 0;  ///< size in bytes; 0 when unknown
  std::string FilePath{};     ///< the path the download link ends with

  /// The download link: base_url (pass the client's BaseURL for another service),
  /// "/file/bot", token, "/", FilePath, unescaped. It holds the token: never log it.
  std::string Link(std::string_view token, std::string_view base_url = ServiceBaseURL) const;
  /// True when FilePath is an absolute local path, as a local Bot API server
  /// gives it; such a file is read from disk, not fetched from Link.
  bool IsLocalPath() const;
  /// FilePath when it is an absolute local path without "." or ".." segments
  /// or NUL bytes, else "": safe to open as it stands.
  std::string LocalPath() const;
};

/// A user's profile pictures.
struct UserProfilePhotos {
  std::int64_t TotalCount = 0;                   ///< how many pictures in all
  std::vector<std::vector<PhotoSize>> Photos{};  ///< each picture in its sizes
};

/// The empty record a button carries to start a game.
struct CallbackGame {};

/// One button of an inline keyboard; the optional texts keep absent apart from empty.
struct InlineKeyboardButton {
  std::string Text{};                                            ///< label
  std::optional<std::string> URL{};                              ///< link to open
  std::optional<std::string> CallbackData{};                     ///< data sent back in a callback query
  std::optional<std::string> SwitchInlineQuery{};                ///< inline query to start in another chat
  std::optional<std::string> SwitchInlineQueryCurrentChat{};     ///< inline query to start in this chat
  std::shared_ptr<const larkwire::CallbackGame> CallbackGame{};  ///< game to start
};

/// One row of an inline keyboard; absent rows are written as null.
using InlineKeyboardRow = std::optional<std::vector<InlineKeyboardButton>>;

/// A keyboard shown under a message.
struct InlineKeyboardMarkup {
  std::optional<std::vector<InlineKeyboardRow>> InlineKeyboard{};  ///< the rows; null when absent
};

/// Asks the client to remove the custom keyboard.
struct ReplyKeyboardRemove {
  bool RemoveKeyboard = false;  ///< remove it
  bool Selective = false;       ///< only for the users the message names
};

/// The text message an inline result sends.
struct InputTextMessageContent {
  std::string Text{};                  ///< the text
  std::string ParseMode{};             ///< "Markdown", "HTML" or ""
  bool DisableWebPagePreview = false;  ///< no link previews
};

// Inline query results. Each starts with Type and ID; ReplyMarkup and
// InputMessageContent are left out of the JSON when absent.

/// An inline result that links to an article or sends a text.
struct InlineQueryResultArticle {
  std::string Type{};                                         ///< "article"
  std::string ID{};                                           ///< unique identifier of the result
  std::string Title{};                                        ///< title
  Encodable InputMessageContent{};                            ///< the message sent when chosen
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  std::string URL{};                                          ///< link of the article
  bool HideURL = false;                                       ///< do not show URL in the result
  std::string Description{};                                  ///< short description
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::int64_t ThumbWidth = 0;                                ///< thumbnail width
  std::int64_t ThumbHeight = 0;                               ///< thumbnail height
};

/// An inline result that sends a photo by link.
struct InlineQueryResultPhoto {
  std::string Type{};                                         ///< "photo"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the photo
  std::string MimeType{};                                     ///< MIME type
  std::int64_t Width = 0;                                     ///< width in pixels
  std::int64_t Height = 0;                                    ///< height in pixels
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::string Title{};                                        ///< title
  std::string Description{};                                  ///< short description
  std::string Caption{};                                      ///< caption
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the photo
};

/// An inline result that sends an animated GIF by link.
struct InlineQueryResultGIF {
  std::string Type{};                                         ///< "gif"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the GIF
  std::int64_t Width = 0;                                     ///< width in pixels
  std::int64_t Height = 0;                                    ///< height in pixels
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the GIF
};

/// An inline result that sends a silent MPEG-4 animation by link.
struct InlineQueryResultMPEG4GIF {
  std::string Type{};                                         ///< "mpeg4_gif"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the MPEG-4 file
  std::int64_t Width = 0;                                     ///< width in pixels
  std::int64_t Height = 0;                                    ///< height in pixels
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the animation
};

/// An inline result that sends a video or a page with one, by link.
struct InlineQueryResultVideo {
  std::string Type{};                                         ///< "video"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the video or its page
  std::string MimeType{};                                     ///< "text/html" or "video/mp4"
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::int64_t Width = 0;                                     ///< width in pixels
  std::int64_t Height = 0;                                    ///< height in pixels
  std::int64_t Duration = 0;                                  ///< playing time in seconds
  std::string Description{};                                  ///< short description
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the video
};

/// An inline result that sends an audio file by link.
struct InlineQueryResultAudio {
  std::string Type{};                                         ///< "audio"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the audio file
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::string Performer{};                                    ///< performer
  std::int64_t Duration = 0;                                  ///< playing time in seconds
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the audio
};

/// An inline result that sends a voice note by link.
struct InlineQueryResultVoice {
  std::string Type{};                                         ///< "voice"
  std::string ID{};                                           ///< unique identifier of the result
  std::string URL{};                                          ///< link of the voice note
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::int64_t Duration = 0;                                  ///< playing time in seconds
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the voice note
};

/// An inline result that sends a document by link.
struct InlineQueryResultDocument {
  std::string Type{};                                         ///< "document"
  std::string ID{};                                           ///< unique identifier of the result
  std::string Title{};                                        ///< title
  std::string Caption{};                                      ///< caption
  std::string URL{};                                          ///< link of the file
  std::string MimeType{};                                     ///< "application/pdf" or "application/zip"
  std::string Description{};                                  ///< short description
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the file
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::int64_t ThumbWidth = 0;                                ///< thumbnail width
  std::int64_t ThumbHeight = 0;                               ///< thumbnail height
};

/// An inline result that sends a point on the map.
struct InlineQueryResultLocation {
  std::string Type{};                                         ///< "location"
  std::string ID{};                                           ///< unique identifier of the result
  double Latitude = 0;                                        ///< latitude in degrees
  double Longitude = 0;                                       ///< longitude in degrees
  std::string Title{};                                        ///< title
  std::shared_ptr<const InlineKeyboardMarkup> ReplyMarkup{};  ///< keyboard under the sent message
  Encodable InputMessageContent{};                            ///< a message sent instead of the location
  std::string ThumbURL{};                                     ///< link of a thumbnail
  std::int64_t ThumbWidth = 0;                                ///< thumbnail width
  std::int64_t ThumbHeight = 0;                               ///< thumbnail height
};

// Every record and its use, one line each (types.cpp instantiates the
// operations of each use, and checks its list against this one).
namespace detail {
// clang-format off
// Records the service sends, also in lists.
template <> inline constexpr RecordUse kRecordUse<User> = RecordUse::ReadInLists;
template <> inline constexpr RecordUse kRecordUse<Chat> = RecordUse::ReadInLists;
template <> inline constexpr RecordUse kRecordUse<MessageEntity> = RecordUse::ReadInLists;
template <> inline constexpr RecordUse kRecordUse<PhotoSize> = RecordUse::ReadInLists;
template <> inline constexpr RecordUse kRecordUse<Message> = RecordUse::ReadInLists;
template <> inline constexpr RecordUse kRecordUse<Update> = RecordUse::ReadInLists;
// Records the service sends.
template <> inline constexpr RecordUse kRecordUse<ResponseParameters> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<APIResponse> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Audio> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Document> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Animation> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Game> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Sticker> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Video> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<VideoNote> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Voice> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Contact> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Location> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<Venue> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<InlineQuery> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<ChosenInlineResult> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<CallbackQuery> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<File> = RecordUse::Read;
template <> inline constexpr RecordUse kRecordUse<UserProfilePhotos> = RecordUse::Read;
// Records programs send.
template <> inline constexpr RecordUse kRecordUse<CallbackGame> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineKeyboardButton> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineKeyboardMarkup> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<ReplyKeyboardRemove> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InputTextMessageContent> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultArticle> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultPhoto> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultGIF> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultMPEG4GIF> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultVideo> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultAudio> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultVoice> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultDocument> = RecordUse::Written;
template <> inline constexpr RecordUse kRecordUse<InlineQueryResultLocation> = RecordUse::Written;
// clang-format on
}  // namespace detail

}  // namespace larkwire
