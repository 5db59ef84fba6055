#include "larkwire/types.hpp"

#include <vector>

#include "json_reader.hpp"
#include "record_debug.hpp"
#include "record_decode.hpp"
#include "record_encode.hpp"
#include "records.hpp"

namespace larkwire {

std::string User::String() const {
  if (!UserName.empty()) return UserName;
  if (LastName.empty()) return FirstName;
  return FirstName + " " + LastName;
}

bool Chat::IsPrivate() const noexcept { return Type == "private"; }
bool Chat::IsGroup() const noexcept { return Type == "group"; }
bool Chat::IsSuperGroup() const noexcept { return Type == "supergroup"; }
bool Chat::IsChannel() const noexcept { return Type == "channel"; }

template <ReadableRecord T>
Error FromJSON(std::string_view json, T& out) {
  return detail::decode(json, out);
}

template <Record T>
Result<std::string> ToJSON(const T& value) {
  return detail::encode(value);
}

template <class T>
requires Record<T> || RecordList<T> std::string DebugString(const T& value) { return detail::debugString(value); }

Result<std::string> Encodable::ToJSON() const {
  if (holder_ == nullptr) return {"null", {}};
  return holder_->encode();
}

// The operations of every record, by its use as types.hpp lists it: each line
// checks that the record is listed with that use. (A type cannot be
// parenthesised inside a template argument list.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LARKWIRE_WRITE_OPS(T)                                       \
  template LARKWIRE_EXPORT Result<std::string> ToJSON<T>(const T&); \
  template LARKWIRE_EXPORT std::string DebugString<T>(const T&);
#define LARKWIRE_READ_OPS(T)                                        \
  template LARKWIRE_EXPORT Error FromJSON<T>(std::string_view, T&); \
  LARKWIRE_WRITE_OPS(T)
#define LARKWIRE_LIST_OPS(T)                                                                  \
  template LARKWIRE_EXPORT Error FromJSON<std::vector<T>>(std::string_view, std::vector<T>&); \
  template LARKWIRE_EXPORT std::string DebugString<std::vector<T>>(const std::vector<T>&);
#define LARKWIRE_RECORD_USE(T, use) \
  static_assert(detail::kRecordUse<T> == detail::RecordUse::use, "types.hpp lists " #T " with another use");
#define LARKWIRE_READ_IN_LISTS(T)     \
  LARKWIRE_RECORD_USE(T, ReadInLists) \
  LARKWIRE_READ_OPS(T)                \
  LARKWIRE_LIST_OPS(T)
#define LARKWIRE_READ(T)       \
  LARKWIRE_RECORD_USE(T, Read) \
  LARKWIRE_READ_OPS(T)
#define LARKWIRE_WRITTEN(T)       \
  LARKWIRE_RECORD_USE(T, Written) \
  LARKWIRE_WRITE_OPS(T)
// NOLINTEND(bugprone-macro-parentheses)

LARKWIRE_READ_IN_LISTS(User)
LARKWIRE_READ_IN_LISTS(Chat)
LARKWIRE_READ_IN_LISTS(MessageEntity)
LARKWIRE_READ_IN_LISTS(PhotoSize)
LARKWIRE_READ_IN_LISTS(Message)
LARKWIRE_READ_IN_LISTS(Update)

LARKWIRE_READ(ResponseParameters)
LARKWIRE_READ(APIResponse)
LARKWIRE_READ(Audio)
LARKWIRE_READ(Document)
LARKWIRE_READ(Animation)
LARKWIRE_READ(Game)
LARKWIRE_READ(Sticker)
LARKWIRE_READ(Video)
LARKWIRE_READ(VideoNote)
LARKWIRE_READ(Voice)
LARKWIRE_READ(Contact)
LARKWIRE_READ(Location)
LARKWIRE_READ(Venue)
LARKWIRE_READ(InlineQuery)
LARKWIRE_READ(ChosenInlineResult)
LARKWIRE_READ(CallbackQuery)
LARKWIRE_READ(File)
LARKWIRE_READ(UserProfilePhotos)

LARKWIRE_WRITTEN(CallbackGame)
LARKWIRE_WRITTEN(InlineKeyboardButton)
LARKWIRE_WRITTEN(InlineKeyboardMarkup)
LARKWIRE_WRITTEN(ReplyKeyboardRemove)
LARKWIRE_WRITTEN(InputTextMessageContent)
LARKWIRE_WRITTEN(InlineQueryResultArticle)
LARKWIRE_WRITTEN(InlineQueryResultPhoto)
LARKWIRE_WRITTEN(InlineQueryResultGIF)
LARKWIRE_WRITTEN(InlineQueryResultMPEG4GIF)
LARKWIRE_WRITTEN(InlineQueryResultVideo)
LARKWIRE_WRITTEN(InlineQueryResultAudio)
LARKWIRE_WRITTEN(InlineQueryResultVoice)
LARKWIRE_WRITTEN(InlineQueryResultDocument)
LARKWIRE_WRITTEN(InlineQueryResultLocation)

#undef LARKWIRE_WRITTEN
#undef LARKWIRE_READ
#undef LARKWIRE_READ_IN_LISTS
#undef LARKWIRE_RECORD_USE
#undef LARKWIRE_LIST_OPS
#undef LARKWIRE_READ_OPS
#undef LARKWIRE_WRITE_OPS

namespace detail {

std::string debugString(const Values* v) {
  std::string out = "map[";
  if (v != nullptr) {
    bool first = true;
    for (const auto& [name, texts] : *v) {
      if (!first) out += ' ';
      first = false;
      out += name;
      out += ":[";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ' ';
        out += texts[i];
      }
      out += ']';
    }
  }
  out += ']';
  return out;
}

}  // namespace detail
}  // namespace larkwire
