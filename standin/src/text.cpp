/*
 * Turns a message's text and parse mode into plain text with a list of entities, and writes such a
 * list as JSON. formatText chooses among three parsers, which scan the input byte by byte and feed
 * a Builder that keeps the output text and its length in step. Entity offsets and lengths count
 * UTF-16 code units of the output, while error messages give byte offsets in the input. Once a
 * parse succeeds, findCommands adds the bot commands, and the list is sorted last.
 */
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace larkwire::standin::detail {
namespace {

// The same text becomes the error's own message and the description of its 400 answer.
Error entitiesError(std::string_view what) {
  const std::string text = "Bad Request: can't parse entities: " + std::string(what);
  return Error(text).WithAnswer({.Status = 400, .ErrorCode = 400, .Description = text});
}

Error unfinished(std::string_view kind, std::size_t at) {
  return entitiesError("Can't find end of " + std::string(kind) + " entity at byte offset " + std::to_string(at));
}

// Works byte by byte and keeps the length, so a position found in the lowered copy also fits the
// original, which attribute relies on. The cast to unsigned char is needed because std::tolower is
// undefined for negative values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// In the default C locale this accepts ASCII letters, digits and the underscore; findCommands
// counts on that when it takes bytes as code units.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Links the service makes into text_link entities; others leave the text without one.
bool isLinkURL(std::string_view url) {
  const std::string l = lower(url.substr(0, 8));
  const bool scheme = l.starts_with("http://") || l.starts_with("https://") || l.starts_with("tg://");
  return scheme && url.size() <= 2048 &&
         std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; });
}

// The text being built and the entities found so far.
class Builder {
 public:
  void append(std::string_view s) {
    out_.text += s;
    units_ += utf16Length(s);
  }
  // Appending a multi-byte character one byte at a time still counts correctly: a four-byte emoji
  // adds 2 units at its lead byte and 0 for the other three.
  void append(char c) { append(std::string_view(&c, 1)); }
  std::int64_t units() const { return units_; }
  // The entity runs from start to the current end of the text, so this must be called after its
  // content is appended and before anything else is. An entity without text is dropped.
  void add(std::string type, std::int64_t start, std::string url = {}, std::string language = {}) {
    if (units_ > start) {
      out_.entities.push_back({std::move(type), start, units_ - start, std::move(url), std::move(language)});
    }
  }
  FormattedText take() { return std::move(out_); }

 private:
  FormattedText out_;
  std::int64_t units_ = 0;
};

// Splits "language\ncode" the way a pre block names its language.
void appendPre(Builder& b, std::string_view content) {
  std::string language;
  const std::size_t nl = content.find('\n');
  // The first line is a language if it is not empty and holds word characters alone. From
  // "cpp\nint x;" come the language cpp and the 6 units of "int x;", while a first line such as
  // "c++" stays in the code.
  if (nl != std::string_view::npos && nl > 0 &&
      std::all_of(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(nl), isWordChar)) {
    language = std::string(content.substr(0, nl));
    content.remove_prefix(nl + 1);
  }
  const std::int64_t start = b.units();
  b.append(content);
  b.add("pre", start, {}, std::move(language));
}

