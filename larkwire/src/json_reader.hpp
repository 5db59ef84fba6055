// json_reader.hpp: parsing JSON texts and reading records out of them.
//
// Most texts are read by a walk over them (json_stream.hpp), which checks each
// byte as it goes and leaves anything unusual to what is described here.
// There a text is parsed once with the thread's simdjson DOM parser, which
// validates the whole document before any record is filled. Strings with
// invalid UTF-8 or unpaired surrogate escapes, and numbers beyond what a double
// or a 64-bit integer holds, are repaired on a copy (the bad bytes read as
// U+FFFD; a number out of range reads as a mismatch of the field it lands in)
// and parsed again; valid input never pays for that. The record templates declared at the end are
// defined in record_decode.hpp, record_encode.hpp and record_debug.hpp.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "simdjson_seam.hpp"

namespace larkwire::detail {

/// Deepest nesting of arrays and objects that a text may have.
inline constexpr std::size_t kMaxDepth = 512;

/// The string a repaired text holds where a number was out of every numeric
/// range; readers treat it as a number (see ParsedJson::numbers_marked).
inline constexpr std::string_view kNumberMarker{
    "\0\x01"
    "number out of range",
    21};

/// A value of a parsed document, read straight off the parser's tape: one 64-bit
/// word per value with its kind in the top byte and, for a container, the index
/// past its end below; a string's word points at its length and bytes in the
/// string buffer; a number's value is the next word (simdjson_seam.hpp has the
/// layout). The DOM classes read the same words, but each step through them is a call.
class JsonValue {
 public:
  /// The kinds of value, as the tape tags them.
  enum class Kind : char {
    Object = '{',
    Array = '[',
    String = '"',
    Int64 = 'l',
    Uint64 = 'u',
    Double = 'd',
    Null = 'n',
    True = 't',
    False = 'f',
  };

  JsonValue() = default;
  /// The value whose word is at index at of a tape.
  JsonValue(seam::Tape tape, std::size_t at) noexcept
      : tape_(tape.words), strings_(tape.strings), at_(at), word_(tape_[at]) {}
  /// The value whose word is at index at of doc's tape.
  JsonValue(const simdjson::dom::document& doc, std::size_t at) noexcept : JsonValue(seam::documentTape(doc), at) {}

  /// What kind of value this is.
  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(word_ >> seam::kTagShift); }
  /// A boolean's value.
  [[nodiscard]] bool boolean() const noexcept { return kind() == Kind::True; }
  /// The value of an Int64, Uint64 or Double, as stored.
  template <class T>
  [[nodiscard]] T number() const noexcept {
    static_assert(sizeof(T) == sizeof(std::uint64_t));
    T v;
    std::memcpy(&v, &tape_[at_ + 1], sizeof v);
    return v;
  }
  /// A string's bytes, escapes resolved.
  [[nodiscard]] std::string_view string() const noexcept {
    const std::uint8_t* at = strings_ + (word_ & seam::kPayloadMask);
    std::uint32_t length;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char*>(at + sizeof length), length};
  }
  /// The number of items or members of a container, counted again when the tape's
  /// count saturated.
  [[nodiscard]] std::size_t count() const noexcept;
  /// A container's size hint: here its count, exact.
  [[nodiscard]] std::size_t sizeHint() const noexcept { return count(); }
  /// The value that follows this one on the tape.
  [[nodiscard]] JsonValue next() const noexcept {
    switch (kind()) {
      case Kind::Object:
      case Kind::Array:
        return at(static_cast<std::uint32_t>(word_));
      case Kind::Int64:
      case Kind::Uint64:
      case Kind::Double:
        return at(at_ + 2);
      default:
        return at(at_ + 1);
    }
  }
  /// For a container, its first item (or first member's key); end() when empty.
  [[nodiscard]] JsonValue first() const noexcept { return at(at_ + 1); }
  /// For a container, the position of its closing word, where iteration stops.
  [[nodiscard]] JsonValue end() const noexcept { return at(static_cast<std::uint32_t>(word_) - 1); }
  /// True when both stand at the same place of the same tape.
  [[nodiscard]] bool operator==(const JsonValue& other) const noexcept { return at_ == other.at_; }
  /// The value as compact JSON text.
  [[nodiscard]] std::string minified() const;

 private:
  [[nodiscard]] JsonValue at(std::size_t index) const noexcept {
    JsonValue v = *this;
    v.at_ = index;
    v.word_ = tape_[index];
    return v;
  }

  const std::uint64_t* tape_ = nullptr;
  const std::uint8_t* strings_ = nullptr;
  std::size_t at_ = 0;
  std::uint64_t word_ = 0;  // the value's tape word, read once
};

