// The operations of messages and their entities.
#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "larkwire/types.hpp"
#include "larkwire/url.hpp"

namespace larkwire {

LocalTime Message::Time() const {
  LocalTime t;
  t.Instant = std::chrono::sys_seconds{std::chrono::seconds{Date}};
  const auto seconds = static_cast<std::time_t>(Date);
  // A Date too far out for the calendar leaves the local reading empty.
  if (::localtime_r(&seconds, &t.Local) != nullptr) {
    t.UTCOffset = std::chrono::seconds{t.Local.tm_gmtoff};
    if (t.Local.tm_zone != nullptr) t.Zone = t.Local.tm_zone;
  } else {
    t.Local = std::tm{};
  }
  return t;
}

bool Message::IsCommand() const noexcept { return !Text.empty() && Text.front() == '/'; }

// Only U+0020 ends the command word: tabs and line breaks belong to it.
std::string Message::Command() const {
  if (!IsCommand()) return {};
  std::string_view word = std::string_view(Text).substr(0, Text.find(' '));
  word.remove_prefix(1);
  return std::string(word.substr(0, word.find('@')));
}

std::string Message::CommandArguments() const {
  if (!IsCommand()) return {};
  std::size_t space = Text.find(' ');
  if (space == std::string::npos) return {};
  return Text.substr(space + 1);
}

Result<larkwire::URL> MessageEntity::ParseURL() const {
  if (URL.empty()) return {{}, Error("bad or empty url", ErrorKind::Invalid)};
  return larkwire::URL::Parse(URL);
}

}  // namespace larkwire