// The older Markdown: *bold*, _italic_, `code`, ```pre```, [text](url); no nesting;
// a backslash escapes _ * ` [ outside entities.
Result<FormattedText> parseMarkdown(std::string_view s) {
  Builder b;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A backslash before another character, or at the very end, is ordinary text and is kept.
    if (c == '\\' && i + 1 < s.size() && std::string_view("_*`[").find(s[i + 1]) != std::string_view::npos) {
      b.append(s[i + 1]);
      i += 2;
    } else if (c == '*' || c == '_' || c == '`') {
      const std::string_view marker = c == '`' && s.substr(i, 3) == "```" ? s.substr(i, 3) : s.substr(i, 1);
      // A plain search with no regard for escapes: inside an entity a backslash is text and does
      // not protect the marker, so *a\* gives a bold "a\".
      const std::size_t end = s.find(marker, i + marker.size());
      if (end == std::string_view::npos) {
        return {{}, entitiesError("Can't find end of the entity starting at byte offset " + std::to_string(i))};
      }
      const std::string_view content = s.substr(i + marker.size(), end - i - marker.size());
      if (marker.size() == 3) {
        appendPre(b, content);
      } else {
        const std::int64_t start = b.units();
        b.append(content);
        b.add(c == '*' ? "bold" : c == '_' ? "italic" : "code", start);
      }
      i = end + marker.size();
    } else if (c == '[') {
      const std::size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) {
        return {{}, entitiesError("Can't find end of the entity starting at byte offset " + std::to_string(i))};
      }
      if (close + 1 < s.size() && s[close + 1] == '(') {
        const std::size_t paren = s.find(')', close + 2);
        if (paren == std::string_view::npos) {
          return {{}, entitiesError("Can't find end of the entity starting at byte offset " + std::to_string(i))};
        }
        const std::string_view url = s.substr(close + 2, paren - close - 2);
        const std::int64_t start = b.units();
        b.append(s.substr(i + 1, close - i - 1));
        if (isLinkURL(url)) {
          b.add("text_link", start, std::string(url));
        }
        i = paren + 1;
      } else {
        // Without a following parenthesis the brackets are ordinary text and are kept, so [x]
        // stays [x].
        b.append(s.substr(i, close + 1 - i));
        i = close + 1;
      }
    } else {
      b.append(c);
      ++i;
    }
  }
  return {b.take(), {}};
}

// Reads up to the unescaped `marker` from `i`, undoing backslash escapes; nullopt when absent.
std::optional<std::string> untilMarker(std::string_view s, std::size_t& i, std::string_view marker) {
  // On success i is left just past the marker. Escapes are tested before the marker, so an escaped
  // one becomes content; a lone backslash at the end is kept as it is.
  std::string out;
  while (i < s.size()) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
    } else if (s.substr(i, marker.size()) == marker) {
      i += marker.size();
      return out;
    } else {
      out += s[i++];
    }
  }
  return std::nullopt;
}

