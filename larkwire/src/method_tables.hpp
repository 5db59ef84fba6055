// method_tables.hpp: what the configs' tables are written with, and where each config's
// MethodInfo is made (included only by the tables and call.cpp, so that every other unit
// calls methodOf<C> as the library exports it).
//
// The tables (larkwire/src/generated/methods_*.cpp) are written with the macros below:
//   LARKWIRE_PARAMS(C) LARKWIRE_FIELD(C, Member, "key") ... LARKWIRE_END_PARAMS(C)
//   LARKWIRE_METHOD(C, "result") or LARKWIRE_METHOD_ATTACHING(C, "result", Attachments)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "method_desc.hpp"

namespace larkwire::detail {

// Callers get a reference to one object per config type, with static storage, so its address stays
// valid for the life of the program. A config with no MethodInfoOf specialisation fails to compile
// here, as the primary template is only declared.
template <class C>
const MethodInfo& methodOf() noexcept {
  // make() is consteval and info is constexpr, so the whole value is built during compilation: no
  // call pays for a first-time setup.
  static constexpr MethodInfo info = MethodInfoOf<C>::make();
  return info;
}

}  // namespace larkwire::detail

// NOLINTBEGIN(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)

#define LARKWIRE_PARAMS(C) LARKWIRE_RECORD(C)
// The empty FieldDesc ends the list, so kFields has an element even for a config without
// parameters; makeParamsDesc subtracts it again, so two fields give three entries and a count of
// 2. The checks run at compile time, so a faulty table stops the build. constinit demands that
// desc be ready before any dynamic initialisation runs.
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

// The lone brace after the specialisation closes larkwire::detail, because the explicit
// instantiation is written with its fully qualified name from global scope; the last line opens
// the namespace again. Use it only directly inside a namespace opened as larkwire::detail with a
// single brace. The specialisation has to come first, as instantiating methodOf calls make().
// MethodInfo is filled by position, so its members and these arguments must keep the same order.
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
// The marker for no attachments is -1 because 0 is a valid offset, that of a first member.
#define LARKWIRE_METHOD(C, returns) LARKWIRE_DETAIL_METHOD(C, returns, -1)
// M is the bare member name. An offset carries no type, so the member's type is checked here, the
// last place where it is still known.
#define LARKWIRE_METHOD_ATTACHING(C, returns, M)                                                 \
  static_assert(std::is_same_v<decltype(::larkwire::C::M), std::vector<::larkwire::Attachment>>, \
                "config table: the attachments member is not a list of Attachment");             \
  LARKWIRE_DETAIL_METHOD(C, returns, static_cast<std::int32_t>(offsetof(::larkwire::C, M)))

// NOLINTEND(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)
