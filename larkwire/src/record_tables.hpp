// record_tables.hpp: the macros that write the descriptor tables, and what they expand to.
//
// The tables (larkwire/src/generated/tables_*.cpp) are written with the macros at
// the end, inside `namespace larkwire::detail`:
//   LARKWIRE_RECORD(T) LARKWIRE_FIELD(T, Member, "key") ... LARKWIRE_END_RECORD(T)
// and the registrations LARKWIRE_READ_IN_LISTS(T), LARKWIRE_READ(T), LARKWIRE_WRITTEN(T).
// Each table is checked as it is compiled (TableChecks): a fault stops the build.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "larkwire/error.hpp"
#include "record_lookup.hpp"
#include "record_model.hpp"
#include "record_type_of.hpp"

namespace larkwire::detail {

// ---------------------------------------------------------------------------
// Building descriptors (what the macros expand to).

/// The part of a stringized type after its last "::": the record's own name.
consteval std::string_view shortName(std::string_view spelled) {
  const std::size_t at = spelled.rfind("::");
  return at == std::string_view::npos ? spelled : spelled.substr(at + 2);
}

template <class M>
consteval FieldDesc fieldOf(std::string_view key, std::string_view name, std::size_t offset, Omit omit, bool raw,
                            bool alias) {
  return FieldDesc{key, name, static_cast<std::uint32_t>(offset), &kTypeOf<M>, omit, raw, alias, kTypeOf<M>.kind};
}

/// The table of record R: kFields (its entries and a blank one after them) and
/// the checks it passes; written by LARKWIRE_RECORD .. LARKWIRE_END_RECORD.
template <class R>
struct RecordTableOf;

/// The table of union U; written by LARKWIRE_UNION .. LARKWIRE_END_UNION.
template <class U>
struct UnionTableOf;

inline constexpr int kNoFault = -1;

/// Checks of one table, each giving the index of the first entry at fault, or kNoFault.
struct TableChecks {
  template <std::size_t N>
  static consteval int firstEmpty(const FieldDesc (&f)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (f[i].key.empty()) return static_cast<int>(i);
    }
    return kNoFault;
  }
  template <std::size_t N>
  static consteval int firstNonASCII(const FieldDesc (&f)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      for (char c : f[i].key) {
        if (static_cast<unsigned char>(c) >= 0x80) return static_cast<int>(i);
      }
    }
    return kNoFault;
  }
  template <std::size_t N>
  static consteval int firstRepeatedKey(const FieldDesc (&f)[N]) {
    for (std::size_t b = 1; b + 1 < N; ++b) {
      for (std::size_t a = 0; a < b; ++a) {
        if (f[a].key == f[b].key) return static_cast<int>(b);
      }
    }
    return kNoFault;
  }
  // A plain record by value has no zero value to leave out.
  template <std::size_t N>
  static consteval int firstBadOmit(const FieldDesc (&f)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (f[i].omit != Omit::Never &&
          (f[i].type->kind == MemberKind::Record || (f[i].type->kind == MemberKind::Codec && !f[i].type->has_absent))) {
        return static_cast<int>(i);
      }
    }
    return kNoFault;
  }
  template <std::size_t N>
  static consteval int firstRawNotText(const FieldDesc (&f)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (f[i].raw && f[i].type->kind != MemberKind::String) return static_cast<int>(i);
    }
    return kNoFault;
  }
  // Members in declaration order; an alias names a member listed before it.
  template <std::size_t N>
  static consteval int firstOutOfOrder(const FieldDesc (&f)[N]) {
    std::int64_t last = -1;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (f[i].alias) {
        bool listed = false;
        for (std::size_t a = 0; a < i; ++a) listed = listed || (!f[a].alias && f[a].offset == f[i].offset);
        if (!listed) return static_cast<int>(i);
        continue;
      }
      if (static_cast<std::int64_t>(f[i].offset) <= last) return static_cast<int>(i);
      last = f[i].offset;
    }
    return kNoFault;
  }
  template <std::size_t N>
  static consteval int rawCount(const FieldDesc (&f)[N]) {
    int n = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) n += f[i].raw ? 1 : 0;
    return n;
  }
  template <std::size_t N>
  static consteval std::array<std::string_view, N - 1> keys(const FieldDesc (&f)[N]) {
    std::array<std::string_view, N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out[i] = f[i].key;
    return out;
  }
};

/// The most raw-JSON entries one record may have.
inline constexpr int kMostRawFields = 4;

