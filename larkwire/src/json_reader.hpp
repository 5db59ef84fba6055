// json_reader.hpp: parsing JSON texts and reading records out of them.
//
// A text is parsed once with the thread's simdjson DOM parser, which validates
// the whole document before any record is filled. Strings with invalid UTF-8 or
// unpaired surrogate escapes, and numbers beyond what a double or a 64-bit
// integer holds, are repaired on a copy (the bad bytes read as U+FFFD; a number
// out of range reads as a mismatch of the field it lands in) and parsed again;
// valid input never pays for that. The record templates declared at the end are
// defined in record_table.hpp; include "records.hpp" to use them.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::detail {

/// Deepest nesting of arrays and objects that a text may have.
inline constexpr std::size_t kMaxDepth = 512;

/// The string a repaired text holds where a number was out of every numeric
/// range; readers treat it as a number (see ParsedJson::numbers_marked).
inline constexpr std::string_view kNumberMarker{
    "\0\x01"
    "number out of range",
    21};

/// A parsed document.
struct ParsedJson {
  simdjson::dom::element root;  ///< valid until the next parse on the same thread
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

/// Decodes an answer body into env with one parse. When result is non-null and
/// the envelope has a non-null "result", *result is also filled from that same
/// parse by the record rules (it is reset first). Returns the first error: syntax
/// (env and *result are then left empty) or the first mismatch in the envelope or
/// in the result. in_place as for parseJson.
template <class T>
Error decodeAnswer(std::string_view body, APIResponse& env, T* result, ResultText text = ResultText::Keep,
                   bool in_place = false);

/// As above for a body held in a string, parsed where it lies when the string's
/// spare capacity holds the padding.
template <class T>
Error decodeAnswer(const std::string& body, APIResponse& env, T* result, ResultText text = ResultText::Keep) {
  return decodeAnswer(std::string_view(body), env, result, text, body.capacity() - body.size() >= kParsePadding);
}

/// Decodes an answer body into env only.
Error decodeAnswer(std::string_view body, APIResponse& env);

/// Decodes a whole JSON text into a record or a list of records (out is reset first).
template <class T>
Error decode(std::string_view json, T& out);

/// Encodes a record as compact JSON.
template <class T>
Result<std::string> encode(const T& value);

/// Renders a value the way Go's "%+v" does for the debug log.
template <class T>
std::string debugString(const T& value);

/// Renders form values as "map[name:[v1 v2] ...]"; absent values as "map[]".
std::string debugString(const Values* v);

}  // namespace larkwire::detail
