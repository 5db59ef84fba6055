// A small JSON writer for the stand-in's answers; separate from the library's on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace larkwire::standin::detail {

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view text);

/// Appends `text` to `out` as a JSON string with quotes; invalid UTF-8 becomes U+FFFD.
void appendJSONString(std::string& out, std::string_view text);

/// Builds one JSON text; commas are placed by the writer.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  /// Writes a member name; the next value belongs to it.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& integer(std::int64_t number);
  /// The shortest text that reads back as `number`; null when it is not finite.
  JsonWriter& real(double number);
  JsonWriter& boolean(bool flag);
  /// Writes an already encoded JSON value as it is.
  JsonWriter& raw(std::string_view json);
  /// The text written so far.
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  std::string out_;
  std::vector<bool> has_members_;  // one per open object or array
  bool after_key_ = false;
};

}  // namespace larkwire::standin::detail
