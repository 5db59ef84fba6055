// A call's parameters read as the service reads them, and the answer envelope.
#include "call.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"

namespace larkwire::standin::detail {

Error fieldError(std::string_view name, std::string_view what) {
  return badRequest(std::string(name) + " " + std::string(what));
}

namespace {

// Parses the leading integer, then judges what is left over: "12" gives 12 and "-1.5" gives -1,
// while "1.", "1.5x", ".5" and "+1" are refused. A number beyond 64 bits makes from_chars report
// result_out_of_range, so it gets the same error and is not clamped.
Result<std::int64_t> parseInteger(std::string_view name, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" but no "+" and no spaces, which is the strictness we want.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A fraction where a count is expected ("1.5") is truncated, as the service does.
  if (ec == std::errc{} && ptr != end && *ptr == '.' && ptr + 1 != end &&
      std::all_of(ptr + 1, end, [](char c) { return isDigit(c); })) {
    // Counting the fraction as consumed lets the check below accept the text; value already holds
    // the whole part.
    ptr = end;
  }
  if (ec != std::errc{} || ptr != end) {
    return {0, fieldError(name, "must be a number")};
  }
  return {value, {}};
}

}  // namespace

// result_json is inserted raw, so it must already be one complete JSON value; a plain string has
// to be quoted first, as exportChatInviteLink does.
Answer Answer::ok(std::string_view result_json) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).key("result").raw(result_json).endObject();
  return {200, w.take()};
}

Answer Answer::ok(std::string_view result_json, std::string_view description) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).key("result").raw(result_json);
  w.key("description").string(description).endObject();
  return {200, w.take()};
}

Answer Answer::failure(int status, std::string_view description) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(false).key("error_code").integer(status);
  w.key("description").string(description).endObject();
  return {status, w.take()};
}

// A status of 0 means the error carries none and is answered as 400; errors from badRequest carry
// their own 400.
Answer Answer::failure(const Error& err) { return failure(err.status() != 0 ? err.status() : 400, err.message()); }

// Scans in arrival order, so the first of two equal names wins. botAnswer appends the body's
// fields after the query's, which makes a query value win over a body value. The pointer is into
// this call and lives no longer than it.
const std::string* Call::find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (k == name) {
      return &v;
    }
  }
  return nullptr;
}

const UploadedFile* Call::file(std::string_view name) const {
  for (const UploadedFile& f : files_) {
    if (f.field == name) {
      return &f;
    }
  }
  return nullptr;
}

Result<std::string> Call::text(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {{}, fieldError(name, "is empty")};
  }
  if (!isValidUTF8(*v)) {
    return {{}, badRequest("strings must be encoded in UTF-8")};
  }
  return {*v, {}};
}

Result<std::int64_t> Call::integer(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  return parseInteger(name, *v);
}

Result<std::int64_t> Call::optionalInteger(std::string_view name, std::int64_t fallback) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {fallback, {}};
  }
  return parseInteger(name, *v);
}

Result<bool> Call::optionalFlag(std::string_view name, bool fallback) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {fallback, {}};
  }
  // Any non-empty text overrides the fallback: "0" and "maybe" both give false even when fallback
  // is true.
  return {readFlag(*v), {}};
}

Result<double> Call::real(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) {
    return {0, fieldError(name, "is empty")};
  }
  double value = 0;
  const char* end = v->data() + v->size();
  // from_chars also reads "nan" and "inf", which are no coordinates; a "+" or a space it refuses.
  auto [ptr, ec] = std::from_chars(v->data(), end, value);
  // The ptr check refuses trailing text such as "1.5m", and a magnitude no double can hold is
  // refused through ec.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
    return {0, fieldError(name, "must be a number")};
  }
  return {value, {}};
}

// Only the ends are trimmed, so " Yes " is true and "y es" is false; text of spaces alone trims to
// nothing and is false.
bool readFlag(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  const std::string flag = lowerCase(text);
  return flag == "true" || flag == "yes" || flag == "1";
}

}  // namespace larkwire::standin::detail
