// record_table.hpp: the vocabulary of a record's field table.
//
// Each record has one RecordTable specialisation (records.hpp) that lists its
// fields once, in declaration order: the debug name, the JSON key, the member
// pointer and whether the member is left out of the JSON when absent. That one
// table drives decoding (record_decode.hpp), encoding (record_encode.hpp), the
// debug rendering (record_debug.hpp) and the reset of a kept record
// (record_reuse.hpp). This header holds what they share: the table's entries,
// the traits read off a table, and the compile-time checks every table passes.
//
// Member types understood: bool; integers (JSON integers in range only); double
// (any JSON number); std::string; std::optional<T>; std::shared_ptr<const R>
// (an optional record, R may be the record being defined); a plain nested record;
// std::vector<T>; and any type with a JsonCodec specialisation (encode side),
// such as Encodable.
// A raw-JSON member (rawField) keeps the member's text exactly as it stood.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::detail {

/// How a member is written when its optional part is absent.
enum class Omit {
  Never,       ///< written as null
  WhenAbsent,  ///< left out of the object
};

/// One entry of a record's field table.
template <class R, class M, bool Raw = false>
struct Field {
  using Record = R;                  ///< the record the field belongs to
  using Member = M;                  ///< the member's type
  static constexpr bool kRaw = Raw;  ///< the member holds raw JSON text
  std::string_view name;             ///< the member's name, for the debug log and errors
  std::string_view key;              ///< the JSON key
  M R::*member;                      ///< the member itself
  Omit omit;                         ///< how it is written when absent
};

/// A table entry for a member decoded and encoded by its type.
template <class R, class M>
constexpr Field<R, M> field(std::string_view name, std::string_view key, M R::*member, Omit omit = Omit::Never) {
  return {name, key, member, omit};
}

/// A table entry for a text member that holds a value's raw JSON text: on
/// decoding, the exact bytes of the value (for a top-level record; a nested one
/// gets the value re-serialised compactly); on encoding, the text as it is, or
/// null when empty.
template <class R>
constexpr Field<R, std::string, true> rawField(std::string_view name, std::string_view key, std::string R::*member) {
  return {name, key, member, Omit::Never};
}

/// The field table of a record: `kName` and a tuple `kFields` of Field entries.
template <class R>
struct RecordTable;

/// A type with a field table.
template <class T>
concept TableRecord = requires {
  RecordTable<T>::kFields;
};

/// Customisation point for a member type with a JSON form of its own (such as
/// content that may hold a record of any kind). A specialisation provides
/// `static Error encode(JsonWriter&, const T&)`, and may provide
/// `static bool absent(const T&)` (for Omit::WhenAbsent) and
/// `static void debug(std::string&, const T&)` (for the debug log).
template <class T>
struct JsonCodec;

/// Content that may hold any record the library writes: embedded as the held
/// record's own JSON text, null (or left out) when absent; the debug log shows
/// that text, or <nil>.
template <>
struct JsonCodec<Encodable> {
  static Error encode(JsonWriter& w, const Encodable& content) {
    auto [json, err] = content.ToJSON();
    if (err) return err;
    w.raw(json);
    return {};
  }
  static bool absent(const Encodable& content) { return !content; }
  static void debug(std::string& out, const Encodable& content) {
    if (!content) {
      out += "<nil>";
      return;
    }
    auto [json, err] = content.ToJSON();
    if (err) {
      out += "<";
      out += err.message();
      out += ">";
    } else {
      out += json;
    }
  }
};

// ---------------------------------------------------------------------------
// Type traits.

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsSharedConst : std::false_type {};
template <class T>
struct IsSharedConst<std::shared_ptr<const T>> : std::true_type {
  using Inner = T;
};

template <class T>
concept CodecAbsent = requires(const T& v) {
  { JsonCodec<T>::absent(v) } -> std::same_as<bool>;
};

/// Types whose value can be absent, and so may be Omit::WhenAbsent.
template <class T>
inline constexpr bool kMayBeAbsent = IsOptional<T>::value || IsSharedConst<T>::value || CodecAbsent<T>;

template <class R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTable<R>::kFields)>>;

template <class R, std::size_t I>
using FieldAt = std::tuple_element_t<I, std::remove_cvref_t<decltype(RecordTable<R>::kFields)>>;

template <class R, std::size_t... I>
constexpr auto makeKeys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(RecordTable<R>::kFields).key...};
}

/// The JSON keys of a record, in table order. Hidden by name: a shared library
/// would otherwise export it for the records it exports (User, Message), since
/// its type and its argument both have default visibility.
template <class R>
[[gnu::visibility("hidden")]] inline constexpr auto kKeys = makeKeys<R>(std::make_index_sequence<kFieldCount<R>>{});

template <class R, std::size_t... I>
constexpr bool anyRaw(std::index_sequence<I...>) {
  return (FieldAt<R, I>::kRaw || ...);
}

