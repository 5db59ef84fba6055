// larkwire/call_support.hpp: the parameter kinds every method config shares, and what
// BotAPI::Call needs to know of a config.
//
//   larkwire::SendMediaGroupConfig album{.ChatID = chat_id};
//   album.Media.push_back(larkwire::InputMediaPhoto{.Type = "photo", .Media = larkwire::Attach("one")});
//   album.Attachments.push_back({"one", larkwire::FilePath{"one.jpg"}});
//   auto [messages, err] = bot->Call(album);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/export.hpp"
#include "larkwire/markup.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

/// A new file that a record inside a config names by "attach://" and Name, sent as the part Name.
struct Attachment {
  std::string Name{};  ///< the part's name: letters, digits, "_" and "-"
  FileValue File{};    ///< the file: a path, bytes or a stream
};

/// The text a record carries to name the attachment `name`: "attach://" and name.
inline std::string Attach(std::string_view name) { return "attach://" + std::string(name); }

/// The result of a method that answers the changed Message, or true when the message was an inline one.
struct MessageOrBool : std::variant<bool, Message> {
  using variant::variant;
  using variant::operator=;
  /// The message, or null when the service answered a flag.
  const Message* message() const noexcept { return std::get_if<Message>(this); }
};

namespace detail {

/// What the library knows of one method config (its name, parameters and result); defined inside the library.
struct MethodInfo;

/// The method of config type C; made in the library for every config.
template <class C>
LARKWIRE_EXPORT const MethodInfo& methodOf() noexcept;

/// The result type of config C: its `Result`.
template <class C>
struct ResultOfConfig {
  using type = typename C::Result;
};

// Today's configs name their results here.
template <>
struct ResultOfConfig<MessageConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<ForwardConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<LocationConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<VenueConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<ContactConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<ChatActionConfig> {
  using type = bool;
};
template <>
struct ResultOfConfig<PhotoConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<AudioConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<DocumentConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<StickerConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<VideoConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<VideoNoteConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<VoiceConfig> {
  using type = Message;
};
template <>
struct ResultOfConfig<EditMessageTextConfig> {
  using type = MessageOrBool;
};
template <>
struct ResultOfConfig<EditMessageCaptionConfig> {
  using type = MessageOrBool;
};
template <>
struct ResultOfConfig<EditMessageReplyMarkupConfig> {
  using type = MessageOrBool;
};
template <>
struct ResultOfConfig<DeleteMessageConfig> {
  using type = bool;
};
template <>
struct ResultOfConfig<UpdateConfig> {
  using type = std::vector<Update>;
};
template <>
struct ResultOfConfig<WebhookConfig> {
  using type = bool;
};
template <>
struct ResultOfConfig<FileConfig> {
  using type = File;
};
template <>
struct ResultOfConfig<UserProfilePhotosConfig> {
  using type = UserProfilePhotos;
};

}  // namespace detail

/// What BotAPI::Call gives for config type C: Message, bool, MessageOrBool, a list, a record...
template <class C>
using ResultOf = typename detail::ResultOfConfig<C>::type;

}  // namespace larkwire
