/*
 * Parses JSON text into values that read simdjson's tape, and gets past some input that simdjson
 * alone refuses. parseJson tries the text as it came; only after a UTF-8, string or number error
 * does repairJson copy it, with such spots rewritten, for one second try. The tape belongs to the
 * thread's single parser, so the next parse on that thread overwrites what earlier values read.
 * Other helpers work on raw text, to cut out one member's value or to match a key without regard
 * to case, while count and minified walk the tape.
 */
#include "json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "json_writer.hpp"

namespace larkwire::detail {
namespace {

// The marker as a JSON string literal.
constexpr std::string_view kNumberMarkerLiteral = "\"\\u0000\\u0001number out of range\"";

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Wider than the grammar, so that a malformed number is gathered as one token and judged whole by
// isJsonNumber.
constexpr bool isNumberChar(char c) noexcept {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape at text[i], or -1 when there is none.
long escapedUnit(std::string_view text, std::size_t i) noexcept {
  // The length test comes first, so i may lie past the end, as when appendString looks for a
  // second escape after the last one.
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(text[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// True when token is a number by JSON's grammar: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool isJsonNumber(std::string_view token) noexcept {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < token.size() && isDigit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  // A leading zero stands alone: for 01 the scan stops at index 1, short of the size 2, and the
  // final test refuses the token.
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// For a valid number token that no double can hold: true when it is too large
// (rather than too small), judged by where its first significant digit sits.
bool overflows(std::string_view token) noexcept {
  // In 0.001e400 the two zeros after the point make magnitude -2 and the exponent lifts it to 398:
  // too large. In 1e-400 magnitude 1 falls to -399: too small.
  std::size_t i = token[0] == '-' ? 1 : 0;
  long magnitude = 0;  // the value is 0.DDD... times ten to this, DDD its significant digits
  bool seen_digit = false;
  bool after_point = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      after_point = true;
    } else if (!seen_digit && token[i] == '0') {
      if (after_point) --magnitude;
    } else {
      seen_digit = true;
      if (!after_point) ++magnitude;
    }
  }
  // Zero stays zero under any exponent, so 0e999 does not overflow.
  if (!seen_digit) return false;
  long exponent = 0;
  if (i < token.size()) {
    ++i;
    bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    // Stops reading digits once the exponent reaches 100000, so that a very long exponent cannot
    // overflow the long.
    for (; i < token.size() && exponent < 100000; ++i) exponent = exponent * 10 + (token[i] - '0');
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// Copies a number token, replacing the forms simdjson refuses although JSON
// allows them: integers beyond 64 bits become the nearest double, numbers beyond
// a double become the marker.
void appendNumber(std::string& out, std::string_view token, bool& numbers_marked) {
  if (!isJsonNumber(token)) {
    out += token;  // left for the parser to refuse
    return;
  }
  const char* first = token.data();
  const char* last = token.data() + token.size();
  bool integral = token.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    std::int64_t as_signed = 0;
    std::uint64_t as_unsigned = 0;
    // A token without a minus is tried as unsigned, so 18446744073709551615 is still copied digit
    // for digit.
    bool fits = token[0] == '-' ? std::from_chars(first, last, as_signed).ec == std::errc{}
                                : std::from_chars(first, last, as_unsigned).ec == std::errc{};
    if (fits) {
      out += token;
      return;
    }
  }
  double value = 0;
  // from_chars reports the same error for a number too large and for one too small, so overflows
  // has to tell them apart.
  auto res = std::from_chars(first, last, value);
  if (res.ec == std::errc{} && std::isfinite(value)) {
    if (integral) {
      char buf[32];
      // The exponent keeps the parser from reading an integer again: 18446744073709551616 becomes
      // 1.8446744073709552e+19.
      auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
      out.append(buf, written.ptr);
    } else {
      out += token;
    }
  } else if (res.ec == std::errc::result_out_of_range && !overflows(token)) {
    out += token;  // too small: reads as zero
  } else {
    out += kNumberMarkerLiteral;
    numbers_marked = true;
  }
}

// Copies the string that starts at text[i] (a quote), repairing it; returns the
// index after its closing quote (or the end of text).
std::size_t appendString(std::string& out, std::string_view text, std::size_t i) {
  out += '"';
  ++i;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      out += '"';
      return i + 1;
    }
    if (c == '\\') {
      long unit = escapedUnit(text, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        long next = escapedUnit(text, i + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += "\\ufffd";
        i += 6;
      } else {
        // A backslash and the byte after it are copied together, so that an escaped quote does not
        // end the string. An unknown escape is left for the parser to refuse, and the minimum
        // covers text that ends in a backslash.
        std::size_t len = std::min<std::size_t>(unit >= 0 ? 6 : 2, text.size() - i);
        out.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a valid character right after a bad byte is kept.
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return i;
}

Error syntaxError(simdjson::error_code code) {
  if (code == simdjson::DEPTH_ERROR) return Error("json: nesting deeper than 512 levels", ErrorKind::Decode);
  return Error(std::string("json: syntax error: ") + simdjson::error_message(code), ErrorKind::Decode);
}

// The errors worth a second parse, because repairJson rewrites some of their causes. A malformed
// number such as 01 also passes here, is copied unchanged and fails again.
bool repairable(simdjson::error_code code) noexcept {
  return code == simdjson::UTF8_ERROR || code == simdjson::STRING_ERROR || code == simdjson::NUMBER_ERROR;
}

// The index after the string that starts at text[i] (a quote).
std::size_t skipString(std::string_view text, std::size_t i) noexcept {
  ++i;
  while (i < text.size()) {
    const void* hit = std::memchr(text.data() + i, '"', text.size() - i);
    if (hit == nullptr) return text.size();
    std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    // An odd run of backslashes before the quote escapes it, an even run is made of escaped
    // backslashes and leaves it as the end. The count never goes back before i, which lies just
    // after the opening quote or an escaped one.
    std::size_t backslashes = 0;
    while (quote - backslashes > i && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
  return text.size();
}

std::size_t skipSpace(std::string_view text, std::size_t i) noexcept {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The index after the value that starts at text[i].
std::size_t skipValue(std::string_view text, std::size_t i) noexcept {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] != '{' && text[i] != '[') {
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !isSpace(text[i])) ++i;
    return i;
  }
  // Braces and brackets share one counter and are not matched by kind. The first byte is an
  // opening one, so depth is at least 1 whenever a closing one lowers it.
  std::size_t depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = skipString(text, i);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return i;
}

char foldASCII(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Error parseJson(std::string_view text, ParsedJson& out, bool in_place) {
  // simdjson also counts the level of the values inside the innermost container,
  // so one more lets 512 levels of non-empty arrays and objects through.
  constexpr std::size_t kParserDepth = kMaxDepth + 1;
  // Buffers grown for one huge text are given back once texts are small again.
  constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;
  thread_local simdjson::dom::parser parser;
  out = ParsedJson{};
  if (parser.capacity() > kKeptCapacity && text.size() <= kKeptCapacity) parser = simdjson::dom::parser{};
  if (parser.max_depth() != kParserDepth) {
    // A new parser has a different depth limit, so this runs on a thread's first parse and again
    // after the parser was replaced.
    if (auto code = parser.allocate(std::max<std::size_t>(text.size(), 4096), kParserDepth)) {
      return syntaxError(code);
    }
  }
  simdjson::dom::element root;
  // With in_place simdjson makes no padded copy, so the caller must provide readable padding after
  // the text.
  auto code = parser.parse(text.data(), text.size(), !in_place).get(root);
  if (code == simdjson::SUCCESS) {
    out.root = JsonValue(seam::parsedTape(parser), seam::kRootValue);
    return {};
  }
  if (!repairable(code)) return syntaxError(code);
  // This copy may die on return: simdjson unescapes strings into the parser's own buffer, and the
  // values read them there.
  std::string repaired = repairJson(text, out.numbers_marked);
  code = parser.parse(repaired.data(), repaired.size()).get(root);
  if (code != simdjson::SUCCESS) {
    // Also drops a numbers_marked that the repair raised, so a failed parse leaves nothing behind.
    out = ParsedJson{};
    return syntaxError(code);
  }
  out.root = JsonValue(seam::parsedTape(parser), seam::kRootValue);
  return {};
}

std::size_t JsonValue::count() const noexcept {
  // For arrays and objects only. The tape's count field sticks at its top value for larger
  // containers, so below that it is exact and at it the elements have to be walked.
  const std::uint64_t stored = (tape_[at_] >> seam::kCountShift) & seam::kCountSaturated;
  if (stored < seam::kCountSaturated) {
    return static_cast<std::size_t>(stored);
  }
  std::size_t n = 0;
  if (kind() == Kind::Object) {
    forEachMember(*this, [&](std::string_view, JsonValue) { ++n; });
  } else {
    forEachItem(*this, [&](JsonValue) { ++n; });
  }
  return n;
}

namespace {

// Recurses once for each level of nesting, which the parser's depth limit bounds. Both 64-bit
// integer kinds have their own case, since going through a double would round large ones.
void writeMinified(JsonWriter& w, JsonValue v) {
  switch (v.kind()) {
    case JsonValue::Kind::Object:
      w.beginObject();
      forEachMember(v, [&](std::string_view key, JsonValue value) {
        w.key(key);
        writeMinified(w, value);
      });
      w.endObject();
      return;
    case JsonValue::Kind::Array:
      w.beginArray();
      forEachItem(v, [&](JsonValue item) { writeMinified(w, item); });
      w.endArray();
      return;
    case JsonValue::Kind::String:
      w.value(v.string());
      return;
    case JsonValue::Kind::Int64:
      w.value(v.number<std::int64_t>());
      return;
    case JsonValue::Kind::Uint64:
      w.value(v.number<std::uint64_t>());
      return;
    case JsonValue::Kind::Double:
      static_cast<void>(w.value(v.number<double>()));  // parsed numbers are finite
      return;
    case JsonValue::Kind::True:
    case JsonValue::Kind::False:
      w.value(v.boolean());
      return;
    case JsonValue::Kind::Null:
      w.null();
      return;
  }
}

}  // namespace

std::string JsonValue::minified() const {
  JsonWriter w;
  writeMinified(w, *this);
  return w.take();
}

std::string repairJson(std::string_view text, bool& numbers_marked) {
  std::string out;
  // Leaves slack because repairs lengthen the text: one bad byte becomes three, and a marker can
  // be longer than its number.
  out.reserve(text.size() + text.size() / 8 + 64);
  // Starting as a comma lets a number at the very start of the text count as a value.
  char previous = ',';  // last byte outside strings that was not white space
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = appendString(out, text, i);
      previous = '"';
    } else if ((c == '-' || isDigit(c)) && (previous == ',' || previous == ':' || previous == '[')) {
      std::size_t end = i;
      while (end < text.size() && isNumberChar(text[end])) ++end;
      appendNumber(out, text.substr(i, end - i), numbers_marked);
      // Stands for a value just ended, so digits that follow without a separator are copied as
      // they are and the parser refuses them.
      previous = '0';
      i = end;
    } else {
      out += c;
      if (!isSpace(c)) previous = c;
      ++i;
    }
  }
  return out;
}

// Finds a member by position, not by name, so duplicate keys count separately. The text should
// already have parsed, as values are skipped without checking them. The result points into text,
// and is empty when there is no such member.
std::string_view memberValueText(std::string_view text, std::size_t index, bool last) {
  std::size_t i = skipSpace(text, 0);
  if (i >= text.size() || text[i] != '{') return {};
  ++i;
  for (std::size_t member = 0;; ++member) {
    i = skipSpace(text, i);
    if (i >= text.size() || text[i] != '"') return {};
    i = skipSpace(text, skipString(text, i));
    if (i >= text.size() || text[i] != ':') return {};
    std::size_t start = skipSpace(text, i + 1);
    // The final value is cut at the object's closing brace instead of being scanned. last must be
    // true for the final member alone: with index 0 in {"a":1,"b":2} the result would be 1,"b":2.
    if (member == index && last) {
      std::size_t end = text.find_last_of('}');
      if (end == std::string_view::npos || end < start) return {};
      while (end > start && isSpace(text[end - 1])) --end;
      return text.substr(start, end - start);
    }
    std::size_t end = skipValue(text, start);
    if (member == index) return text.substr(start, end - start);
    i = skipSpace(text, end);
    if (i >= text.size() || text[i] != ',') return {};
    ++i;
  }
}

// Besides ASCII letters, the Kelvin sign in key matches k and the long s matches s, as in Unicode
// case folding. These take three and two bytes for one letter of listed, so the two indexes
// advance separately and the sizes cannot be compared up front.
bool keyEqualFold(std::string_view key, std::string_view listed) noexcept {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < listed.size()) {
    char want = foldASCII(listed[j]);
    char c = key[i];
    if (foldASCII(c) == want) {
      ++i;
    } else if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
    ++j;
  }
  // Both must be used up, or a mere prefix would match.
  return i == key.size() && j == listed.size();
}

Error decodeAnswer(std::string_view body, APIResponse& env) { return decodeAnswer<APIResponse>(body, env, nullptr); }

}  // namespace larkwire::detail