// MarkdownV2: nested *bold*, _italic_, __underline__, ~strike~, ||spoiler||, [text](url),
// `code` and ```pre```; every other reserved character must be escaped.
Result<FormattedText> parseMarkdownV2(std::string_view s) {
  struct Open {
    std::string_view marker;
    const char* type;
    const char* kind;  // as the error names it
    std::int64_t start;
    std::size_t at;
  };
  // A stack: the last entity opened must be the first closed. start is the position in output
  // units for the entity, and at is the input byte offset for errors.
  std::vector<Open> open;
  Builder b;
  auto reserved = [](char c) {
    return entitiesError(std::string("Character '") + c + "' is reserved and must be escaped with the preceding '\\'");
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      // A backslash may precede any ASCII character up to 126 and is then dropped; at the end of
      // the input or before another byte it is an error.
      if (i + 1 >= s.size() || static_cast<unsigned char>(s[i + 1]) > 126) {
        return {{}, reserved('\\')};
      }
      b.append(s[i + 1]);
      i += 2;
    } else if (c == '`') {
      const bool pre = s.substr(i, 3) == "```";
      const std::size_t at = i;
      i += pre ? 3 : 1;
      const auto content = untilMarker(s, i, pre ? "```" : "`");
      if (!content) {
        return {{}, unfinished(pre ? "Pre" : "Code", at)};
      }
      if (pre) {
        appendPre(b, *content);
      } else {
        const std::int64_t start = b.units();
        b.append(*content);
        b.add("code", start);
      }
    } else if (c == '*' || c == '_' || c == '~' || (c == '|' && s.substr(i, 2) == "||")) {
      Open o{s.substr(i, 1), "bold", "Bold", b.units(), i};
      // The double underscore is tried before the single one. In __a _b___ the last three
      // underscores are therefore read as __ first, which meets the open italic and fails.
      if (c == '_' && s.substr(i, 2) == "__") {
        o = {s.substr(i, 2), "underline", "Underline", b.units(), i};
      } else if (c == '_') {
        o = {s.substr(i, 1), "italic", "Italic", b.units(), i};
      } else if (c == '~') {
        o = {s.substr(i, 1), "strikethrough", "Strikethrough", b.units(), i};
      } else if (c == '|') {
        o = {s.substr(i, 2), "spoiler", "Spoiler", b.units(), i};
      }
      i += o.marker.size();
      if (!open.empty() && open.back().marker == o.marker) {
        b.add(open.back().type, open.back().start);
        open.pop_back();
      } else if (std::any_of(open.begin(), open.end(), [&](const Open& x) { return x.marker == o.marker; })) {
        return {{}, unfinished(open.back().kind, open.back().at)};  // closes across an inner entity
      } else {
        open.push_back(o);
      }
    } else if (c == '[') {
      open.push_back({s.substr(i, 1), "text_link", "TextUrl", b.units(), i});
      ++i;
    } else if (c == ']' && !open.empty() && open.back().marker == "[") {
      const Open link = open.back();
      open.pop_back();
      ++i;
      // With no parenthesis after it, the bracketed text stays as plain text without an entity,
      // and the brackets are gone.
      if (i < s.size() && s[i] == '(') {
        ++i;
        const auto url = untilMarker(s, i, ")");
        if (!url) {
          return {{}, unfinished("TextUrl", link.at)};
        }
        if (isLinkURL(*url)) {
          b.add("text_link", link.start, *url);
        }
      }
    } else if (std::string_view("_*[]()~`>#+-=|{}.!").find(c) != std::string_view::npos) {
      // Also reached by a single | and by a ] whose link is not the innermost open entity. The
      // text "1. x" is refused at its dot.
      return {{}, reserved(c)};
    } else {
      b.append(c);
      ++i;
    }
  }
  if (!open.empty()) {
    return {{}, unfinished(open.back().kind, open.back().at)};
  }
  return {b.take(), {}};
}

