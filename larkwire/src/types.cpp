#include "larkwire/types.hpp"

#include <vector>

#include "answer_decode.hpp"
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

template <class T>
Error FromJSON(std::string_view json, T& out) {
  return detail::decode(json, out);
}

template <class T>
Result<std::string> ToJSON(const T& value) {
  return detail::encode(value);
}

template <class T>
std::string DebugString(const T& value) {
  return detail::debugString(value);
}

Result<std::string> Encodable::ToJSON() const {
  if (holder_ == nullptr) return {"null", {}};
  return holder_->encode();
}

// Every record gets the three operations; the records the service sends also
// get FromJSON, and the ones it sends in lists FromJSON of a list too. The
// records only the library writes are never read back. (A type cannot be
// parenthesised inside a template argument list.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LARKWIRE_WRITE_OPS(T)                       \
  template Result<std::string> ToJSON<T>(const T&); \
  template std::string DebugString<T>(const T&);
#define LARKWIRE_ALL_OPS(T)                         \
  template Error FromJSON<T>(std::string_view, T&); \
  LARKWIRE_WRITE_OPS(T)
#define LARKWIRE_LIST_READ(T) template Error FromJSON<std::vector<T>>(std::string_view, std::vector<T>&);
// NOLINTEND(bugprone-macro-parentheses)

LARKWIRE_ALL_OPS(User)
LARKWIRE_ALL_OPS(Chat)
LARKWIRE_ALL_OPS(ResponseParameters)
LARKWIRE_ALL_OPS(APIResponse)
LARKWIRE_ALL_OPS(MessageEntity)
LARKWIRE_ALL_OPS(PhotoSize)
LARKWIRE_ALL_OPS(Audio)
LARKWIRE_ALL_OPS(Document)
LARKWIRE_ALL_OPS(Animation)
LARKWIRE_ALL_OPS(Game)
LARKWIRE_ALL_OPS(Sticker)
LARKWIRE_ALL_OPS(Video)
LARKWIRE_ALL_OPS(VideoNote)
LARKWIRE_ALL_OPS(Voice)
LARKWIRE_ALL_OPS(Contact)
LARKWIRE_ALL_OPS(Location)
LARKWIRE_ALL_OPS(Venue)
LARKWIRE_ALL_OPS(Message)
LARKWIRE_ALL_OPS(InlineQuery)
LARKWIRE_ALL_OPS(ChosenInlineResult)
LARKWIRE_ALL_OPS(CallbackQuery)
LARKWIRE_ALL_OPS(Update)
LARKWIRE_ALL_OPS(File)
LARKWIRE_ALL_OPS(UserProfilePhotos)
LARKWIRE_LIST_READ(User)
LARKWIRE_LIST_READ(Chat)
LARKWIRE_LIST_READ(MessageEntity)
LARKWIRE_LIST_READ(PhotoSize)
LARKWIRE_LIST_READ(Message)
LARKWIRE_LIST_READ(Update)
// A poll's list, as the debug log shows it.
template std::string DebugString<std::vector<Update>>(const std::vector<Update>&);

LARKWIRE_WRITE_OPS(CallbackGame)
LARKWIRE_WRITE_OPS(InlineKeyboardButton)
LARKWIRE_WRITE_OPS(InlineKeyboardMarkup)
LARKWIRE_WRITE_OPS(ReplyKeyboardRemove)
LARKWIRE_WRITE_OPS(InputTextMessageContent)
LARKWIRE_WRITE_OPS(InlineQueryResultArticle)
LARKWIRE_WRITE_OPS(InlineQueryResultPhoto)
LARKWIRE_WRITE_OPS(InlineQueryResultGIF)
LARKWIRE_WRITE_OPS(InlineQueryResultMPEG4GIF)
LARKWIRE_WRITE_OPS(InlineQueryResultVideo)
LARKWIRE_WRITE_OPS(InlineQueryResultAudio)
LARKWIRE_WRITE_OPS(InlineQueryResultVoice)
LARKWIRE_WRITE_OPS(InlineQueryResultDocument)
LARKWIRE_WRITE_OPS(InlineQueryResultLocation)

#undef LARKWIRE_LIST_READ
#undef LARKWIRE_ALL_OPS
#undef LARKWIRE_WRITE_OPS

namespace detail {

// The envelope alone, as json_reader.cpp's decodeAnswer(body, env) reads it:
// that file sees only the declaration.
template Error decodeAnswer<APIResponse>(std::string_view, APIResponse&, APIResponse*, ResultText, bool, ResultInto);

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
