/*
 * Turns send configs into the text fields their methods take, and builds such configs from bare
 * arguments. A chat config goes through chatFields: conflicting settings are refused, then the
 * base fields, its own fields and its options are written in that order. A file config keeps the
 * same order on two roads, one that sends a stored file's id as a field and one that gives the
 * text fields beside an upload. The templates write through setField, so one body serves several
 * kinds of map. In Values and Params a later field replaces an earlier one of the same name, so
 * the order of the steps is part of the result.
 */
#include "larkwire/configs.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "json_writer.hpp"
#include "larkwire/helpers.hpp"
#include "text_forms.hpp"

namespace larkwire {
namespace detail {

// The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of room
// and its error code is not looked at. It writes no terminator, hence the string ends at res.ptr.
std::string integerForm(std::int64_t v) {
  char buf[24];  // 19 digits and a sign
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string realForm(double v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  if (std::isinf(v)) {
    return v > 0 ? "+Inf" : "-Inf";
  }
  // Sign, every integer digit of the largest double, the point and six decimals.
  constexpr std::size_t kMaxLength = std::numeric_limits<double>::max_exponent10 + 1 + 8;
  // For an IEEE double max_exponent10 is 308, so the length is 308 + 1 + 8 = 317: 309 digits, the
  // sign, the point and six decimals. The buffer has one byte more.
  char buf[kMaxLength + 1];
  // to_chars with a precision rounds the exact binary value, ties to even, and
  // keeps the sign of -0.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (res.ec != std::errc{}) {  // cannot happen: the buffer fits every finite double
    return {};
  }
  return std::string(buf, res.ptr);
}

std::string flagForm(bool v) { return v ? "true" : "false"; }

// An empty list gives [] and the texts a and b give ["a","b"].
std::string jsonTextList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& t : texts) {
    // A length above 1 means that an item is already there. This holds for an empty first text
    // too, because its two quotes are written.
    if (out.size() > 1) out += ',';
    appendQuoted(out, t);
  }
  out += ']';
  return out;
}

// The username wins when both are set: 42 with "@news" gives @news, and 42 with an empty name
// gives 42. An id of 0 without a name is not refused and goes out as 0.
std::string chatIDForm(std::int64_t chat_id, const std::string& channel_username) {
  return channel_username.empty() ? integerForm(chat_id) : channel_username;
}

// Replaces whatever the name held with a list of one text. It does not append, so setting a field
// twice leaves the second value alone.
void setField(Values& values, std::string_view name, std::string text) {
  values.insert_or_assign(std::string(name), std::vector<std::string>{std::move(text)});
}

void setField(Params& params, std::string_view name, std::string text) {
  params.insert_or_assign(std::string(name), std::move(text));
}

// An empty markup gives the text null. renderBaseChatInto tests the markup before it calls this,
// so that null does not become a reply_markup field there.
Result<std::string> markupJSON(const Markup& markup) {
  return std::visit(
      []<class K>(const K& held) -> Result<std::string> {
        if constexpr (std::is_same_v<K, std::monostate>) {
          return {"null", {}};
        } else {
          return ToJSON(held);
        }
      },
      static_cast<const Markup::variant&>(markup));
}

// An id of 0 counts as unset, so 17 beside ReplyParameters fails and 0 passes. ReplyParameters
// counts as set as soon as the optional holds a value, even one with blank members.
Error checkOneReply(std::int64_t reply_to_message_id, const std::optional<ReplyParameters>& reply_parameters) {
  if (reply_to_message_id != 0 && reply_parameters) {
    return Error("reply: ReplyToMessageID and ReplyParameters are both set; set ReplyParameters alone",
                 ErrorKind::Invalid);
  }
  return {};
}

// A false flag cannot be told from one left alone, so only true clashes with the options. When
// false passes beside them, the message's own fields leave the old flag out.
Error checkOnePreview(bool disable_web_page_preview, const std::optional<LinkPreviewOptions>& options) {
  if (disable_web_page_preview && options) {
    return Error(
        "link preview: DisableWebPagePreview and LinkPreviewOptions are both set; set LinkPreviewOptions "
        "alone (IsDisabled)",
        ErrorKind::Invalid);
  }
  return {};
}

