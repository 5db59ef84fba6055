// text_forms.hpp: how config fields become form texts, and the fields every
// chat config shares.
//
// Every form value is text: integers in decimal, reals in fixed point with six
// decimals, flags as "true"/"false", a reply markup as its JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "form.hpp"
#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "out_of_memory.hpp"
#include "record_desc.hpp"

namespace larkwire::detail {

/// Form field names that more than one config sends.
namespace form_field {
inline constexpr std::string_view kChatID = "chat_id";
inline constexpr std::string_view kReplyToMessageID = "reply_to_message_id";
inline constexpr std::string_view kReplyMarkup = "reply_markup";
inline constexpr std::string_view kDisableNotification = "disable_notification";
inline constexpr std::string_view kMessageID = "message_id";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kParseMode = "parse_mode";
inline constexpr std::string_view kDisableWebPagePreview = "disable_web_page_preview";
inline constexpr std::string_view kCaption = "caption";
inline constexpr std::string_view kDuration = "duration";
inline constexpr std::string_view kLatitude = "latitude";
inline constexpr std::string_view kLongitude = "longitude";
inline constexpr std::string_view kTitle = "title";
}  // namespace form_field

/// Decimal digits, "-" before a negative value, no plus sign or leading zeros.
std::string integerForm(std::int64_t v);

/// Fixed point with exactly six decimals, correctly rounded (halfway to even),
/// never an exponent; "-0.000000" for negative zero; "NaN", "+Inf", "-Inf".
std::string realForm(double v);

/// "true" or "false".
std::string flagForm(bool v);

/// A list of texts as its JSON text, e.g. ["message","callback_query"].
std::string jsonTextList(const std::vector<std::string>& texts);

/// The Options base's new uploads of one of today's file configs (a thumbnail, a cover), with
/// their keys; empty for any other config.
std::vector<std::pair<std::string_view, const FileValue*>> fileOptionUploads(const Chattable& c);

/// The "chat_id" text: the channel user name when set, else the numeric id.
std::string chatIDForm(std::int64_t chat_id, const std::string& channel_username);

/// Sets the field to exactly one text, replacing what it held.
void setField(Values& values, std::string_view name, std::string text);
/// Sets the entry to text, replacing what it held.
void setField(Params& params, std::string_view name, std::string text);
/// Sets the field to text, replacing what it held; name must be a constant and
/// text a member of the config being sent.
inline void setField(FormFields& fields, std::string_view name, const std::string& text) { fields.set(name, text); }
/// Sets the field to a text of its own; name must be a constant.
inline void setField(FormFields& fields, std::string_view name, std::string&& text) {
  fields.set(name, std::move(text));
}

/// The JSON text of the keyboard a markup holds; "null" for none.
Result<std::string> markupJSON(const Markup& markup);

/// Refuses a config that names the message it answers twice, by ReplyToMessageID
/// and by ReplyParameters: the two could disagree, and the service would pick one.
Error checkOneReply(std::int64_t reply_to_message_id, const std::optional<ReplyParameters>& reply_parameters);

/// Refuses a text config that sets link previews twice, DisableWebPagePreview beside
/// LinkPreviewOptions; with LinkPreviewOptions alone, "disable_web_page_preview" is not sent.
Error checkOnePreview(bool disable_web_page_preview, const std::optional<LinkPreviewOptions>& options);

/// Adds "chat_id", "reply_to_message_id" (when not 0), "reply_markup" (when
/// present) and "disable_notification". A markup that cannot be written as
/// JSON gives its writer's error unchanged; out is then incomplete and must
/// not be sent.
Error renderBaseChat(const BaseChat& chat, Values& out);
/// The same fields as entries of an upload's parameter map.
Error renderBaseChat(const BaseChat& chat, Params& out);
/// The same fields, gathered for a form to post.
Error renderBaseChat(const BaseChat& chat, FormFields& out);

/// Adds each set parameter of a today's config's Options base (larkwire/methods/options.hpp):
/// texts as they are, everything else as its JSON text. On the form roads a new upload among
/// them is refused; on the upload road (Params) it is left for optionUploads.
Error addOptions(const RecordDesc& desc, const void* options, Values& out);
/// The same, gathered for a form to post.
Error addOptions(const RecordDesc& desc, const void* options, FormFields& out);
/// The same, as entries of an upload's parameter map.
Error addOptions(const RecordDesc& desc, const void* options, Params& out);

/// The Options base's parameters whose file is a new upload, with their keys.
std::vector<std::pair<std::string_view, const FileValue*>> optionUploads(const RecordDesc& desc, const void* options);

/// addOptions for config c's Options base.
template <class Options, class Map>
Error addOptionsOf(const Options& options, Map& out) {
  return addOptions(RecordDescOf<Options>::desc, &options, out);
}

/// The fields that fill(Map&) gathers into a fresh map, or the error it gives
/// (the out-of-memory error when the map cannot grow): every config's values()
/// and params() go through here.
template <class Map, class Fill>
Result<Map> gatherFields(const Fill& fill) {
  return guardMemory([&]() -> Result<Map> {
    Map out;
    if (Error err = fill(out)) return {{}, std::move(err)};
    return {std::move(out), {}};
  });
}

/// The form that c posts when its type is exactly one of Configs, encoded from
/// the fields that fields_of(config, FormFields&) gathers (or the error it
/// gives); nullopt for any other type, a subclass included, whose values() may
/// say something else.
template <class... Configs, class FieldsOf>
std::optional<Result<std::string>> formIfExactly(const Chattable& c, const FieldsOf& fields_of) {
  std::optional<Result<std::string>> out;
  const std::type_info& type = typeid(c);
  auto tryOne = [&](const auto* config) {
    using Config = std::remove_cv_t<std::remove_pointer_t<decltype(config)>>;
    if (type != typeid(Config)) return false;
    FormFields fields;
    Error err = fields_of(static_cast<const Config&>(c), fields);
    out = err ? Result<std::string>{{}, std::move(err)} : Result<std::string>{fields.encode(), {}};
    return true;
  };
  (tryOne(static_cast<const Configs*>(nullptr)) || ...);
  return out;
}

/// The form of a chat config (a text, forward, location, venue, contact or chat
/// action) by formIfExactly.
std::optional<Result<std::string>> chatConfigForm(const Chattable& c);
/// The form of an edit or delete config by formIfExactly.
std::optional<Result<std::string>> editConfigForm(const Chattable& c);

}  // namespace larkwire::detail
