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

template <class R, std::size_t I>
constexpr bool omitAllowed() {
  return std::get<I>(RecordTable<R>::kFields).omit == Omit::Never || kMayBeAbsent<typename FieldAt<R, I>::Member>;
}

// A table is checked once, at compile time: keys present, ASCII, distinct, and
// Omit::WhenAbsent only on members that can be absent.
template <class R, std::size_t... I>
consteval bool tableIsValid(std::index_sequence<I...>) {
  constexpr auto& fields = RecordTable<R>::kFields;
  std::array<std::string_view, sizeof...(I)> keys{std::get<I>(fields).key...};
  std::array<std::string_view, sizeof...(I)> names{std::get<I>(fields).name...};
  if (!(omitAllowed<R, I>() && ...)) return false;
  for (std::size_t a = 0; a < keys.size(); ++a) {
    if (keys[a].empty() || names[a].empty()) return false;
    for (char c : keys[a]) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    for (std::size_t b = a + 1; b < keys.size(); ++b) {
      if (keys[a] == keys[b]) return false;
    }
  }
  return true;
}

template <class R, std::size_t... I>
constexpr auto makeKeys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(RecordTable<R>::kFields).key...};
}

/// The JSON keys of a record, in table order.
template <class R>
inline constexpr auto kKeys = makeKeys<R>(std::make_index_sequence<kFieldCount<R>>{});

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

/// The error both roads give when memory runs out.
inline Error outOfMemory(ErrorKind kind) { return Error("json: out of memory", kind); }

}  // namespace larkwire::detail