namespace {

// Writes the fields shared by the chat and file configs. The chat id and the notification flag go
// out whatever their values, while the reply id and the markup go only when set.
template <class Map>
Error renderBaseChatInto(const BaseChat& chat, Map& out) {
  setField(out, form_field::kChatID, chatIDForm(chat.ChatID, chat.ChannelUsername));
  if (chat.ReplyToMessageID != 0) {
    setField(out, form_field::kReplyToMessageID, integerForm(chat.ReplyToMessageID));
  }
  if (chat.ReplyMarkup) {
    auto [json, err] = markupJSON(chat.ReplyMarkup);
    if (err) {
      // The chat id, and perhaps the reply id, are already in out at this point. A caller must
      // drop the map when it gets an error.
      return err;
    }
    setField(out, form_field::kReplyMarkup, std::move(json));
  }
  setField(out, form_field::kDisableNotification, flagForm(chat.DisableNotification));
  return {};
}

}  // namespace

// The template is private to this file, so these overloads offer it to other code, one for each
// kind of map.
Error renderBaseChat(const BaseChat& chat, Values& out) { return renderBaseChatInto(chat, out); }

Error renderBaseChat(const BaseChat& chat, Params& out) { return renderBaseChatInto(chat, out); }

Error renderBaseChat(const BaseChat& chat, FormFields& out) { return renderBaseChatInto(chat, out); }

}  // namespace detail