// The value of attribute `name` inside a start tag's text, "" when absent.
std::string attribute(std::string_view tag, std::string_view name) {
  // The search runs on a lowered copy, so name must be lower case, but the value is cut from the
  // original tag and keeps its case. Whitespace must precede the name, so data-class does not pass
  // for class.
  const std::string l = lower(tag);
  std::size_t at = 0;
  while ((at = l.find(name, at)) != std::string::npos) {
    std::size_t pos = at + name.size();
    const bool starts_word = at > 0 && std::isspace(static_cast<unsigned char>(l[at - 1])) != 0;
    while (pos < l.size() && l[pos] == ' ') {
      ++pos;
    }
    if (!starts_word || pos >= l.size() || l[pos] != '=') {
      at += name.size();
      continue;
    }
    ++pos;
    while (pos < l.size() && l[pos] == ' ') {
      ++pos;
    }
    if (pos < l.size() && (l[pos] == '"' || l[pos] == '\'')) {
      const std::size_t end = l.find(l[pos], pos + 1);
      if (end == std::string::npos) {
        return "";
      }
      return std::string(tag.substr(pos + 1, end - pos - 1));
    }
    const std::size_t end = l.find_first_of(" \t\r\n", pos);
    return std::string(tag.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
  }
  return "";
}

// Decodes the character reference at `s[i]` ("&lt;", "&#33;", "&#x21;"); nullopt when it is none.
std::optional<std::string> characterReference(std::string_view s, std::size_t& i) {
  const std::size_t semi = s.find(';', i);
  // The limit leaves room for the longest useful reference: in &#x10FFFF; the semicolon is 9 bytes
  // after the ampersand.
  if (semi == std::string_view::npos || semi - i > 10) {
    return std::nullopt;
  }
  const std::string_view name = s.substr(i + 1, semi - i - 1);
  std::string out;
  if (name == "lt") {
    out = "<";
  } else if (name == "gt") {
    out = ">";
  } else if (name == "amp") {
    out = "&";
  } else if (name == "quot") {
    out = "\"";
  } else if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t cp = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    // The digits must be used up to the last one, and zero, surrogates and values past U+10FFFF
    // are refused. i is then unchanged, and parseHTML keeps the ampersand as text.
    if (ec != std::errc{} || end != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // Three-byte UTF-8: &#8364; is 0x20AC and becomes E2 82 AC, with 4, 6 and 6 bits of the
      // value in turn.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  } else {
    return std::nullopt;
  }
  i = semi + 1;
  return out;
}

// Expects a lower-case name and returns null for an unsupported tag. For span, parseHTML also
// checks the class.
const char* htmlEntityType(std::string_view tag) {
  struct Row {
    std::string_view tag;
    const char* type;
  };
  static constexpr Row kTags[] = {
      {"b", "bold"},
      {"strong", "bold"},
      {"i", "italic"},
      {"em", "italic"},
      {"u", "underline"},
      {"ins", "underline"},
      {"s", "strikethrough"},
      {"strike", "strikethrough"},
      {"del", "strikethrough"},
      {"code", "code"},
      {"pre", "pre"},
      {"a", "text_link"},
      {"tg-spoiler", "spoiler"},
      {"span", "spoiler"},
  };
  for (const Row& r : kTags) {
    if (r.tag == tag) {
      return r.type;
    }
  }
  return nullptr;
}

// HTML: the tags of htmlEntityType, nested, and the character references of characterReference.
Result<FormattedText> parseHTML(std::string_view s) {
  struct Open {
    std::string tag;
    const char* type;
    std::int64_t start;
    std::string url;
  };
  std::vector<Open> open;
  Builder b;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '<') {
      const std::size_t end = s.find('>', i);
      if (end == std::string_view::npos) {
        return {{}, entitiesError("Unclosed start tag at byte offset " + std::to_string(i))};
      }
      const std::string_view inner = s.substr(i + 1, end - i - 1);
      if (inner.starts_with('/')) {
        const std::string name = lower(inner.substr(1));
        if (open.empty()) {
          return {{}, entitiesError("Unexpected end tag at byte offset " + std::to_string(i))};
        }
        // Compares tag names, not types: <strong> closed by </b> is refused although both mean
        // bold.
        if (name != open.back().tag) {
          return {{},
                  entitiesError("Unmatched end tag at byte offset " + std::to_string(i) + ", expected \"</" +
                                open.back().tag + ">\", found \"</" + name + ">\"")};
        }
        Open o = std::move(open.back());
        open.pop_back();
        // A link whose URL isLinkURL refuses keeps its text but gets no entity. The string_view
        // makes this compare characters, not pointers.
        if (o.type != std::string_view("text_link") || isLinkURL(o.url)) {
          b.add(o.type, o.start, std::move(o.url));
        }
      } else {
        // find_first_of gives npos for a tag without attributes, and min turns that into the full
        // length.
        const std::size_t name_end = std::min(inner.find_first_of(" \t\r\n/"), inner.size());
        const std::string name = lower(inner.substr(0, name_end));
        const char* type = htmlEntityType(name);
        if (type == nullptr || (name == "span" && attribute(inner, "class") != "tg-spoiler")) {
          return {{}, entitiesError("Unsupported start tag \"" + name + "\" at byte offset " + std::to_string(i))};
        }
        open.push_back({name, type, b.units(), name == "a" ? attribute(inner, "href") : std::string()});
      }
      i = end + 1;
    } else if (c == '&') {
      if (auto decoded = characterReference(s, i)) {
        b.append(*decoded);
      } else {
        b.append(c);
        ++i;
      }
    } else {
      b.append(c);
      ++i;
    }
  }
  if (!open.empty()) {
    return {{}, entitiesError("Can't find end tag corresponding to start tag \"" + open.back().tag + "\"")};
  }
  return {b.take(), {}};
}

