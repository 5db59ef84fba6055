// Message text as the service keeps it: markup of a parse mode turned into plain text and
// entities (offsets and lengths in UTF-16 code units), and bot commands found in the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_writer.hpp"
#include "larkwire/error.hpp"

namespace larkwire::standin::detail {

/// One entity of a text.
struct Entity {
  std::string type;  // "bold", "italic", "code", "pre", "text_link", "bot_command", ...
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::string url;       // text_link only
  std::string language;  // pre only, may be empty
};

/// A text after its markup was read.
struct FormattedText {
  std::string text;
  std::vector<Entity> entities;  // by offset
};

/// The length of UTF-8 `text` in UTF-16 code units.
std::int64_t utf16Length(std::string_view text);

/// Reads `text` in `parse_mode` ("" for plain text; "Markdown", "MarkdownV2" or "HTML" in any
/// case) and adds a bot_command entity for each "/command" that starts a word. Errors are
/// "Bad Request: unsupported parse_mode" and "Bad Request: can't parse entities: ...".
Result<FormattedText> formatText(std::string_view text, std::string_view parse_mode);

/// Writes entities as a JSON array.
void writeEntities(JsonWriter& w, const std::vector<Entity>& entities);

}  // namespace larkwire::standin::detail