namespace {

namespace form_field = detail::form_field;
using detail::flagForm;
using detail::integerForm;
using detail::realForm;
using detail::setField;

// For optional texts, where empty means not set. Required texts go through setField directly and
// are sent even when empty.
template <class Map>
void setIfNotEmpty(Map& out, std::string_view name, const std::string& text) {
  if (!text.empty()) {
    setField(out, name, text);
  }
}

// Only 0 counts as unset. A negative number is sent as it stands.
template <class Map>
void setIfNotZero(Map& out, std::string_view name, std::int64_t v) {
  if (v != 0) {
    setField(out, name, integerForm(v));
  }
}

// The own fields of each chat config, after the base ones. One template
// serves both the config's form values and the form a send posts.
// "disable_web_page_preview" goes out also when false, as the message's form always had
// it, unless LinkPreviewOptions says what to do with previews instead.
template <class Map>
void addOwn(const MessageConfig& c, Map& out) {
  // The text is sent even when empty, so this road does not refuse an empty message.
  setField(out, form_field::kText, c.Text);
  if (!c.LinkPreviewOptions) setField(out, form_field::kDisableWebPagePreview, flagForm(c.DisableWebPagePreview));
  setIfNotEmpty(out, form_field::kParseMode, c.ParseMode);
}

template <class Map>
void addOwn(const ForwardConfig& c, Map& out) {
  // FromChannelUsername stays in the record only: the source chat is always FromChatID.
  setField(out, "from_chat_id", integerForm(c.FromChatID));
  setField(out, form_field::kMessageID, integerForm(c.MessageID));
}

template <class Map>
void addOwn(const LocationConfig& c, Map& out) {
  // Coordinates are written without a test for zero, because 0 is a real latitude and longitude.
  // 48.8584 goes out as 48.858400.
  setField(out, form_field::kLatitude, realForm(c.Latitude));
  setField(out, form_field::kLongitude, realForm(c.Longitude));
}

template <class Map>
void addOwn(const VenueConfig& c, Map& out) {
  setField(out, form_field::kLatitude, realForm(c.Latitude));
  setField(out, form_field::kLongitude, realForm(c.Longitude));
  setField(out, form_field::kTitle, c.Title);
  setField(out, "address", c.Address);
  // The one optional field of a venue. The title and address above go out even when empty.
  setIfNotEmpty(out, "foursquare_id", c.FoursquareID);
}

template <class Map>
void addOwn(const ContactConfig& c, Map& out) {
  setField(out, "phone_number", c.PhoneNumber);
  setField(out, "first_name", c.FirstName);
  // Sent even when empty. NewContact takes no last name, so its contacts carry this field with
  // whatever the config starts with.
  setField(out, "last_name", c.LastName);
}

template <class Map>
void addOwn(const ChatActionConfig& c, Map& out) {
  setField(out, "action", c.Action);
}

// A chat config's fields: the base ones, then its own.
// The double reply setting is refused on every road, before any field is rendered.
template <class Config>
Error checkReply(const Config& c) {
  // Both tests are made at compile time. Only a message has preview settings, and a config without
  // a ReplyParameters member has no second reply setting to clash with, so it passes.
  if constexpr (std::is_same_v<Config, MessageConfig>) {
    if (Error err = detail::checkOnePreview(c.DisableWebPagePreview, c.LinkPreviewOptions)) return err;
  }
  if constexpr (requires { c.ReplyParameters; }) {
    return detail::checkOneReply(c.ReplyToMessageID, c.ReplyParameters);
  } else {
    return {};
  }
}

// The steps every chat config goes through, for its form values and for a send alike. The first
// error ends the work and may leave out partly filled.
template <class Config, class Map>
Error chatFields(const Config& c, Map& out) {
  if (Error err = checkReply(c)) return err;
  if (Error err = detail::renderBaseChat(c, out)) return err;
  addOwn(c, out);
  // The option table counts its offsets from the Options base and not from the start of the
  // config. The cast to that base must stay, or the members would be read from the wrong places.
  return detail::addOptionsOf(static_cast<const typename Config::Options&>(c), out);
}

// The lambda refers to c and does not copy it, which is fine as it runs within this call.
template <class Config>
Result<Values> chatValues(const Config& c) {
  return detail::gatherFields<Values>([&c](Values& out) { return chatFields(c, out); });
}

// The own fields of each file config. They are the same on both roads, so one
// template serves the stored file's form values and the upload's parameter map.
template <class Map>
void addOwn(const PhotoConfig& c, Map& out) {
  setIfNotEmpty(out, form_field::kCaption, c.Caption);
}

template <class Map>
void addOwn(const AudioConfig& c, Map& out) {
  // A duration of 0 means unknown and is left out, as are the empty texts below.
  setIfNotZero(out, form_field::kDuration, c.Duration);
  setIfNotEmpty(out, "performer", c.Performer);
  setIfNotEmpty(out, form_field::kTitle, c.Title);
  setIfNotEmpty(out, form_field::kCaption, c.Caption);
}

template <class Map>
void addOwn(const DocumentConfig& c, Map& out) {
  setIfNotEmpty(out, form_field::kCaption, c.Caption);
}

// A sticker has no fields of its own, but the overload must exist because both file roads call
// addOwn for every file config.
template <class Map>
void addOwn(const StickerConfig&, Map&) {}

template <class Map>
void addOwn(const VideoConfig& c, Map& out) {
  // An upload carries its duration too, as the stored-video road and the other
  // timed media do; leaving it out would silently drop what the caller set.
  setIfNotZero(out, form_field::kDuration, c.Duration);
  setIfNotEmpty(out, form_field::kCaption, c.Caption);
}

template <class Map>
void addOwn(const VideoNoteConfig& c, Map& out) {
  setIfNotZero(out, form_field::kDuration, c.Duration);
  // Like the duration, a length of 0 is not sent.
  setIfNotZero(out, "length", c.Length);
}

template <class Map>
void addOwn(const VoiceConfig& c, Map& out) {
  setIfNotZero(out, form_field::kDuration, c.Duration);
  setIfNotEmpty(out, form_field::kCaption, c.Caption);
}

// A stored file: the base fields, the file id under name(), the own fields.
// File, MimeType and FileSize belong to uploads only.
template <class Config>
Result<Values> storedFileValues(const Config& c) {
  // With ChatID 42, FileID "abc" and nothing else set, a photo gives chat_id=42,
  // disable_notification=false and photo=abc.
  return detail::gatherFields<Values>([&c](Values& out) {
    if (Error err = checkReply(c)) return err;
    if (Error err = detail::renderBaseChat(c, out)) return err;
    // name() gives the key, so the file id lands in the parameter that the method reads its file
    // from. An empty FileID is not refused here and goes out as an empty value.
    setField(out, c.name(), c.FileID);
    addOwn(c, out);
    return detail::addOptionsOf(static_cast<const typename Config::Options&>(c), out);
  });
}

// An upload's text fields. A reply markup that cannot be written fails the
// upload as it fails the stored-file road, so nothing is sent without it.
template <class Config>
Result<Params> uploadParams(const Config& c) {
  // Gives the text fields alone. The file in c.File is not touched, so whoever sends the form has
  // to add it.
  return detail::gatherFields<Params>([&c](Params& out) {
    if (Error err = checkReply(c)) return err;
    if (Error err = detail::renderBaseChat(c, out)) return err;
    setIfNotEmpty(out, "mime_type", c.MimeType);
    // A size of 0 or below counts as unknown and is left out.
    if (c.FileSize > 0) {
      setField(out, "file_size", integerForm(c.FileSize));
    }
    addOwn(c, out);
    // A new upload among the options, unlike one on the stored-file road, is no error here. It is
    // passed over, and fileOptionUploads lists it for the sender.
    return detail::addOptionsOf(static_cast<const typename Config::Options&>(c), out);
  });
}

// Members are set through a BaseFile reference, so the template compiles only for configs built on
// BaseFile. FileID keeps its starting value. Whether file really holds a new upload is not
// checked.
template <class Config>
Config newUpload(std::int64_t chat_id, FileValue file) {
  Config c;
  BaseFile& base = c;
  base.ChatID = chat_id;
  base.File = std::move(file);
  base.UseExisting = false;
  return c;
}

// The counterpart for a file the server already has: FileID is set, File keeps its starting value
// and UseExisting is true.
template <class Config>
Config newShare(std::int64_t chat_id, std::string file_id) {
  Config c;
  BaseFile& base = c;
  base.ChatID = chat_id;
  base.FileID = std::move(file_id);
  base.UseExisting = true;
  return c;
}

}  // namespace

