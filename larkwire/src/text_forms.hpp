// text_forms.hpp: how config fields become form texts, and the fields every
// chat config shares.
//
// Every form value is text: integers in decimal, reals in fixed point with six
// decimals, flags as "true"/"false", a reply markup as its JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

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

/// The "chat_id" text: the channel user name when set, else the numeric id.
std::string chatIDForm(std::int64_t chat_id, const std::string& channel_username);

/// Sets the field to exactly one text, replacing what it held.
void setField(Values& values, std::string_view name, std::string text);
/// Sets the entry to text, replacing what it held.
void setField(Params& params, std::string_view name, std::string text);

/// Adds "chat_id", "reply_to_message_id" (when not 0), "reply_markup" (when
/// present) and "disable_notification". A markup that cannot be written as
/// JSON gives its writer's error unchanged; out is then incomplete and must
/// not be sent.
Error renderBaseChat(const BaseChat& chat, Values& out);
/// The same fields as entries of an upload's parameter map.
Error renderBaseChat(const BaseChat& chat, Params& out);

}  // namespace larkwire::detail
