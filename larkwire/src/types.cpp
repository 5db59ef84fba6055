#include "larkwire/types.hpp"

#include <vector>

#include "json_reader.hpp"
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

// Every record gets the three operations; the records read as lists get FromJSON of a list too.
template Error FromJSON<User>(std::string_view, User&);
template Error FromJSON<Chat>(std::string_view, Chat&);
template Error FromJSON<ResponseParameters>(std::string_view, ResponseParameters&);
template Error FromJSON<APIResponse>(std::string_view, APIResponse&);
template Error FromJSON<std::vector<User>>(std::string_view, std::vector<User>&);
template Error FromJSON<std::vector<Chat>>(std::string_view, std::vector<Chat>&);

template Result<std::string> ToJSON<User>(const User&);
template Result<std::string> ToJSON<Chat>(const Chat&);
template Result<std::string> ToJSON<ResponseParameters>(const ResponseParameters&);
template Result<std::string> ToJSON<APIResponse>(const APIResponse&);

template std::string DebugString<User>(const User&);
template std::string DebugString<Chat>(const Chat&);
template std::string DebugString<ResponseParameters>(const ResponseParameters&);
template std::string DebugString<APIResponse>(const APIResponse&);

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
