// method_desc.hpp: method configs described as plain data, for the one road that sends them all.
//
// A config's parameters are a record's table (record_desc.hpp) without a key lookup, as
// nothing reads a config back; MethodInfo adds the method's name, its result's type and,
// for configs whose records name new files by "attach://", where their Attachments are.
// The tables are written with the macros of method_tables.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "larkwire/bot.hpp"
#include "larkwire/call_support.hpp"
#include "record_desc.hpp"

namespace larkwire::detail {

/// A file parameter: a stored file's id or a URL as JSON text; a new upload has no JSON
/// form (it goes as a part of a multipart body).
template <>
struct JsonCodec<FileValue> {
  static Error encode(JsonWriter& w, const FileValue& file);
  static bool absent(const FileValue& file) { return !file; }
  static void debug(std::string& out, const FileValue& file);
};

/// A reply markup: the held keyboard's JSON, null when none.
template <>
struct JsonCodec<Markup> {
  static Error encode(JsonWriter& w, const Markup& markup);
  static bool absent(const Markup& markup) { return !markup; }
  static void debug(std::string& out, const Markup& markup);
};

/// How today's configs reach the service: their own forms and uploads, giving the envelope
/// with the raw "result" text.
using PostToday = Result<APIResponse> (*)(const BotAPI& bot, const void* config);

struct MethodInfo {
  std::string_view method;             ///< the method's name
  std::string_view returns;            ///< the result as the schema names it, for error texts
  const RecordDesc* params = nullptr;  ///< a generated config's parameters; null for today's configs
  const TypeDesc* result = nullptr;    ///< the result's type; null for MessageOrBool
  std::int32_t attachments = -1;       ///< offset of the config's Attachments, or -1
  PostToday post = nullptr;            ///< today's configs: how they are sent
};

/// The MethodInfo of config C: `static consteval MethodInfo make()`, written by LARKWIRE_METHOD.
template <class C>
struct MethodInfoOf;

template <class Table>
consteval RecordDesc makeParamsDesc() {
  RecordDesc d;
  d.name = Table::kName;
  d.fields = Table::kFields;
  d.count = static_cast<std::uint32_t>(std::size(Table::kFields) - 1);
  d.blank = &blankRecord<typename Table::Type>;
  return d;
}

template <class C>
consteval const TypeDesc* resultType() {
  if constexpr (std::is_same_v<ResultOf<C>, MessageOrBool>) {
    return nullptr;
  } else {
    return &kTypeOf<ResultOf<C>>;
  }
}

}  // namespace larkwire::detail
