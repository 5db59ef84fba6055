// records.hpp: the field table of every record.
//
// One RecordTable specialisation per record, listing each field once, in
// declaration order: debug name, JSON key, member and (for members left out of
// the JSON when absent) Omit::WhenAbsent. Tables only: the jobs done with them
// live in record_decode.hpp, record_encode.hpp, record_debug.hpp,
// record_reuse.hpp and answer_decode.hpp.
#pragma once

#include <string_view>
#include <tuple>

#include "larkwire/types.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

// One field per line reads best.
// clang-format off
template <>
struct RecordTable<User> {
  // A view of a string literal, which lives as long as the program, so the name can be passed
  // around without copying. In every table here it repeats the C++ type's name by hand, so
  // renaming a record means changing this string too.
  static constexpr std::string_view kName = "User";
  // The tuple type is deduced because an entry's type may follow its member's type. Static
  // constexpr members are implicitly inline, so several source files can include this header
  // without duplicate definitions. The first string of an entry repeats the member's name; a
  // renamed member breaks the build at the pointer, but not at the string.
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &User::ID),
      field("FirstName", "first_name", &User::FirstName),
      field("LastName", "last_name", &User::LastName),
      field("UserName", "username", &User::UserName));
};

// An explicit specialisation has to be declared before anything instantiates RecordTable for that
// type, so code that uses the tables must see this header first.
template <>
struct RecordTable<Chat> {
  static constexpr std::string_view kName = "Chat";
  // The keys can't be derived from the member names by rule: UserName is "username" without an
  // underscore, and AllMembersAreAdmins is spelt out as "all_members_are_administrators". That is
  // why each entry gives both.
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &Chat::ID),
      field("Type", "type", &Chat::Type),
      field("Title", "title", &Chat::Title),
      field("UserName", "username", &Chat::UserName),
      field("FirstName", "first_name", &Chat::FirstName),
      field("LastName", "last_name", &Chat::LastName),
      field("AllMembersAreAdmins", "all_members_are_administrators", &Chat::AllMembersAreAdmins));
};

template <>
struct RecordTable<ResponseParameters> {
  static constexpr std::string_view kName = "ResponseParameters";
  // Message has a "migrate_to_chat_id" of its own. The two entries are independent, so a change to
  // one does not reach the other.
  static constexpr auto kFields = std::make_tuple(
      field("MigrateToChatID", "migrate_to_chat_id", &ResponseParameters::MigrateToChatID),
      field("RetryAfter", "retry_after", &ResponseParameters::RetryAfter));
};

template <>
struct RecordTable<APIResponse> {
  static constexpr std::string_view kName = "APIResponse";
  // Result is the one entry in these tables made with rawField instead of field. Keep that
  // distinction when editing: the other four members, Parameters included, go through the ordinary
  // path.
  static constexpr auto kFields = std::make_tuple(
      field("Ok", "ok", &APIResponse::Ok),
      rawField("Result", "result", &APIResponse::Result),
      field("ErrorCode", "error_code", &APIResponse::ErrorCode),
      field("Description", "description", &APIResponse::Description),
      field("Parameters", "parameters", &APIResponse::Parameters));
};

// Message records and their content.

template <>
struct RecordTable<MessageEntity> {
  using R = MessageEntity;
  static constexpr std::string_view kName = "MessageEntity";
  // R stands for the record being described, so a table copied for a new record needs its alias
  // changed and the entries follow. Qualifying with R also makes it plain that R::User is the
  // member, not the record type of the same name.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("Offset", "offset", &R::Offset),
      field("Length", "length", &R::Length),
      field("URL", "url", &R::URL),
      field("User", "user", &R::User));
};