// --- Chat message configs ---

std::string MessageConfig::method() const { return "sendMessage"; }
// The result is built afresh on each call and not kept, so a change to the config shows in the
// next one.
Result<Values> MessageConfig::values() const { return chatValues(*this); }

std::string ForwardConfig::method() const { return "forwardMessage"; }
Result<Values> ForwardConfig::values() const { return chatValues(*this); }

std::string LocationConfig::method() const { return "sendLocation"; }
Result<Values> LocationConfig::values() const { return chatValues(*this); }

std::string VenueConfig::method() const { return "sendVenue"; }
Result<Values> VenueConfig::values() const { return chatValues(*this); }

std::string ContactConfig::method() const { return "sendContact"; }
Result<Values> ContactConfig::values() const { return chatValues(*this); }

std::string ChatActionConfig::method() const { return "sendChatAction"; }
Result<Values> ChatActionConfig::values() const { return chatValues(*this); }

namespace detail {

// Finds the files among a file config's options, which uploadParams leaves out of the text fields.
// The pointers lead into c, so c must outlive the list. A config of another type gives an empty
// list.
std::vector<std::pair<std::string_view, const FileValue*>> fileOptionUploads(const Chattable& c) {
  std::vector<std::pair<std::string_view, const FileValue*>> out;
  const std::type_info& type = typeid(c);
  // Each call gets a null pointer that serves only to name the type to try. It is never read.
  auto tryOne = [&](const auto* config) {
    using Config = std::remove_cv_t<std::remove_pointer_t<decltype(config)>>;
    // Compares the exact dynamic type, so a class derived from PhotoConfig does not match. The
    // test must come before the cast below, which is valid only once c is known to be a Config.
    if (type != typeid(Config)) return false;
    const auto& options = static_cast<const typename Config::Options&>(static_cast<const Config&>(c));
    // The table and the pointer must belong together: the offsets count from the Options base of
    // this config.
    out = optionUploads(RecordDescOf<typename Config::Options>::desc, &options);
    return true;
  };
  // The chain stops at the first match, and the cast drops the answer, as out already holds the
  // files. A new file config has to be added here, or its option uploads are not found.
  static_cast<void>(
      tryOne(static_cast<const PhotoConfig*>(nullptr)) || tryOne(static_cast<const AudioConfig*>(nullptr)) ||
      tryOne(static_cast<const DocumentConfig*>(nullptr)) || tryOne(static_cast<const StickerConfig*>(nullptr)) ||
      tryOne(static_cast<const VideoConfig*>(nullptr)) || tryOne(static_cast<const VideoNoteConfig*>(nullptr)) ||
      tryOne(static_cast<const VoiceConfig*>(nullptr)));
  return out;
}

// Runs the same chatFields as values(), so the form a send posts and the config's values come from
// the same rules. The file configs are not in this list because their fields are built by the two
// file roads.
std::optional<Result<std::string>> chatConfigForm(const Chattable& c) {
  return formIfExactly<MessageConfig, ForwardConfig, LocationConfig, VenueConfig, ContactConfig, ChatActionConfig>(
      c, [](const auto& config, FormFields& out) { return chatFields(config, out); });
}

}  // namespace detail