/// Calls f(key, value) for each member of an object value, in order.
template <class F>
[[gnu::always_inline]] inline void forEachMember(JsonValue object, F&& f) {
  const JsonValue end = object.end();
  for (JsonValue key = object.first(); !(key == end);) {
    const JsonValue value = key.next();
    f(key.string(), value);
    key = value.next();
  }
}

/// Calls f(item) for each item of an array value, in order.
template <class F>
[[gnu::always_inline]] inline void forEachItem(JsonValue array, F&& f) {
  const JsonValue end = array.end();
  for (JsonValue item = array.first(); !(item == end); item = item.next()) f(item);
}

/// A parsed document.
struct ParsedJson {
  JsonValue root;               ///< valid until the next parse on the same thread
  bool numbers_marked = false;  ///< the text had numbers replaced by kNumberMarker
};

/// Readable bytes that must follow a text in memory for it to be parsed where it
/// lies rather than copied first.
inline constexpr std::size_t kParsePadding = simdjson::SIMDJSON_PADDING;

/// Parses text with this thread's parser; in_place says that kParsePadding
/// readable bytes (of any value) follow it. Errors (kind Decode): "json: syntax
/// error: <reason>", or "json: nesting deeper than 512 levels".
Error parseJson(std::string_view text, ParsedJson& out, bool in_place = false);

/// A copy of text with invalid UTF-8 inside strings replaced by U+FFFD (one per
/// bad byte), unpaired surrogate escapes by \ufffd, integers beyond 64 bits by
/// the nearest double and numbers beyond a double by the marker string. Sets
/// numbers_marked when a marker was written. Anything else is copied unchanged.
std::string repairJson(std::string_view text, bool& numbers_marked);

/// The exact text of the value of the index-th member (counting from 0) of the
/// object that text holds; text must be valid JSON. Empty when there is no such
/// member. When last is true the member is the object's last, so the value ends
/// where the object does and its bytes need no scanning.
std::string_view memberValueText(std::string_view text, std::size_t index, bool last = false);

/// True when key equals listed with letter case ignored by simple case folding:
/// ASCII letters, and U+212A KELVIN SIGN and U+017F LONG S, which fold to "k" and "s".
bool keyEqualFold(std::string_view key, std::string_view listed) noexcept;

/// Whether decodeAnswer copies the raw text of "result" into APIResponse::Result.
enum class ResultText {
  Keep,  ///< copied, for callers that hand the envelope on
  Drop,  ///< left empty, for callers that only read the records
};

/// What the record that decodeAnswer fills holds beforehand.
enum class ResultInto {
  Used,   ///< anything: it is reset first
  Blank,  ///< a default-constructed record, which needs no reset
};

/// Decodes an answer body into env with one reading of it: a walk over the text
/// (json_stream.hpp), or a parse for a text the walk leaves to the parser, with
/// the same outcome either way. When result is non-null and the envelope has a
/// non-null "result", *result is also filled from that same reading by the
/// record rules (it is reset first unless into says it is blank). Returns the
/// first error: syntax (env and *result are then left empty) or the first
/// mismatch in the envelope or in the result. in_place as for parseJson.
template <class T>
Error decodeAnswer(std::string_view body, APIResponse& env, T* result, ResultText text = ResultText::Keep,
                   bool in_place = false, ResultInto into = ResultInto::Used);

/// As above for a body held in a string, parsed where it lies when the string's
/// spare capacity holds the padding.
template <class T>
Error decodeAnswer(const std::string& body, APIResponse& env, T* result, ResultText text = ResultText::Keep,
                   ResultInto into = ResultInto::Used) {
  return decodeAnswer(std::string_view(body), env, result, text, body.capacity() - body.size() >= kParsePadding, into);
}

/// Decodes an answer body into env only.
Error decodeAnswer(std::string_view body, APIResponse& env);

/// Decodes a whole JSON text into a record or a list of records (out is reset
/// first), by a walk over it or, where the walk leaves it to the parser, from a
/// parsed document, with the same outcome either way.
template <class T>
Error decode(std::string_view json, T& out);

/// Encodes a record as compact JSON.
template <class T>
Result<std::string> encode(const T& value);

/// Renders a value for the debug log: a record as its fields' names and values, "<nil>" for an absent one.
template <class T>
std::string debugString(const T& value);

/// Renders form values as "map[name:[v1 v2] ...]"; absent values as "map[]".
std::string debugString(const Values* v);

}  // namespace larkwire::detail