// Adds a bot_command entity for each "/command" or "/command@bot" that starts a word and lies
// outside the entities already found.
void findCommands(FormattedText& t) {
  const std::string& s = t.text;
  // Follows i through the text, giving the UTF-16 offset at which the byte position lies.
  std::int64_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const bool word_start = i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])) != 0;
    if (s[i] == '/' && word_start) {
      std::size_t end = i + 1;
      // Takes up to 64 name characters. If a 65th follows, whole_word below is false and no entity
      // is added.
      while (end < s.size() && end - i <= 64 && isWordChar(s[end])) {
        ++end;
      }
      if (end > i + 1 && end < s.size() && s[end] == '@') {
        std::size_t bot = end + 1;
        while (bot < s.size() && isWordChar(s[bot])) {
          ++bot;
        }
        // The distance includes the @, so a bot name needs at least 3 characters. In /go@ab it is
        // 3, and the command is just /go, 3 units long.
        if (bot - end > 3) {
          end = bot;
        }
      }
      const bool whole_word = end == s.size() || !isWordChar(s[end]);
      const auto length = static_cast<std::int64_t>(end - i);  // ASCII only, so bytes are code units
      const bool covered = std::any_of(t.entities.begin(), t.entities.end(), [&](const Entity& e) {
        // Two ranges overlap when each starts before the other ends, so even a partly covered
        // command is left out.
        return e.offset < units + length && units < e.offset + e.length;
      });
      if (end > i + 1 && whole_word && !covered) {
        t.entities.push_back({"bot_command", units, length, {}, {}});
      }
      units += length;
      i = end;
      continue;
    }
    units += utf16Length(std::string_view(s).substr(i, 1));
    ++i;
  }
}

}  // namespace

// Assumes valid UTF-8. Continuation bytes add 0, so lengths of consecutive pieces can be summed
// even when a character is split. One-, two- and four-byte characters in a row give 1 + 1 + 2 = 4
// units from 7 bytes.
std::int64_t utf16Length(std::string_view text) {
  std::int64_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) {
      ++n;  // a lead byte starts a code point
    }
    if (c >= 0xF0) {
      ++n;  // past U+FFFF: a surrogate pair
    }
  }
  return n;
}

Result<FormattedText> formatText(std::string_view text, std::string_view parse_mode) {
  const std::string mode = lower(parse_mode);
  Result<FormattedText> r;
  if (mode.empty()) {
    // Without a mode the text is taken as it is, but it still goes through findCommands below.
    r.value.text = std::string(text);
  } else if (mode == "markdown") {
    r = parseMarkdown(text);
  } else if (mode == "markdownv2") {
    r = parseMarkdownV2(text);
  } else if (mode == "html") {
    r = parseHTML(text);
  } else {
    const std::string description = "Bad Request: unsupported parse_mode";
    return {{}, Error(description).WithAnswer({.Status = 400, .ErrorCode = 400, .Description = description})};
  }
  if (r.error) {
    return r;
  }
  findCommands(r.value);
  // The parsers add entities as they close, inner before outer. Sorting by offset, longer first,
  // puts the outer one in front: *a _b_* in MarkdownV2 yields italic then bold, and comes out as
  // bold at 0, italic at 2.
  std::stable_sort(r.value.entities.begin(), r.value.entities.end(), [](const Entity& a, const Entity& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
  });
  return r;
}

void writeEntities(JsonWriter& w, const std::vector<Entity>& entities) {
  w.beginArray();
  for (const Entity& e : entities) {
    w.beginObject().key("offset").integer(e.offset).key("length").integer(e.length).key("type").string(e.type);
    if (!e.url.empty()) {
      w.key("url").string(e.url);
    }
    if (e.type == "pre" && !e.language.empty()) {
      w.key("language").string(e.language);
    }
    w.endObject();
  }
  w.endArray();
}

}  // namespace larkwire::standin::detail
