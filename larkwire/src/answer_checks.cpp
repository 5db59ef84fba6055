// Looking at an answer body as bytes, apart from decoding it: why one could not
// be read, and how many items its "result" array holds.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "engine.hpp"
#include "json_reader.hpp"

namespace larkwire::detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position just past the string whose opening quote is at text[at]; kNone
// when it never closes. *escaped (when given) is set when the string holds an escape.
std::size_t stringEnd(std::string_view text, std::size_t at, bool* escaped = nullptr) {
  for (std::size_t from = at + 1; from < text.size();) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (found == nullptr) {
      return kNone;
    }
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // A quote behind an odd run of backslashes is escaped itself.
    std::size_t run = quote;
    while (run > at + 1 && text[run - 1] == '\\') {
      --run;
    }
    if ((quote - run) % 2 == 0) {
      if (escaped != nullptr) {
        *escaped = std::memchr(text.data() + at + 1, '\\', quote - at - 1) != nullptr;
      }
      return quote + 1;
    }
    from = quote + 1;
  }
  return kNone;
}

// The position just past the JSON value that starts at text[at], found by its
// brackets and quotes alone; kNone when it never ends.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = stringEnd(text, i);
      if (i == kNone) {
        return kNone;
      }
      if (depth == 0) {
        return i;
      }
      --i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0 || --depth == 0) {
        return i + 1;
      }
    } else if (depth == 0 && (isSpace(c) || c == ',' || c == ':')) {
      return i;  // the end of a number or a literal
    }
  }
  return depth == 0 ? text.size() : kNone;
}

}  // namespace

std::size_t resultItems(std::string_view text, std::size_t stop_after) {
  std::size_t most = 0;
  std::size_t depth = 0;
  bool top_object = false;     // the text is an object, whose members are at depth 1
  bool expect_key = false;     // the next string at depth 1 is a member's key
  bool key_is_result = false;  // the member being read may be "result"
  bool counting = false;       // inside the array that is such a member's value
  std::size_t commas = 0;      // of the array being counted, between its items
  bool any = false;            // the array being counted holds an item
  auto close = [&] {
    most = std::max(most, any ? commas + 1 : 0);
    counting = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': {
        const bool is_key = depth == 1 && expect_key;
        bool escaped = false;
        const std::size_t end = stringEnd(text, i, is_key ? &escaped : nullptr);
        if (end == kNone) {
          return most;
        }
        if (is_key) {
          // An escape could spell "result" in any form: such a key counts as one.
          key_is_result = escaped || keyEqualFold(text.substr(i + 1, end - i - 2), "result");
          expect_key = false;
        }
        if (counting && depth == 2) {
          any = true;
        }
        i = end - 1;
        break;
      }
      case '{':
      case '[':
        if (depth == 0) {
          top_object = c == '{';
          expect_key = top_object;
        } else if (depth == 1 && top_object && c == '[' && key_is_result) {
          counting = true;
          commas = 0;
          any = false;
        } else if (counting && depth == 2) {
          any = true;
        }
        ++depth;
        break;
      case '}':
      case ']':
        if (depth == 0) {
          return most;
        }
        --depth;
        if (counting && depth == 1) {
          close();
        }
        break;
      case ',':
        if (depth == 1) {
          expect_key = top_object;
        } else if (counting && depth == 2 && ++commas >= stop_after) {
          return commas + 1;
        }
        break;
      default:
        if (counting && depth == 2 && !isSpace(c)) {
          any = true;
        }
        break;
    }
  }
  if (counting) {
    close();
  }
  return most;
}

Error tooManyItems(std::string_view endpoint, std::size_t most) {
  Error err(std::string(endpoint) + " answered more than the " + std::to_string(most) + " items asked for",
            ErrorKind::Decode);
  return withEnvelope(err, 200, APIResponse{}, {});
}

std::string answerReason(std::string_view body, const Error& decode_err) {
  std::size_t first = 0;
  while (first < body.size() && isSpace(body[first])) {
    ++first;
  }
  if (first == body.size()) {
    return "empty answer";
  }
  std::string depth_text = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
  const std::string& text = decode_err.message();
  if (text == "json: " + depth_text) {
    return depth_text;
  }
  if (text.starts_with("json: syntax error")) {
    const std::size_t end = valueEnd(body, first);
    if (end != kNone) {
      std::size_t rest = end;
      while (rest < body.size() && isSpace(body[rest])) {
        ++rest;
      }
      ParsedJson parsed;
      if (rest < body.size() && !parseJson(body.substr(first, end - first), parsed)) {
        return "trailing bytes after the answer";
      }
    }
    return "answer is not JSON";
  }
  if (body[first] != '{') {
    return "answer is not a JSON object";
  }
  return text;  // the envelope's own mismatch, as the decoder tells it
}

}  // namespace larkwire::detail
