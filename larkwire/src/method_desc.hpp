// method_desc.hpp: method configs described as plain data, for the one road that sends them all.
//
// A config's parameters are a record's table (record_desc.hpp) without a key lookup, as
// nothing reads a config back; MethodInfo adds the method's name, its result's type and,
// for configs whose records name new files by "attach://", where their Attachments are.
// The tables (larkwire/src/generated/methods_*.cpp) are written with the macros below:
//   LARKWIRE_PARAMS(C) LARKWIRE_FIELD(C, Member, "key") ... LARKWIRE_END_PARAMS(C)
//   LARKWIRE_METHOD(C, "result") or LARKWIRE_METHOD_ATTACHING(C, "result", Attachments)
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

template <class C>
const MethodInfo& methodOf() noexcept {
  static constexpr MethodInfo info = MethodInfoOf<C>::make();
  return info;
}

}  // namespace larkwire::detail

// NOLINTBEGIN(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)

#define LARKWIRE_PARAMS(C) LARKWIRE_RECORD(C)
#define LARKWIRE_END_PARAMS(C)                                                       \
  ::larkwire::detail::FieldDesc {}                                                   \
  }                                                                                  \
  ;                                                                                  \
  using Checks = ::larkwire::detail::TableChecks;                                    \
  static_assert(Checks::firstRepeatedKey(kFields) == ::larkwire::detail::kNoFault,   \
                "config table: a parameter is listed twice");                        \
  static_assert(Checks::firstBadOmit(kFields) == ::larkwire::detail::kNoFault,       \
                "config table: LARKWIRE_OPTIONAL on a member with no absent value"); \
  static_assert(Checks::firstOutOfOrder(kFields) == ::larkwire::detail::kNoFault,    \
                "config table: members out of declaration order");                   \
  }                                                                                  \
  ;                                                                                  \
  template <>                                                                        \
  constinit ::larkwire::detail::RecordDesc RecordDescOf<::larkwire::C>::desc =       \
      ::larkwire::detail::makeParamsDesc<RecordTableOf<::larkwire::C>>();

#define LARKWIRE_DETAIL_METHOD(C, returns, offset)                                                                     \
  template <>                                                                                                          \
  struct MethodInfoOf<::larkwire::C> {                                                                                 \
    static consteval MethodInfo make() {                                                                               \
      return MethodInfo{::larkwire::C::kMethod,                                                                        \
                        returns,                                                                                       \
                        &RecordDescOf<::larkwire::C>::desc,                                                            \
                        ::larkwire::detail::resultType<::larkwire::C>(),                                               \
                        offset,                                                                                        \
                        nullptr};                                                                                      \
    }                                                                                                                  \
  };                                                                                                                   \
  }                                                                                                                    \
  template LARKWIRE_EXPORT const ::larkwire::detail::MethodInfo& larkwire::detail::methodOf<::larkwire::C>() noexcept; \
  namespace larkwire::detail {
#define LARKWIRE_METHOD(C, returns) LARKWIRE_DETAIL_METHOD(C, returns, -1)
#define LARKWIRE_METHOD_ATTACHING(C, returns, M)                                                 \
  static_assert(std::is_same_v<decltype(::larkwire::C::M), std::vector<::larkwire::Attachment>>, \
                "config table: the attachments member is not a list of Attachment");             \
  LARKWIRE_DETAIL_METHOD(C, returns, static_cast<std::int32_t>(offsetof(::larkwire::C, M)))

// NOLINTEND(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)