template <class R, std::size_t N>
std::uint8_t* successorHints() noexcept {
  // Zero initialised, so reading them needs no guard.
  static thread_local std::array<std::uint8_t, 2 * (N + 1)> hints{};
  return hints.data();
}

template <class Table>
consteval RecordDesc makeRecordDesc() {
  using R = typename Table::Type;
  constexpr std::size_t n = std::size(Table::kFields) - 1;
  RecordDesc d;
  d.name = Table::kName;
  d.fields = Table::kFields;
  d.count = static_cast<std::uint32_t>(n);
  d.slots = Table::kLookup.slots.data();
  d.seed = Table::kLookup.seed;
  d.bits = static_cast<std::uint32_t>(Table::kLookup.kBits);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = Table::kFields[i].key;
    if (key.size() < 64) d.length_mask |= std::uint64_t{1} << key.size();
    d.longest = std::max<std::uint32_t>(d.longest, static_cast<std::uint32_t>(key.size()));
    for (char c : key) d.any_upper = d.any_upper || (c >= 'A' && c <= 'Z');
    d.has_raw = d.has_raw || Table::kFields[i].raw;
  }
  d.successor = &successorHints<R, n>;
  d.blank = &blankRecord<R>;
  if constexpr (Stringer<R>) {
    d.stringer = [](const void* p) -> std::string { return static_cast<const R*>(p)->String(); };
  }
  return d;
}

template <class U, class Alt>
consteval std::size_t variantIndex() {
  using Base = decltype(variantBase(static_cast<const U*>(nullptr)));
  static_assert(Base::value);
  return []<class... A>(const std::variant<A...>*) {
    constexpr bool same[] = {std::is_same_v<A, Alt>...};
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
      if (same[i]) return i;
    }
    return sizeof...(A);
  }(static_cast<const U*>(nullptr));
}

template <class U, class Alt>
consteval UnionAlt altOf(AltKind kind, std::string_view constant) {
  UnionAlt a;
  a.kind = kind;
  a.constant = constant;
  a.index = variantIndex<U, Alt>();
  a.emplace = [](void* p) -> void* { return &static_cast<U*>(p)->template emplace<Alt>(); };
  a.get = [](const void* p) -> const void* { return std::get_if<Alt>(static_cast<const U*>(p)); };
  if constexpr (std::is_same_v<Alt, std::vector<U>>) a.list = &kTypeOf<std::vector<U>>;
  if constexpr (kIsRecord<Alt> && !std::is_same_v<Alt, UnknownMember>) a.record = &RecordDescOf<Alt>::desc;
  return a;
}

template <class Table>
consteval UnionDesc makeUnionDesc() {
  using U = typename Table::Type;
  static_assert(variantIndex<U, UnknownMember>() == 0, "union: UnknownMember must be its first alternative");
  UnionDesc d;
  d.name = Table::kName;
  d.mode = Table::kMode;
  d.key = Table::kKey;
  d.alts = Table::kAlts;
  d.count = static_cast<std::uint32_t>(std::size(Table::kAlts));
  d.index = [](const void* p) { return static_cast<const U*>(p)->index(); };
  return d;
}

/// The error decoding and encoding give when memory runs out: of kind Memory, as every
/// call's out-of-memory error is, so a caller never mistakes it for a fault of the text.
inline Error jsonOutOfMemory() { return Error("json: out of memory", ErrorKind::Memory); }

/// Sets a record's keep-unknown member before main (LARKWIRE_KEEP_UNKNOWN).
struct KeepUnknownSetter {
  KeepUnknownSetter(RecordDesc& desc, std::size_t offset) noexcept {
    desc.keep_unknown = static_cast<std::int32_t>(offset);
  }
};

}  // namespace larkwire::detail

// ---------------------------------------------------------------------------
// The operations of the public API, for the registrations below.

namespace larkwire::detail {
Error decodeTyped(std::string_view json, const TypeDesc& type, void* out);
Result<std::string> encodeTyped(const TypeDesc& type, const void* value);
std::string debugTyped(const TypeDesc& type, const void* value);
}  // namespace larkwire::detail

namespace larkwire {

template <ReadableRecord T>
Error FromJSON(std::string_view json, T& out) {
  return detail::decodeTyped(json, detail::kTypeOf<T>, &out);
}

template <Record T>
Result<std::string> ToJSON(const T& value) {
  return detail::encodeTyped(detail::kTypeOf<T>, &value);
}

template <class T>
requires Record<T> || RecordList<T> std::string DebugString(const T& value) {
  return detail::debugTyped(detail::kTypeOf<T>, &value);
}

}  // namespace larkwire