// --- File message configs ---

std::string PhotoConfig::method() const { return "sendPhoto"; }
std::string PhotoConfig::name() const { return "photo"; }
// Neither this nor params() looks at UseExisting. Here FileID is sent even if File is set, so the
// caller has to choose the road that suits the config.
Result<Values> PhotoConfig::values() const { return storedFileValues(*this); }
Result<Params> PhotoConfig::params() const { return uploadParams(*this); }

std::string AudioConfig::method() const { return "sendAudio"; }
std::string AudioConfig::name() const { return "audio"; }
Result<Values> AudioConfig::values() const { return storedFileValues(*this); }
Result<Params> AudioConfig::params() const { return uploadParams(*this); }

std::string DocumentConfig::method() const { return "sendDocument"; }
std::string DocumentConfig::name() const { return "document"; }
Result<Values> DocumentConfig::values() const { return storedFileValues(*this); }
Result<Params> DocumentConfig::params() const { return uploadParams(*this); }

std::string StickerConfig::method() const { return "sendSticker"; }
std::string StickerConfig::name() const { return "sticker"; }
Result<Values> StickerConfig::values() const { return storedFileValues(*this); }
Result<Params> StickerConfig::params() const { return uploadParams(*this); }

std::string VideoConfig::method() const { return "sendVideo"; }
std::string VideoConfig::name() const { return "video"; }
Result<Values> VideoConfig::values() const { return storedFileValues(*this); }
Result<Params> VideoConfig::params() const { return uploadParams(*this); }

std::string VideoNoteConfig::method() const { return "sendVideoNote"; }
// This is the parameter's name, with an underscore, unlike the method's sendVideoNote.
std::string VideoNoteConfig::name() const { return "video_note"; }
Result<Values> VideoNoteConfig::values() const { return storedFileValues(*this); }
Result<Params> VideoNoteConfig::params() const { return uploadParams(*this); }

std::string VoiceConfig::method() const { return "sendVoice"; }
std::string VoiceConfig::name() const { return "voice"; }
Result<Values> VoiceConfig::values() const { return storedFileValues(*this); }
Result<Params> VoiceConfig::params() const { return uploadParams(*this); }

// --- Constructors ---