template <>
struct RecordTable<PhotoSize> {
  using R = PhotoSize;
  static constexpr std::string_view kName = "PhotoSize";
  // Only the member pointer ties a key to its storage. If the pointers for Width and Height were
  // swapped and both had the same type, it would still compile, and {"width": 90, "height": 60}
  // would be stored as Width 60 and Height 90.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Width", "width", &R::Width),
      field("Height", "height", &R::Height),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Audio> {
  using R = Audio;
  static constexpr std::string_view kName = "Audio";
  // Performer and Title are what this table has beyond Voice; the other four keys are the same in
  // both, though each table lists them for itself.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Duration", "duration", &R::Duration),
      field("Performer", "performer", &R::Performer),
      field("Title", "title", &R::Title),
      field("MimeType", "mime_type", &R::MimeType),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Document> {
  using R = Document;
  static constexpr std::string_view kName = "Document";
  // The member is Thumbnail but the key is "thumb". Debug names and JSON keys therefore differ
  // here by more than case and underscores.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Thumbnail", "thumb", &R::Thumbnail),
      field("FileName", "file_name", &R::FileName),
      field("MimeType", "mime_type", &R::MimeType),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Animation> {
  using R = Animation;
  static constexpr std::string_view kName = "Animation";
  // Has the same five keys as Document, but the member behind "thumb" is called Thumb here, not
  // Thumbnail, so the entry can't simply be copied between the two.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Thumb", "thumb", &R::Thumb),
      field("FileName", "file_name", &R::FileName),
      field("MimeType", "mime_type", &R::MimeType),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Game> {
  using R = Game;
  static constexpr std::string_view kName = "Game";
  // The list that goes with Text has the key "text_entities" here, whereas Message uses plain
  // "entities" for its own.
  static constexpr auto kFields = std::make_tuple(
      field("Title", "title", &R::Title),
      field("Description", "description", &R::Description),
      field("Photo", "photo", &R::Photo),
      field("Text", "text", &R::Text),
      field("TextEntities", "text_entities", &R::TextEntities),
      field("Animation", "animation", &R::Animation));
};

template <>
struct RecordTable<Sticker> {
  using R = Sticker;
  static constexpr std::string_view kName = "Sticker";
  // Thumbnail again maps to "thumb". Emoji sits between it and FileSize because the entries follow
  // the order of the members, not any grouping by meaning.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Width", "width", &R::Width),
      field("Height", "height", &R::Height),
      field("Thumbnail", "thumb", &R::Thumbnail),
      field("Emoji", "emoji", &R::Emoji),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Video> {
  using R = Video;
  static constexpr std::string_view kName = "Video";
  // Sizes and duration use bare keys here ("width", "height", "duration"). InlineQueryResultVideo
  // puts "video_" before the same names, so the two tables' entries are not interchangeable.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Width", "width", &R::Width),
      field("Height", "height", &R::Height),
      field("Duration", "duration", &R::Duration),
      field("Thumbnail", "thumb", &R::Thumbnail),
      field("MimeType", "mime_type", &R::MimeType),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<VideoNote> {
  using R = VideoNote;
  static constexpr std::string_view kName = "VideoNote";
  // A single Length takes the place of a width and a height. MessageEntity also has a "length"
  // key; that causes no clash, since a key has to be unique only within its own table.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Length", "length", &R::Length),
      field("Duration", "duration", &R::Duration),
      field("Thumbnail", "thumb", &R::Thumbnail),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Voice> {
  using R = Voice;
  static constexpr std::string_view kName = "Voice";
  // There is no title or performer entry as in Audio, so this table gives those keys no member to
  // go to.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("Duration", "duration", &R::Duration),
      field("MimeType", "mime_type", &R::MimeType),
      field("FileSize", "file_size", &R::FileSize));
};

template <>
struct RecordTable<Contact> {
  using R = Contact;
  static constexpr std::string_view kName = "Contact";
  // UserID is a bare identifier under "user_id", not a nested user under "user" as in
  // MessageEntity. The names are the contact's own entries and are not taken from a User.
  static constexpr auto kFields = std::make_tuple(
      field("PhoneNumber", "phone_number", &R::PhoneNumber),
      field("FirstName", "first_name", &R::FirstName),
      field("LastName", "last_name", &R::LastName),
      field("UserID", "user_id", &R::UserID));
};

template <>
struct RecordTable<Location> {
  using R = Location;
  static constexpr std::string_view kName = "Location";
  // Longitude comes first here, while InlineQueryResultLocation lists Latitude first. Pair the two
  // by name and never by position, or the coordinates are swapped.
  static constexpr auto kFields = std::make_tuple(
      field("Longitude", "longitude", &R::Longitude),
      field("Latitude", "latitude", &R::Latitude));
};

template <>
struct RecordTable<Venue> {
  using R = Venue;
  static constexpr std::string_view kName = "Venue";
  // The coordinates have no entries of their own; they sit one level down, under "location".
  // InlineQueryResultLocation is laid out the other way, with latitude and longitude directly
  // among its keys.
  static constexpr auto kFields = std::make_tuple(
      field("Location", "location", &R::Location),
      field("Title", "title", &R::Title),
      field("Address", "address", &R::Address),
      field("FoursquareID", "foursquare_id", &R::FoursquareID));
};

template <>
struct RecordTable<Message> {
  using R = Message;
  static constexpr std::string_view kName = "Message";
  // The longest table, with 35 entries. None is marked Omit::WhenAbsent, so the table asks for no
  // key to be dropped when a message lacks that content. Two keys are easy to get wrong:
  // SuperGroupChatCreated is "supergroup_chat_created", with no underscore inside "supergroup",
  // and the identifier is "message_id", not "id". A new kind of content needs a member in the
  // record and an entry here at the matching place.
  static constexpr auto kFields = std::make_tuple(
      field("MessageID", "message_id", &R::MessageID),
      field("From", "from", &R::From),
      field("Date", "date", &R::Date),
      field("Chat", "chat", &R::Chat),
      field("ForwardFrom", "forward_from", &R::ForwardFrom),
      field("ForwardFromChat", "forward_from_chat", &R::ForwardFromChat),
      field("ForwardFromMessageID", "forward_from_message_id", &R::ForwardFromMessageID),
      field("ForwardDate", "forward_date", &R::ForwardDate),
      field("ReplyToMessage", "reply_to_message", &R::ReplyToMessage),
      field("EditDate", "edit_date", &R::EditDate),
      field("Text", "text", &R::Text),
      field("Entities", "entities", &R::Entities),
      field("Audio", "audio", &R::Audio),
      field("Document", "document", &R::Document),
      field("Game", "game", &R::Game),
      field("Photo", "photo", &R::Photo),
      field("Sticker", "sticker", &R::Sticker),
      field("Video", "video", &R::Video),
      field("VideoNote", "video_note", &R::VideoNote),
      field("Voice", "voice", &R::Voice),
      field("Caption", "caption", &R::Caption),
      field("Contact", "contact", &R::Contact),
      field("Location", "location", &R::Location),
      field("Venue", "venue", &R::Venue),
      field("NewChatMember", "new_chat_member", &R::NewChatMember),
      field("LeftChatMember", "left_chat_member", &R::LeftChatMember),
      field("NewChatTitle", "new_chat_title", &R::NewChatTitle),
      field("NewChatPhoto", "new_chat_photo", &R::NewChatPhoto),
      field("DeleteChatPhoto", "delete_chat_photo", &R::DeleteChatPhoto),
      field("GroupChatCreated", "group_chat_created", &R::GroupChatCreated),
      field("SuperGroupChatCreated", "supergroup_chat_created", &R::SuperGroupChatCreated),
      field("ChannelChatCreated", "channel_chat_created", &R::ChannelChatCreated),
      field("MigrateToChatID", "migrate_to_chat_id", &R::MigrateToChatID),
      field("MigrateFromChatID", "migrate_from_chat_id", &R::MigrateFromChatID),
      field("PinnedMessage", "pinned_message", &R::PinnedMessage));
};

// Updates and what they carry.

template <>
struct RecordTable<InlineQuery> {
  using R = InlineQuery;
  static constexpr std::string_view kName = "InlineQuery";
  // The query's identifier is under plain "id". Offset shares its key with the one in
  // MessageEntity, but it belongs to a different record and need not have the same type.
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &R::ID),
      field("From", "from", &R::From),
      field("Location", "location", &R::Location),
      field("Query", "query", &R::Query),
      field("Offset", "offset", &R::Offset));
};

template <>
struct RecordTable<ChosenInlineResult> {
  using R = ChosenInlineResult;
  static constexpr std::string_view kName = "ChosenInlineResult";
  // The identifier here is "result_id", naming the chosen result, and there is no "id" entry as
  // there is in InlineQuery. Query and Location keep the keys they have there.
  static constexpr auto kFields = std::make_tuple(
      field("ResultID", "result_id", &R::ResultID),
      field("From", "from", &R::From),
      field("Location", "location", &R::Location),
      field("InlineMessageID", "inline_message_id", &R::InlineMessageID),
      field("Query", "query", &R::Query));
};

template <>
struct RecordTable<CallbackQuery> {
  using R = CallbackQuery;
  static constexpr std::string_view kName = "CallbackQuery";
  // Data is under "data" here, while the button's member for it is CallbackData under
  // "callback_data". The two spellings belong to different records and must not be made alike.
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &R::ID),
      field("From", "from", &R::From),
      field("Message", "message", &R::Message),
      field("InlineMessageID", "inline_message_id", &R::InlineMessageID),
      field("ChatInstance", "chat_instance", &R::ChatInstance),
      field("Data", "data", &R::Data),
      field("GameShortName", "game_short_name", &R::GameShortName));
};

template <>
struct RecordTable<Update> {
  using R = Update;
  static constexpr std::string_view kName = "Update";
  // Apart from UpdateID, each entry is one kind of event. Four of them carry posts and differ only
  // in the key: "message", "edited_message", "channel_post" and "edited_channel_post". The table
  // does not enforce that just one is set, so code that reads an update has to test the members
  // itself.
  static constexpr auto kFields = std::make_tuple(
      field("UpdateID", "update_id", &R::UpdateID),
      field("Message", "message", &R::Message),
      field("EditedMessage", "edited_message", &R::EditedMessage),
      field("ChannelPost", "channel_post", &R::ChannelPost),
      field("EditedChannelPost", "edited_channel_post", &R::EditedChannelPost),
      field("InlineQuery", "inline_query", &R::InlineQuery),
      field("ChosenInlineResult", "chosen_inline_result", &R::ChosenInlineResult),
      field("CallbackQuery", "callback_query", &R::CallbackQuery));
};

// Stored files and profile pictures.

template <>
struct RecordTable<File> {
  using R = File;
  static constexpr std::string_view kName = "File";
  // FileSize comes before FilePath, unlike the media tables above, where FileSize is the last
  // entry.
  static constexpr auto kFields = std::make_tuple(
      field("FileID", "file_id", &R::FileID),
      field("FileSize", "file_size", &R::FileSize),
      field("FilePath", "file_path", &R::FilePath));
};

template <>
struct RecordTable<UserProfilePhotos> {
  using R = UserProfilePhotos;
  static constexpr std::string_view kName = "UserProfilePhotos";
  // TotalCount is read and written as a value of its own. Nothing in the table ties it to the
  // number of items in Photos, so the two may differ.
  static constexpr auto kFields = std::make_tuple(
      field("TotalCount", "total_count", &R::TotalCount),
      field("Photos", "photos", &R::Photos));
};

// Keyboards, keyboard removal, inline message content and inline query results.

template <>
struct RecordTable<CallbackGame> {
  static constexpr std::string_view kName = "CallbackGame";
  // A record without fields still needs its table, because code written for any record names kName
  // and kFields. The empty tuple makes a walk over the fields do nothing. With no members to point
  // to, there is no need for the R alias either.
  static constexpr auto kFields = std::make_tuple();
};

template <>
struct RecordTable<InlineKeyboardButton> {
  using R = InlineKeyboardButton;
  static constexpr std::string_view kName = "InlineKeyboardButton";
  // Only Text lacks the omit mark. A button with just Text and URL set is written with "text" and
  // "url", and the other four keys are left out instead of being sent empty. CallbackGame depends
  // on this most: it has no fields, so the presence of "callback_game" is all it can say.
  static constexpr auto kFields = std::make_tuple(
      field("Text", "text", &R::Text),
      field("URL", "url", &R::URL, Omit::WhenAbsent),
      field("CallbackData", "callback_data", &R::CallbackData, Omit::WhenAbsent),
      field("SwitchInlineQuery", "switch_inline_query", &R::SwitchInlineQuery, Omit::WhenAbsent),
      field("SwitchInlineQueryCurrentChat", "switch_inline_query_current_chat", &R::SwitchInlineQueryCurrentChat, Omit::WhenAbsent),
      field("CallbackGame", "callback_game", &R::CallbackGame, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineKeyboardMarkup> {
  using R = InlineKeyboardMarkup;
  static constexpr std::string_view kName = "InlineKeyboardMarkup";
  // The whole keyboard is one entry, with its rows and buttons inside the member's type. This is
  // the list-of-lists case for which makeType picks keepRows.
  static constexpr auto kFields = std::make_tuple(
      field("InlineKeyboard", "inline_keyboard", &R::InlineKeyboard));
};

template <>
struct RecordTable<ReplyKeyboardRemove> {
  using R = ReplyKeyboardRemove;
  static constexpr std::string_view kName = "ReplyKeyboardRemove";
  // Neither entry may be omitted, so Selective is not dropped from the JSON on account of being
  // unset.
  static constexpr auto kFields = std::make_tuple(
      field("RemoveKeyboard", "remove_keyboard", &R::RemoveKeyboard),
      field("Selective", "selective", &R::Selective));
};

template <>
struct RecordTable<InputTextMessageContent> {
  using R = InputTextMessageContent;
  static constexpr std::string_view kName = "InputTextMessageContent";
  // The member is called Text but its key is "message_text", unlike the "text" of Message and of
  // the keyboard button. The other two keys follow their member names.
  static constexpr auto kFields = std::make_tuple(
      field("Text", "message_text", &R::Text),
      field("ParseMode", "parse_mode", &R::ParseMode),
      field("DisableWebPagePreview", "disable_web_page_preview", &R::DisableWebPagePreview));
};

template <>
struct RecordTable<InlineQueryResultArticle> {
  using R = InlineQueryResultArticle;
  static constexpr std::string_view kName = "InlineQueryResultArticle";
  // InputMessageContent comes before ReplyMarkup here; the other result tables have them the other
  // way round. In all of them these two are the only entries that may be left out. Type is an
  // ordinary member: the table supplies its key but not its value, so whoever builds the result
  // has to see that it is set.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("Title", "title", &R::Title),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("URL", "url", &R::URL),
      field("HideURL", "hide_url", &R::HideURL),
      field("Description", "description", &R::Description),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("ThumbWidth", "thumb_width", &R::ThumbWidth),
      field("ThumbHeight", "thumb_height", &R::ThumbHeight));
};

template <>
struct RecordTable<InlineQueryResultPhoto> {
  using R = InlineQueryResultPhoto;
  static constexpr std::string_view kName = "InlineQueryResultPhoto";
  // The picture's own address and size take a "photo_" prefix, so URL becomes "photo_url" and
  // Width "photo_width". The remaining keys, "thumb_url" and "mime_type" among them, have none.
  // The member names stay the same across result kinds while the keys change, so copied entries
  // need their keys checked.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "photo_url", &R::URL),
      field("MimeType", "mime_type", &R::MimeType),
      field("Width", "photo_width", &R::Width),
      field("Height", "photo_height", &R::Height),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("Title", "title", &R::Title),
      field("Description", "description", &R::Description),
      field("Caption", "caption", &R::Caption),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultGIF> {
  using R = InlineQueryResultGIF;
  static constexpr std::string_view kName = "InlineQueryResultGIF";
  // The prefix is "gif_" for the address and both sizes. Unlike the photo result there are no
  // MimeType or Description entries.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "gif_url", &R::URL),
      field("Width", "gif_width", &R::Width),
      field("Height", "gif_height", &R::Height),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultMPEG4GIF> {
  using R = InlineQueryResultMPEG4GIF;
  static constexpr std::string_view kName = "InlineQueryResultMPEG4GIF";
  // The prefix is "mpeg4_", shorter than the type's name suggests: URL is "mpeg4_url", not
  // "mpeg4_gif_url". Otherwise the entries match the GIF table one for one.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "mpeg4_url", &R::URL),
      field("Width", "mpeg4_width", &R::Width),
      field("Height", "mpeg4_height", &R::Height),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultVideo> {
  using R = InlineQueryResultVideo;
  static constexpr std::string_view kName = "InlineQueryResultVideo";
  // Four members take the "video_" prefix: URL, Width, Height and Duration. The sizes come after
  // Caption here, not straight after the address as in the photo and GIF tables, because the order
  // follows the record.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "video_url", &R::URL),
      field("MimeType", "mime_type", &R::MimeType),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("Width", "video_width", &R::Width),
      field("Height", "video_height", &R::Height),
      field("Duration", "video_duration", &R::Duration),
      field("Description", "description", &R::Description),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultAudio> {
  using R = InlineQueryResultAudio;
  static constexpr std::string_view kName = "InlineQueryResultAudio";
  // Only the address and the duration are prefixed; Performer stays "performer". A duration is
  // thus "audio_duration" here but plain "duration" in the Audio record.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "audio_url", &R::URL),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("Performer", "performer", &R::Performer),
      field("Duration", "audio_duration", &R::Duration),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultVoice> {
  using R = InlineQueryResultVoice;
  static constexpr std::string_view kName = "InlineQueryResultVoice";
  // Matches the audio table without Performer, and with "voice_" as the prefix on the address and
  // the duration.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("URL", "voice_url", &R::URL),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("Duration", "voice_duration", &R::Duration),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent));
};

template <>
struct RecordTable<InlineQueryResultDocument> {
  using R = InlineQueryResultDocument;
  static constexpr std::string_view kName = "InlineQueryResultDocument";
  // Title and Caption come before the address here. "document_url" is the only prefixed key:
  // ThumbWidth and ThumbHeight describe the thumbnail, and the table has no size entries for the
  // document itself. These thumbnail entries carry no omit mark, although they follow two entries
  // that do.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("Title", "title", &R::Title),
      field("Caption", "caption", &R::Caption),
      field("URL", "document_url", &R::URL),
      field("MimeType", "mime_type", &R::MimeType),
      field("Description", "description", &R::Description),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("ThumbWidth", "thumb_width", &R::ThumbWidth),
      field("ThumbHeight", "thumb_height", &R::ThumbHeight));
};

template <>
struct RecordTable<InlineQueryResultLocation> {
  using R = InlineQueryResultLocation;
  static constexpr std::string_view kName = "InlineQueryResultLocation";
  // There is no URL entry, since the coordinates themselves are the content and sit directly in
  // the result. Latitude precedes Longitude, the reverse of the Location table.
  static constexpr auto kFields = std::make_tuple(
      field("Type", "type", &R::Type),
      field("ID", "id", &R::ID),
      field("Latitude", "latitude", &R::Latitude),
      field("Longitude", "longitude", &R::Longitude),
      field("Title", "title", &R::Title),
      field("ReplyMarkup", "reply_markup", &R::ReplyMarkup, Omit::WhenAbsent),
      field("InputMessageContent", "input_message_content", &R::InputMessageContent, Omit::WhenAbsent),
      field("ThumbURL", "thumb_url", &R::ThumbURL),
      field("ThumbWidth", "thumb_width", &R::ThumbWidth),
      field("ThumbHeight", "thumb_height", &R::ThumbHeight));
};

// clang-format on

}  // namespace larkwire::detail
