// json_writer.hpp: compact JSON output over a std::string.
//
// The writer puts commas and colons where they belong; callers say what comes
// next (keys, values, nesting). Numbers use std::to_chars: integers in decimal,
// reals in the shortest form that reads back to the same double: plain decimal for
// magnitudes in [1e-6, 1e21), exponent form otherwise (see appendJSONReal).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "larkwire/error.hpp"

namespace larkwire::detail {

/// Length of the well-formed UTF-8 sequence that starts at s[i], or 0 when none
/// does (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i);

/// Appends s as a JSON string literal: quotes and backslashes escaped, control
/// bytes as \n \r \t \b \f or \u00xx, invalid UTF-8 bytes as \ufffd and
/// U+2028/U+2029 escaped so the text can sit inside JavaScript source.
void appendQuoted(std::string& out, std::string_view s);

/// The JSON string literal for s (see appendQuoted).
std::string escapeJSON(std::string_view s);

/// Appends a finite double as JSON: shortest round-trip digits, plain
/// decimal for magnitudes in [1e-6, 1e21), exponent form (1e+21, 1e-7) otherwise.
/// -0 is written as 0. The caller makes sure v is finite.
void appendJSONReal(std::string& out, double v);

/// Appends a double in its shortest form for the debug log: the fewest digits that read back
/// as the same value, exponent form with at least two exponent digits when the
/// decimal exponent is below -4 or at least 6 (1e+06, 1e-05, 123456); NaN, +Inf
/// and -Inf by name.
void appendShortestReal(std::string& out, double v);

/// The Encode error for a double that JSON cannot hold ("json: unsupported value: NaN").
Error unsupportedNumber(double v);

/// A compact JSON writer: separators are placed automatically.
///
///   JsonWriter w;
///   w.beginObject(); w.key("id"); w.value(std::int64_t{1}); w.endObject();
///   w.str() == R"({"id":1})"
class JsonWriter {
 public:
  /// Starts an object.
  void beginObject() {
    separate();
    out_ += '{';
    need_comma_ = false;
  }
  /// Ends the innermost object.
  void endObject() {
    out_ += '}';
    need_comma_ = true;
  }
  /// Starts an array.
  void beginArray() {
    separate();
    out_ += '[';
    need_comma_ = false;
  }
  /// Ends the innermost array.
  void endArray() {
    out_ += ']';
    need_comma_ = true;
  }
  /// Writes a member's key and the colon; the member's value comes next.
  void key(std::string_view k) {
    separate();
    appendQuoted(out_, k);
    out_ += ':';
    need_comma_ = false;
  }
  /// Writes a string.
  void value(std::string_view s) {
    separate();
    appendQuoted(out_, s);
    need_comma_ = true;
  }
  /// Writes a string (keeps string literals from turning into bool).
  void value(const char* s) { value(std::string_view(s)); }
  /// Writes an integer in decimal.
  template <std::integral I>
  requires(!std::same_as<I, bool>) void value(I v) {
    separate();
    if constexpr (std::is_signed_v<I>) {
      appendInteger(static_cast<std::int64_t>(v));
    } else {
      appendInteger(static_cast<std::uint64_t>(v));
    }
    need_comma_ = true;
  }
  /// Writes a real as appendJSONReal does; NaN and infinities give an Encode error and write nothing.
  [[nodiscard]] Error value(double v);
  /// Writes true or false.
  void value(bool v) {
    separate();
    out_ += v ? "true" : "false";
    need_comma_ = true;
  }
  /// Writes null.
  void null() {
    separate();
    out_ += "null";
    need_comma_ = true;
  }
  /// Writes a JSON text that is already well formed, unchanged.
  void raw(std::string_view json) {
    separate();
    out_ += json;
    need_comma_ = true;
  }

  /// The text written so far.
  const std::string& str() const noexcept { return out_; }
  /// Hands over the text and leaves the writer empty.
  std::string take() {
    std::string out = std::move(out_);
    out_.clear();
    need_comma_ = false;
    return out;
  }

 private:
  void appendInteger(std::int64_t v);
  void appendInteger(std::uint64_t v);
  void separate() {
    if (need_comma_) {
      out_ += ',';
    }
  }

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace larkwire::detail
