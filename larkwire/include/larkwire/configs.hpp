// larkwire/configs.hpp: request configs, the records that say what to send.
//
// A config names its service method and renders its form fields; Send asks it
// through the Chattable and Fileable interfaces. Build one with a constructor
// from helpers.hpp and set further fields by name:
//   auto cfg = NewMessage(chat_id, "hello");
//   cfg.DisableNotification = true;
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"
#include "larkwire/files.hpp"
#include "larkwire/http.hpp"
#include "larkwire/markup.hpp"
#include "larkwire/methods/names.hpp"
#include "larkwire/methods/options.hpp"
#include "larkwire/types.hpp"
#include "larkwire/url.hpp"

namespace larkwire {

/// Form values: each field name with one or more texts, posted in byte order of the names.
using Values = std::map<std::string, std::vector<std::string>>;

/// Parameter map: the text fields of a multipart upload, one text per name.
using Params = std::map<std::string, std::string>;

/// A request that Send can post: a method name and its form fields.
class LARKWIRE_EXPORT Chattable {
 public:
  virtual ~Chattable() = default;
  /// The service method, e.g. "sendMessage".
  virtual std::string method() const = 0;
  /// A fresh set of form fields; an error stops the send.
  virtual Result<Values> values() const = 0;
};

/// A request that carries a file: a stored one named by its id, or a new upload.
class LARKWIRE_EXPORT Fileable : public Chattable {
 public:
  /// The file to upload.
  virtual FileValue getFile() const = 0;
  /// The field name of the file, e.g. "photo".
  virtual std::string name() const = 0;
  /// The text fields of an upload.
  virtual Result<Params> params() const = 0;
  /// True when the config names a stored file, so that nothing is uploaded.
  virtual bool useExistingFile() const = 0;
};

/// The fields of every config aimed at a chat.
struct BaseChat {
  std::int64_t ChatID = 0;            ///< the target chat
  std::string ChannelUsername{};      ///< addresses a channel instead of ChatID when set, as stored
  std::int64_t ReplyToMessageID = 0;  ///< the message this one answers; 0 for none
  Markup ReplyMarkup{};               ///< any of the four keyboards, or none
  bool DisableNotification = false;   ///< deliver silently
};

/// A text message.
struct LARKWIRE_EXPORT MessageConfig : BaseChat, MessageConfigOptions, Chattable {
  using Options = MessageConfigOptions;  ///< the further parameters, each sent only when set
  std::string Text{};                    ///< the text
  std::string ParseMode{};               ///< "Markdown", "HTML" or "" for plain text
  bool DisableWebPagePreview = false;    ///< no link previews
  std::string method() const override;
  Result<Values> values() const override;
};

/// A forward of an existing message.
struct LARKWIRE_EXPORT ForwardConfig : BaseChat, ForwardConfigOptions, Chattable {
  using Options = ForwardConfigOptions;  ///< the further parameters, each sent only when set
  std::int64_t FromChatID = 0;           ///< the chat the message is in
  std::string FromChannelUsername{};     ///< kept with the record; not sent
  std::int64_t MessageID = 0;            ///< the message to forward
  std::string method() const override;
  Result<Values> values() const override;
};

/// A point on the map.
struct LARKWIRE_EXPORT LocationConfig : BaseChat, LocationConfigOptions, Chattable {
  using Options = LocationConfigOptions;  ///< the further parameters, each sent only when set
  double Latitude = 0;                    ///< latitude in degrees
  double Longitude = 0;                   ///< longitude in degrees
  std::string method() const override;
  Result<Values> values() const override;
};

/// A venue.
struct LARKWIRE_EXPORT VenueConfig : BaseChat, VenueConfigOptions, Chattable {
  using Options = VenueConfigOptions;  ///< the further parameters, each sent only when set
  double Latitude = 0;                 ///< latitude in degrees
  double Longitude = 0;                ///< longitude in degrees
  std::string Title{};                 ///< name
  std::string Address{};               ///< address
  std::string FoursquareID{};          ///< Foursquare identifier; "" for none
  std::string method() const override;
  Result<Values> values() const override;
};

/// A phone contact.
struct LARKWIRE_EXPORT ContactConfig : BaseChat, ContactConfigOptions, Chattable {
  using Options = ContactConfigOptions;  ///< the further parameters, each sent only when set
  std::string PhoneNumber{};             ///< phone number
  std::string FirstName{};               ///< first name
  std::string LastName{};                ///< last name; may be empty
  std::string method() const override;
  Result<Values> values() const override;
};

/// A chat action such as "typing".
struct LARKWIRE_EXPORT ChatActionConfig : BaseChat, ChatActionConfigOptions, Chattable {
  using Options = ChatActionConfigOptions;  ///< the further parameters, each sent only when set
  std::string Action{};                     ///< the activity to show
  std::string method() const override;
  Result<Values> values() const override;
};

/// The fields of every file config.
struct BaseFile : BaseChat {
  FileValue File{};             ///< the new file; used when UseExisting is false
  std::string FileID{};         ///< a stored file; used when UseExisting is true
  bool UseExisting = false;     ///< name FileID instead of uploading File
  std::string MimeType{};       ///< MIME type declared with an upload
  std::int64_t FileSize = 0;    ///< size declared with an upload; sent only when above 0
  ProgressCallback Progress{};  ///< told the bytes sent and the total as an upload goes out; never sent
};

/// BaseFile together with the Fileable operations that read only its fields.
struct LARKWIRE_EXPORT BaseFileConfig : BaseFile, Fileable {
  /// The new file, File.
  FileValue getFile() const override { return File; }
  /// UseExisting.
  bool useExistingFile() const override { return UseExisting; }
};

/// A photo.
struct LARKWIRE_EXPORT PhotoConfig : BaseFileConfig, PhotoConfigOptions {
  using Options = PhotoConfigOptions;  ///< the further parameters, each sent only when set
  std::string Caption{};               ///< caption
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// An audio file.
struct LARKWIRE_EXPORT AudioConfig : BaseFileConfig, AudioConfigOptions {
  using Options = AudioConfigOptions;  ///< the further parameters, each sent only when set
  std::string Caption{};               ///< caption
  std::int64_t Duration = 0;           ///< playing time in seconds
  std::string Performer{};             ///< performer
  std::string Title{};                 ///< title
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// A general file.
struct LARKWIRE_EXPORT DocumentConfig : BaseFileConfig, DocumentConfigOptions {
  using Options = DocumentConfigOptions;  ///< the further parameters, each sent only when set
  std::string Caption{};                  ///< caption
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// A sticker.
struct LARKWIRE_EXPORT StickerConfig : BaseFileConfig, StickerConfigOptions {
  using Options = StickerConfigOptions;  ///< the further parameters, each sent only when set
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// A video.
struct LARKWIRE_EXPORT VideoConfig : BaseFileConfig, VideoConfigOptions {
  using Options = VideoConfigOptions;  ///< the further parameters, each sent only when set
  std::int64_t Duration = 0;           ///< playing time in seconds
  std::string Caption{};               ///< caption
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// A round video note.
struct LARKWIRE_EXPORT VideoNoteConfig : BaseFileConfig, VideoNoteConfigOptions {
  using Options = VideoNoteConfigOptions;  ///< the further parameters, each sent only when set
  std::int64_t Duration = 0;               ///< playing time in seconds
  std::int64_t Length = 0;                 ///< width and height in pixels
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// A voice note.
struct LARKWIRE_EXPORT VoiceConfig : BaseFileConfig, VoiceConfigOptions {
  using Options = VoiceConfigOptions;  ///< the further parameters, each sent only when set
  std::string Caption{};               ///< caption
  std::int64_t Duration = 0;           ///< playing time in seconds
  std::string method() const override;
  std::string name() const override;
  Result<Values> values() const override;
  Result<Params> params() const override;
};

/// The parameters of one "getUpdates" poll.
struct UpdateConfig {
  std::int64_t Offset = 0;   ///< first update wanted; sent when not 0
  std::int64_t Limit = 0;    ///< most updates wanted; sent when above 0
  std::int64_t Timeout = 0;  ///< long-poll seconds; sent when above 0
  /// The kinds of update wanted ("message", "callback_query", ...); sent when set, as a JSON list.
  std::optional<std::vector<std::string>> AllowedUpdates{};
};

/// A webhook registration.
struct WebhookConfig {
  std::optional<larkwire::URL> URL{};  ///< where the service pushes updates; absent when the link did not parse
  FileValue Certificate{};             ///< the receiving server's certificate; empty for none
  std::int64_t MaxConnections = 0;     ///< sent when not 0
  std::string SecretToken{};           ///< sent as "secret_token" when set; the service echoes it in a header
  std::optional<std::string>
      IPAddress{};  ///< the fixed address to send updates to, instead of the URL's; sent when set
  /// The kinds of update wanted ("message", "callback_query", ...); sent when set, as a JSON list.
  std::optional<std::vector<std::string>> AllowedUpdates{};
  std::optional<bool> DropPendingUpdates{};  ///< drop the updates waiting now; sent when set
};

/// The parameter of "getFile".
struct FileConfig {
  std::string FileID{};  ///< the file to resolve
};

/// The parameters of "getUserProfilePhotos".
struct UserProfilePhotosConfig {
  std::int64_t UserID = 0;  ///< whose pictures
  std::int64_t Offset = 0;  ///< pictures to skip; sent when not 0
  std::int64_t Limit = 0;   ///< most pictures wanted; sent when not 0
};

/// The fields of every edit: which message, and the keyboard it carries afterwards.
struct BaseEdit {
  std::int64_t ChatID = 0;        ///< the chat of the message
  std::string ChannelUsername{};  ///< addresses a channel instead of ChatID when set
  std::int64_t MessageID = 0;     ///< the message to change
  std::string InlineMessageID{};  ///< names an inline message instead of chat and message
  Markup ReplyMarkup{};           ///< the new keyboard, an InlineKeyboardMarkup; none for none
};

/// A new text for a message.
struct LARKWIRE_EXPORT EditMessageTextConfig : BaseEdit, EditMessageTextConfigOptions, Chattable {
  using Options = EditMessageTextConfigOptions;  ///< the further parameters, each sent only when set
  std::string Text{};                            ///< the new text
  std::string ParseMode{};                       ///< markup language of Text; sent even when empty
  bool DisableWebPagePreview = false;            ///< no link previews
  std::string method() const override;
  Result<Values> values() const override;
};

/// A new caption for a message.
struct LARKWIRE_EXPORT EditMessageCaptionConfig : BaseEdit, EditMessageCaptionConfigOptions, Chattable {
  using Options = EditMessageCaptionConfigOptions;  ///< the further parameters, each sent only when set
  std::string Caption{};                            ///< the new caption
  std::string method() const override;
  Result<Values> values() const override;
};

/// A new inline keyboard for a message.
struct LARKWIRE_EXPORT EditMessageReplyMarkupConfig : BaseEdit, EditMessageReplyMarkupConfigOptions, Chattable {
  using Options = EditMessageReplyMarkupConfigOptions;  ///< the further parameters, each sent only when set
  std::string method() const override;
  Result<Values> values() const override;
};

/// The deletion of a message.
struct LARKWIRE_EXPORT DeleteMessageConfig : DeleteMessageConfigOptions, Chattable {
  using Options = DeleteMessageConfigOptions;  ///< the further parameters, each sent only when set
  std::int64_t ChatID = 0;                     ///< the chat
  std::int64_t MessageID = 0;                  ///< the message to delete
  std::string method() const override;
  Result<Values> values() const override;
};

}  // namespace larkwire
