#include "methods.hpp"

#include <charconv>

#include "json_writer.hpp"

namespace larkwire::standin::detail {
namespace {

Error fieldError(std::string_view name, std::string_view what) {
  const std::string text = "Bad Request: " + std::string(name) + " " + std::string(what);
  return Error(text).withAnswer(400, 400, text, 0, 0);
}

Result<std::int64_t> parseInteger(std::string_view name, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" but no "+" and no spaces, which is the strictness we want.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return {0, fieldError(name, "must be a number")};
  return {value, {}};
}

// ---- handlers -------------------------------------------------------------------------

Answer getMe(State& state, const Call& /*call*/) {
  const Options& o = state.options;
  JsonWriter w;
  w.beginObject()
      .key("id").integer(o.BotID)
      .key("is_bot").boolean(true)
      .key("first_name").string(o.BotFirstName)
      .key("username").string(o.BotUserName)
      .endObject();
  return Answer::ok(w.text());
}

constexpr Method kMethods[] = {
    {"getMe", &getMe},
};

}  // namespace

Answer Answer::ok(std::string_view result_json) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).key("result").raw(result_json).endObject();
  return {200, w.take()};
}

Answer Answer::failure(int status, std::string_view description) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(false).key("error_code").integer(status);
  w.key("description").string(description).endObject();
  return {status, w.take()};
}

Answer Answer::failure(const Error& err) {
  return failure(err.status() != 0 ? err.status() : 400, err.message());
}

const std::string* Call::find(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (k == name) return &v;
  }
  return nullptr;
}

Result<std::string> Call::text(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) return {{}, fieldError(name, "is empty")};
  if (!isValidUTF8(*v)) {
    const std::string text = "Bad Request: strings must be encoded in UTF-8";
    return {{}, Error(text).withAnswer(400, 400, text, 0, 0)};
  }
  return {*v, {}};
}

Result<std::int64_t> Call::integer(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) return {0, fieldError(name, "is empty")};
  return parseInteger(name, *v);
}

Result<std::int64_t> Call::optionalInteger(std::string_view name, std::int64_t fallback) const {
  const std::string* v = find(name);
  if (v == nullptr || v->empty()) return {fallback, {}};
  return parseInteger(name, *v);
}

std::span<const Method> methods() { return kMethods; }

const Method* findMethod(std::span<const Method> table, std::string_view name) {
  for (const auto& m : table) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

}  // namespace larkwire::standin::detail