template <class R>
inline constexpr bool kHasRaw = anyRaw<R>(std::make_index_sequence<kFieldCount<R>>{});

template <class R, std::size_t... I>
constexpr auto makeRawFlags(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{FieldAt<R, I>::kRaw...};
}

/// Which fields hold raw JSON, indexed like the table.
template <class R>
inline constexpr auto kRawFlags = makeRawFlags<R>(std::make_index_sequence<kFieldCount<R>>{});

/// The table index of the field with this exact key (compile time).
template <class R>
constexpr int fieldIndex(std::string_view key) {
  for (std::size_t i = 0; i < kKeys<R>.size(); ++i) {
    if (kKeys<R>[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The checks every table passes, at compile time. Each gives the index of the
// first field at fault, or kNoFault; the compiler shows that index beside the
// message.

inline constexpr int kNoFault = -1;

/// The name of the member M points to, as the compiler spells it in this
/// function's signature (GCC and clang do); empty on a compiler that spells it
/// otherwise, which then skips the check of debug names.
template <auto M>
consteval std::string_view memberName() {
  // GCC: "... [with auto M = &ns::R::Name; ...]"; clang: "... [M = &ns::R::Name]".
  std::string_view s = __PRETTY_FUNCTION__;
  const std::size_t at = s.find("M = &");
  if (at == std::string_view::npos) return {};
  s.remove_prefix(at + 5);
  s = s.substr(0, s.find_first_of(";]"));
  const std::size_t scope = s.rfind("::");
  return scope == std::string_view::npos ? std::string_view{} : s.substr(scope + 2);
}

template <class R, std::size_t... I>
consteval int firstMisnamed(std::index_sequence<I...>) {
  int fault = kNoFault;
  [[maybe_unused]] auto check = [&](std::size_t i, std::string_view name, std::string_view member) {
    if (fault == kNoFault && !member.empty() && name != member) fault = static_cast<int>(i);
  };
  (check(I, std::get<I>(RecordTable<R>::kFields).name, memberName<std::get<I>(RecordTable<R>::kFields).member>()), ...);
  return fault;
}

template <class R, std::size_t... I>
consteval int firstBadOmit(std::index_sequence<I...>) {
  int fault = kNoFault;
  [[maybe_unused]] auto check = [&](std::size_t i, bool allowed) {
    if (fault == kNoFault && !allowed) fault = static_cast<int>(i);
  };
  (check(I, std::get<I>(RecordTable<R>::kFields).omit == Omit::Never || kMayBeAbsent<typename FieldAt<R, I>::Member>),
   ...);
  return fault;
}

template <class R, std::size_t... I>
consteval int firstEmpty(std::index_sequence<I...>) {
  int fault = kNoFault;
  [[maybe_unused]] auto check = [&](std::size_t i, const auto& entry) {
    if (fault == kNoFault && (entry.key.empty() || entry.name.empty())) fault = static_cast<int>(i);
  };
  (check(I, std::get<I>(RecordTable<R>::kFields)), ...);
  return fault;
}

template <class R>
consteval int firstNonASCII() {
  for (std::size_t i = 0; i < kKeys<R>.size(); ++i) {
    for (char c : kKeys<R>[i]) {
      if (static_cast<unsigned char>(c) >= 0x80) return static_cast<int>(i);
    }
  }
  return kNoFault;
}

template <class R>
consteval int firstRepeatedKey() {
  for (std::size_t b = 1; b < kKeys<R>.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (kKeys<R>[a] == kKeys<R>[b]) return static_cast<int>(b);
    }
  }
  return kNoFault;
}

/// Instantiated once per record by each job done with its table; every fault
/// has its own message, and the record is named where the compiler says what
/// it was instantiating.
template <class R>
struct CheckedTable {
  static constexpr auto kAll = std::make_index_sequence<kFieldCount<R>>{};
  static_assert(firstEmpty<R>(kAll) == kNoFault, "field table: a field has an empty JSON key or debug name");
  static_assert(firstNonASCII<R>() == kNoFault, "field table: a JSON key holds a byte beyond ASCII");
  static_assert(firstRepeatedKey<R>() == kNoFault, "field table: a JSON key is listed twice");
  static_assert(firstBadOmit<R>(kAll) == kNoFault,
                "field table: Omit::WhenAbsent on a member that cannot be absent (it is neither optional, nor a "
                "shared record, nor has a codec saying when it is absent)");
  static_assert(firstMisnamed<R>(kAll) == kNoFault, "field table: a field's debug name is not its member's name");
  static constexpr bool kOk = true;
};

/// True once R's table has passed every check (a failed check stops the build).
template <class R>
inline constexpr bool kTableChecked = CheckedTable<R>::kOk;

/// The error decoding and encoding give when memory runs out: of kind Memory, as every
/// call's out-of-memory error is, so a caller never mistakes it for a fault of the text.
inline Error jsonOutOfMemory() { return Error("json: out of memory", ErrorKind::Memory); }

}  // namespace larkwire::detail
