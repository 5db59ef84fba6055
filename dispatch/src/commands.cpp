// Finding the command a message starts with: the service marks it with a bot_command entity, whose
// offset and length count UTF-16 code units, so the length is walked over the UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan.hpp"

namespace larkwire::dispatch::detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The bytes that the first units UTF-16 code units of text take, or npos when text ends first or
// the count ends inside a character.
std::size_t bytesOfUnits(std::string_view text, std::int64_t units) {
  // Commands are mostly ASCII, where a unit is a byte.
  if (units >= 0 && static_cast<std::uint64_t>(units) <= text.size()) {
    const auto n = static_cast<std::size_t>(units);
    std::size_t i = 0;
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    }
    if (i == n) {
      return n;
    }
  }
  std::size_t at = 0;
  while (units > 0) {
    if (at >= text.size()) {
      return std::string_view::npos;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::int64_t taken = width == 4 ? 2 : 1;
    if (taken > units || at + width > text.size()) {
      return std::string_view::npos;
    }
    units -= taken;
    at += width;
  }
  return at;
}

}  // namespace

FoundCommand FindCommand(std::string_view text, const std::vector<MessageEntity>* entities) {
  FoundCommand out;
  if (!entities || text.empty() || text.front() != '/') {
    return out;
  }
  const MessageEntity* entity = nullptr;
  for (const auto& e : *entities) {
    if (e.Offset == 0 && std::string_view(e.Type) == std::string_view("bot_command")) {
      entity = &e;
      break;
    }
  }
  if (!entity) {
    return out;
  }
  const std::size_t end = bytesOfUnits(text, entity->Length);
  if (end == std::string_view::npos || end < 2) {
    return out;
  }
  if (end < text.size() && !isBlank(text[end])) {
    return out;  // "/start," is not the command "start"
  }
  std::string_view word = text.substr(1, end - 1);
  const std::size_t at = word.find('@');
  if (at != std::string_view::npos) {
    out.address = word.substr(at + 1);
    word = word.substr(0, at);
    if (out.address.empty()) {
      return out;  // "/start@" names no bot
    }
  }
  if (word.empty()) {
    return out;
  }
  std::string_view rest = text.substr(end);
  while (!rest.empty() && isBlank(rest.front())) {
    rest.remove_prefix(1);
  }
  out.found = true;
  out.name = word;
  out.args = rest;
  return out;
}

const FoundCommand& Scan::CommandOf(bool caption) {
  auto& slot = caption ? caption_command_ : text_command_;
  if (!slot) {
    const Message* m = message;
    if (!m) {
      slot.emplace();
    } else if (caption) {
      slot = FindCommand(m->Caption, &m->CaptionEntities);
    } else {
      slot = FindCommand(m->Text, m->Entities ? &*m->Entities : nullptr);
    }
  }
  return *slot;
}

}  // namespace larkwire::dispatch::detail