// ---------------------------------------------------------------------------
// The macros of the tables. T names a record of namespace larkwire (or a
// qualified one below it, as tests do); a member's debug name is its own name.
// NOLINTBEGIN(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)

#define LARKWIRE_DETAIL_CAT2(a, b) a##b
#define LARKWIRE_DETAIL_CAT(a, b) LARKWIRE_DETAIL_CAT2(a, b)

#define LARKWIRE_RECORD(T)                                                                      \
  template <>                                                                                   \
  struct RecordTableOf<::larkwire::T> {                                                         \
    using Type = ::larkwire::T;                                                                 \
    using R = ::larkwire::T;                                                                    \
    static_assert(std::is_standard_layout_v<R>, "record table: " #T " is not standard-layout"); \
    static constexpr std::string_view kName = ::larkwire::detail::shortName(#T);                \
    static constexpr ::larkwire::detail::FieldDesc kFields[] = {
#define LARKWIRE_DETAIL_ENTRY(M, key, omit, raw, alias) \
  ::larkwire::detail::fieldOf<decltype(R::M)>(key, #M, offsetof(R, M), ::larkwire::detail::Omit::omit, raw, alias),
#define LARKWIRE_FIELD(T, M, key) LARKWIRE_DETAIL_ENTRY(M, key, Never, false, false)
#define LARKWIRE_OPTIONAL(T, M, key) LARKWIRE_DETAIL_ENTRY(M, key, WhenAbsent, false, false)
#define LARKWIRE_QUIET(T, M, key) LARKWIRE_DETAIL_ENTRY(M, key, Quietly, false, false)
#define LARKWIRE_ALIAS(T, M, key) LARKWIRE_DETAIL_ENTRY(M, key, Never, false, true)
#define LARKWIRE_RAW(T, M, key) LARKWIRE_DETAIL_ENTRY(M, key, Never, true, false)
#define LARKWIRE_END_RECORD(T)                                                                                    \
  ::larkwire::detail::FieldDesc {}                                                                                \
  }                                                                                                               \
  ;                                                                                                               \
  using C = ::larkwire::detail::TableChecks;                                                                      \
  static_assert(C::firstEmpty(kFields) == ::larkwire::detail::kNoFault,                                           \
                "record table: a field has an empty JSON key");                                                   \
  static_assert(C::firstNonASCII(kFields) == ::larkwire::detail::kNoFault,                                        \
                "record table: a JSON key holds a byte beyond ASCII");                                            \
  static_assert(C::firstRepeatedKey(kFields) == ::larkwire::detail::kNoFault,                                     \
                "record table: a JSON key is listed twice");                                                      \
  static_assert(C::firstBadOmit(kFields) == ::larkwire::detail::kNoFault,                                         \
                "record table: LARKWIRE_OPTIONAL or LARKWIRE_QUIET on a member with no absent or zero value (a "  \
                "record by value)");                                                                              \
  static_assert(C::firstRawNotText(kFields) == ::larkwire::detail::kNoFault,                                      \
                "record table: LARKWIRE_RAW on a member that is not a std::string");                              \
  static_assert(C::firstOutOfOrder(kFields) == ::larkwire::detail::kNoFault,                                      \
                "record table: members out of declaration order, or an alias of no listed member");               \
  static_assert(C::rawCount(kFields) <= ::larkwire::detail::kMostRawFields, "record table: too many raw fields"); \
  static_assert(std::size(kFields) < 0xFF, "record table: field indices must fit the successor hints");           \
  static constexpr auto kLookup = ::larkwire::detail::makeLookup(C::keys(kFields));                               \
  static_assert(kLookup.perfect, "key lookup: no seed gives every key of this record a slot of its own");         \
  }                                                                                                               \
  ;                                                                                                               \
  template <>                                                                                                     \
  constinit ::larkwire::detail::RecordDesc RecordDescOf<::larkwire::T>::desc =                                    \
      ::larkwire::detail::makeRecordDesc<RecordTableOf<::larkwire::T>>();

#define LARKWIRE_KEEP_UNKNOWN(T, M)                                                                \
  static_assert(std::is_same_v<decltype(::larkwire::T::M), std::string>,                           \
                "record table: LARKWIRE_KEEP_UNKNOWN on a member that is not a std::string");      \
  static const ::larkwire::detail::KeepUnknownSetter LARKWIRE_DETAIL_CAT(kKeepUnknown_, __LINE__){ \
      RecordDescOf<::larkwire::T>::desc, offsetof(::larkwire::T, M)};

#define LARKWIRE_DETAIL_UNION(U, mode, key)                                                     \
  template <>                                                                                   \
  struct UnionTableOf<::larkwire::U> {                                                          \
    using Type = ::larkwire::U;                                                                 \
    static constexpr std::string_view kName = ::larkwire::detail::shortName(#U);                \
    static constexpr ::larkwire::detail::UnionMode kMode = ::larkwire::detail::UnionMode::mode; \
    static constexpr std::string_view kKey = key;                                               \
    static constexpr ::larkwire::detail::UnionAlt kAlts[] = {                                   \
      ::larkwire::detail::altOf<Type, ::larkwire::UnknownMember>(::larkwire::detail::AltKind::Unknown, ""),
#define LARKWIRE_UNION(U, key) LARKWIRE_DETAIL_UNION(U, ByKey, key)
#define LARKWIRE_UNION_BY_DATE(U) LARKWIRE_DETAIL_UNION(U, ByDate, "date")
#define LARKWIRE_UNION_BY_FIELDS(U) LARKWIRE_DETAIL_UNION(U, ByFields, "")
#define LARKWIRE_MEMBER(U, Alt, constant) \
  ::larkwire::detail::altOf<Type, ::larkwire::Alt>(::larkwire::detail::AltKind::Record, constant),
#define LARKWIRE_MEMBER_TEXT(U) ::larkwire::detail::altOf<Type, std::string>(::larkwire::detail::AltKind::Text, ""),
#define LARKWIRE_MEMBER_LIST(U) \
  ::larkwire::detail::altOf<Type, std::vector<Type>>(::larkwire::detail::AltKind::List, ""),
#define LARKWIRE_END_UNION(U)                                                      \
  }                                                                                \
  ;                                                                                \
  }                                                                                \
  ;                                                                                \
  template <>                                                                      \
  constinit const ::larkwire::detail::UnionDesc UnionDescOf<::larkwire::U>::desc = \
      ::larkwire::detail::makeUnionDesc<UnionTableOf<::larkwire::U>>();

// The registrations: each checks the record's use and makes its operations.
// They close the namespace the tables are in, and open it again.
#define LARKWIRE_DETAIL_USE(T, use)                                                                  \
  static_assert(::larkwire::detail::kRecordUse<::larkwire::T> == ::larkwire::detail::RecordUse::use, \
                #T " is registered with another use than its kRecordUse");
#define LARKWIRE_DETAIL_WRITE_OPS(T)                                                                              \
  template LARKWIRE_EXPORT ::larkwire::Result<std::string> larkwire::ToJSON<::larkwire::T>(const ::larkwire::T&); \
  template LARKWIRE_EXPORT std::string larkwire::DebugString<::larkwire::T>(const ::larkwire::T&);
#define LARKWIRE_DETAIL_READ_OPS(T)                                                                               \
  template LARKWIRE_EXPORT ::larkwire::Error larkwire::FromJSON<::larkwire::T>(std::string_view, ::larkwire::T&); \
  LARKWIRE_DETAIL_WRITE_OPS(T)
#define LARKWIRE_DETAIL_LIST_OPS(T)                                                          \
  template LARKWIRE_EXPORT ::larkwire::Error larkwire::FromJSON<std::vector<::larkwire::T>>( \
      std::string_view, std::vector<::larkwire::T>&);                                        \
  template LARKWIRE_EXPORT std::string larkwire::DebugString<std::vector<::larkwire::T>>(    \
      const std::vector<::larkwire::T>&);
#define LARKWIRE_READ_IN_LISTS(T)     \
  LARKWIRE_DETAIL_USE(T, ReadInLists) \
  }                                   \
  LARKWIRE_DETAIL_READ_OPS(T)         \
  LARKWIRE_DETAIL_LIST_OPS(T)         \
  namespace larkwire::detail {
#define LARKWIRE_READ(T)       \
  LARKWIRE_DETAIL_USE(T, Read) \
  }                            \
  LARKWIRE_DETAIL_READ_OPS(T)  \
  namespace larkwire::detail {
#define LARKWIRE_WRITTEN(T)       \
  LARKWIRE_DETAIL_USE(T, Written) \
  }                               \
  LARKWIRE_DETAIL_WRITE_OPS(T)    \
  namespace larkwire::detail {

// NOLINTEND(bugprone-macro-parentheses, cppcoreguidelines-macro-usage)