MessageConfig NewMessage(std::int64_t chat_id, std::string text) {
  // The chat is set by id. If ChannelUsername is filled in afterwards, it takes the place of the
  // id when the fields are written.
  MessageConfig c;
  c.ChatID = chat_id;
  c.Text = std::move(text);
  return c;
}

ForwardConfig NewForward(std::int64_t chat_id, std::int64_t from_chat_id, std::int64_t message_id) {
  ForwardConfig c;
  c.ChatID = chat_id;
  c.FromChatID = from_chat_id;
  c.MessageID = message_id;
  return c;
}

// The coordinates are taken as given, with no check of their range.
LocationConfig NewLocation(std::int64_t chat_id, double latitude, double longitude) {
  LocationConfig c;
  c.ChatID = chat_id;
  c.Latitude = latitude;
  c.Longitude = longitude;
  return c;
}

// The texts come before the coordinates here, while VenueConfig's fields are written with the
// coordinates first.
VenueConfig NewVenue(std::int64_t chat_id, std::string title, std::string address, double latitude, double longitude) {
  VenueConfig c;
  c.ChatID = chat_id;
  c.Latitude = latitude;
  c.Longitude = longitude;
  c.Title = std::move(title);
  c.Address = std::move(address);
  return c;
}

ContactConfig NewContact(std::int64_t chat_id, std::string phone_number, std::string first_name) {
  ContactConfig c;
  c.ChatID = chat_id;
  c.PhoneNumber = std::move(phone_number);
  c.FirstName = std::move(first_name);
  return c;
}

// The action is passed on as it is and not compared with any list of known actions.
ChatActionConfig NewChatAction(std::int64_t chat_id, std::string action) {
  ChatActionConfig c;
  c.ChatID = chat_id;
  c.Action = std::move(action);
  return c;
}

PhotoConfig NewPhotoUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<PhotoConfig>(chat_id, std::move(file));
}
PhotoConfig NewPhotoShare(std::int64_t chat_id, std::string file_id) {
  return newShare<PhotoConfig>(chat_id, std::move(file_id));
}
AudioConfig NewAudioUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<AudioConfig>(chat_id, std::move(file));
}
AudioConfig NewAudioShare(std::int64_t chat_id, std::string file_id) {
  return newShare<AudioConfig>(chat_id, std::move(file_id));
}
DocumentConfig NewDocumentUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<DocumentConfig>(chat_id, std::move(file));
}
DocumentConfig NewDocumentShare(std::int64_t chat_id, std::string file_id) {
  return newShare<DocumentConfig>(chat_id, std::move(file_id));
}
StickerConfig NewStickerUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<StickerConfig>(chat_id, std::move(file));
}
StickerConfig NewStickerShare(std::int64_t chat_id, std::string file_id) {
  return newShare<StickerConfig>(chat_id, std::move(file_id));
}
VideoConfig NewVideoUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<VideoConfig>(chat_id, std::move(file));
}
VideoConfig NewVideoShare(std::int64_t chat_id, std::string file_id) {
  return newShare<VideoConfig>(chat_id, std::move(file_id));
}
VoiceConfig NewVoiceUpload(std::int64_t chat_id, FileValue file) {
  return newUpload<VoiceConfig>(chat_id, std::move(file));
}
VoiceConfig NewVoiceShare(std::int64_t chat_id, std::string file_id) {
  return newShare<VoiceConfig>(chat_id, std::move(file_id));
}

VideoNoteConfig NewVideoNoteUpload(std::int64_t chat_id, std::int64_t length, FileValue file) {
  // Length is set after the shared part because newUpload knows only the BaseFile members. A
  // length of 0 is accepted, but then no length field is sent.
  auto c = newUpload<VideoNoteConfig>(chat_id, std::move(file));
  c.Length = length;
  return c;
}

VideoNoteConfig NewVideoNoteShare(std::int64_t chat_id, std::int64_t length, std::string file_id) {
  auto c = newShare<VideoNoteConfig>(chat_id, std::move(file_id));
  c.Length = length;
  return c;
}

}  // namespace larkwire
