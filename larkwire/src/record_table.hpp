// record_table.hpp: the field-table machinery behind every record.
//
// Each record has one RecordTable specialisation (records.hpp) that lists its
// fields once, in declaration order: the debug name, the JSON key, the member
// pointer and whether the member is left out of the JSON when absent. From that
// table alone the templates here decode a record from a parsed document, encode
// it as JSON and render it for the debug log.
//
// Member types understood: bool; integers (JSON integers in range only); double
// (any JSON number); std::string; std::optional<T>; std::shared_ptr<const R>
// (an optional record, R may be the record being defined); a plain nested record;
// std::vector<T>; and any type with a JsonCodec specialisation (encode side),
// such as Encodable.
// A raw-JSON member (rawField) keeps the member's text exactly as it stood.
#pragma once

#include <simdjson.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_reader.hpp"
#include "json_stream.hpp"
#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "record_pool.hpp"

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

template <class T>
concept CodecEncodable = requires(JsonWriter& w, const T& v) {
  { JsonCodec<T>::encode(w, v) } -> std::same_as<Error>;
};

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

/// A few bytes of a key mixed with a seed; the lookup tables below pick the seed.
[[gnu::always_inline]] constexpr std::uint32_t keyHash(std::string_view key, std::uint32_t seed) noexcept {
  const std::size_t n = key.size();
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])); };
  std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u;
  h ^= at(0) * 0x85EBCA77u;
  h ^= at(n / 2) * 0xC2B2AE3Du;
  h ^= at(n - 1) * 0x27D4EB2Fu;
  if (n > 2) h ^= (at(1) << 8 | at(n - 2)) * 0x165667B1u;
  h ^= h >> 15;
  h *= seed | 1u;
  return h ^ (h >> 13);
}

/// Compares n bytes in word-sized loads, inline: listed keys are short, and a
/// library call per member key costs more than the comparison itself.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// True when every byte of key is ASCII; eight bytes at a time.
[[gnu::always_inline]] inline bool isASCII(std::string_view key) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, key.data() + i, 8);
    if ((v & kHigh) != 0) return false;
  }
  for (; i < key.size(); ++i) {
    if (static_cast<unsigned char>(key[i]) >= 0x80) return false;
  }
  return true;
}

/// True when a key holds a byte beyond ASCII or an upper-case ASCII letter, the
/// only keys whose folding differs from their bytes; eight bytes at a time.
[[gnu::always_inline]] inline bool mayFold(std::string_view key) noexcept {
  // A high bit flags a word by itself. With none set no sum carries into the
  // next byte: the high bit of b + 0x3F says b >= 'A', that of b + 0x25 says b > 'Z'.
  auto flagged8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return ((v | ((v + 0x3F3F3F3F3F3F3F3Fu) & ~(v + 0x2525252525252525u))) & 0x8080808080808080u) != 0;
  };
  auto flagged4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return ((v | ((v + 0x3F3F3F3Fu) & ~(v + 0x25252525u))) & 0x80808080u) != 0;
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) {  // whole words, the last one overlapping the one before
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (flagged8(p + i)) return true;
    }
    return flagged8(p + n - 8);
  }
  if (n >= 4) return flagged4(p) || flagged4(p + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

/// A collision-free table from a key's hash to its field index, searched for at
/// compile time; `perfect` is false when none was found (lookups then scan).
template <std::size_t N>
struct KeyLookup {
  static constexpr std::size_t kBits = N < 4 ? 3 : (std::bit_width(N - 1) + 2);
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  bool perfect = false;
  std::uint32_t seed = 0;
  std::array<std::int16_t, kSize> slots{};

  constexpr std::size_t slotOf(std::string_view key) const noexcept {
    return static_cast<std::size_t>(keyHash(key, seed) >> (32 - kBits));
  }
};

template <class R>
consteval auto makeLookup() {
  constexpr auto& keys = kKeys<R>;
  KeyLookup<kFieldCount<R>> out;
  for (std::uint32_t seed = 1; seed < 4000; ++seed) {
    out.seed = seed * 0x9E3779B9u;
    out.slots.fill(-1);
    bool clash = false;
    for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
      auto& slot = out.slots[out.slotOf(keys[i])];
      clash = slot >= 0;
      slot = static_cast<std::int16_t>(i);
    }
    if (!clash) {
      out.perfect = true;
      return out;
    }
  }
  return out;
}

template <class R>
inline constexpr auto kLookup = makeLookup<R>();

template <class R>
consteval std::uint64_t makeLengthMask() {
  std::uint64_t mask = 0;
  for (std::string_view key : kKeys<R>) mask |= key.size() < 64 ? std::uint64_t{1} << key.size() : 0;
  return mask;
}

/// Bit n set when some listed key is n bytes long, for n below 64.
template <class R>
inline constexpr std::uint64_t kLengthMask = makeLengthMask<R>();

template <class R>
consteval bool anyUpperKey() {
  for (std::string_view key : kKeys<R>) {
    for (char c : key) {
      if (c >= 'A' && c <= 'Z') return true;
    }
  }
  return false;
}

/// True when some listed key has an upper-case letter.
template <class R>
inline constexpr bool kAnyUpperKey = anyUpperKey<R>();

/// The table index of the field a member key fills, or -1: an exact match
/// first, else a match with letter case folded.
template <class R>
int findField(std::string_view key) noexcept {
  constexpr auto& keys = kKeys<R>;
  if constexpr (keys.empty()) {
    return -1;
  } else if constexpr (kLookup<R>.perfect) {
    // A short key of a length no listed key has cannot match exactly: no hashing.
    const bool listed_length = key.size() >= 64 || ((kLengthMask<R> >> key.size()) & 1) != 0;
    if (!key.empty() && listed_length) {
      const int i = kLookup<R>.slots[kLookup<R>.slotOf(key)];
      if (i >= 0) {
        const std::string_view listed = keys[static_cast<std::size_t>(i)];
        if (listed.size() == key.size() && sameBytes(listed.data(), key.data(), key.size())) return i;
      }
    }
  } else {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return static_cast<int>(i);
    }
  }
  // Folding keeps an ASCII key's length, so such a key is only compared with
  // listed keys of its own length; only KELVIN SIGN and LONG S change it. An
  // ASCII key without upper-case letters is its own folding, so when no listed
  // key has one either, folding cannot match where the exact match did not.
  if constexpr (!kAnyUpperKey<R>) {
    if (!mayFold(key)) return -1;
  }
  const bool ascii = isASCII(key);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ascii && keys[i].size() != key.size()) continue;
    if (keyEqualFold(key, keys[i])) return static_cast<int>(i);
  }
  return -1;
}

/// The table index of the field with this exact key (compile time).
template <class R>
constexpr int fieldIndex(std::string_view key) {
  for (std::size_t i = 0; i < kKeys<R>.size(); ++i) {
    if (kKeys<R>[i] == key) return static_cast<int>(i);
  }
  return -1;
}

/// The Go-style name of a member type, for mismatch errors.
template <class T>
std::string typeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float" + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (IsOptional<T>::value) {
    return typeName<typename T::value_type>();
  } else if constexpr (IsSharedConst<T>::value) {
    return typeName<typename IsSharedConst<T>::Inner>();
  } else if constexpr (IsVector<T>::value) {
    return "[]" + typeName<typename T::value_type>();
  } else if constexpr (TableRecord<T>) {
    return std::string(RecordTable<T>::kName);
  } else {
    return "value";
  }
}

// ---------------------------------------------------------------------------
// Reuse of released records.
//
// A bot decodes batch after batch of the same kinds of records. A shared record
// a decode makes is released into its thread's KeptStack instead of freed:
// reset to its default values field by field, but keeping its texts' storage,
// and its lists of records (photo sizes, entities) kept with their items, so
// the next decode on that thread fills them again without allocating. Only
// storage of modest size is kept, and a thread keeps at most kKeptObjects of
// each kind.

/// Texts with more storage than this are freed when their record is kept.
inline constexpr std::size_t kKeptTextBytes = 1024;
/// A kept list keeps at most this many items.
inline constexpr std::size_t kKeptListItems = 8;

/// A record of kind R as it is default-initialised: what reset records equal.
/// Never destroyed: a record held by a static object may be released after
/// every other static is gone.
template <class R>
const R& blankRecord() noexcept {
  static const R* const blank = new R{};
  return *blank;
}

template <class E>
inline constexpr bool kKeptList = TableRecord<E>;

template <class R>
void resetRecord(R& record) noexcept;

/// Resets one list of records and keeps it for a later decode; `list` is left empty.
template <class E>
void keepList(std::vector<E>& list) noexcept {
  if (list.capacity() > 2 * kKeptListItems) {
    list = std::vector<E>{};
    return;
  }
  if (list.size() > kKeptListItems) list.erase(list.begin() + kKeptListItems, list.end());
  for (E& item : list) resetRecord(item);
  if (!KeptStack<std::vector<E>>::keep(list)) list = std::vector<E>{};
}

/// Gives member its default value, keeping what storage reuse allows.
template <class M>
[[gnu::always_inline]] inline void resetMember(M& member, const M& blank) noexcept {
  if constexpr (std::is_same_v<M, std::string>) {
    if (member.capacity() > kKeptTextBytes) {
      std::string().swap(member);  // (assigning an empty string would keep the storage)
    } else {
      member.clear();
    }
    if (!blank.empty()) member = blank;
  } else if constexpr (IsSharedConst<M>::value) {
    member.reset();  // the part is kept in turn, when its last holder lets go
  } else if constexpr (IsVector<M>::value) {
    if constexpr (kKeptList<typename M::value_type>) {
      if (!member.empty() || member.capacity() != 0) keepList(member);
    }
    member = blank;
  } else if constexpr (IsOptional<M>::value) {
    if constexpr (IsVector<typename M::value_type>::value) {
      if constexpr (kKeptList<typename M::value_type::value_type>) {
        if (member.has_value()) keepList(*member);
      }
    }
    member = blank;
  } else if constexpr (TableRecord<M>) {
    resetRecord(member);
  } else {
    member = blank;
  }
}

template <class R, std::size_t... I>
void resetFields(R& record, std::index_sequence<I...>) noexcept {
  const R& blank = blankRecord<R>();
  (resetMember(record.*(std::get<I>(RecordTable<R>::kFields).member),
               blank.*(std::get<I>(RecordTable<R>::kFields).member)),
   ...);
}

/// Gives every field of record its default value; a decode can then fill it as
/// it would a new one. Members outside the table are never decoded into, so
/// they hold their defaults already.
template <class R>
void resetRecord(R& record) noexcept {
  resetFields(record, std::make_index_sequence<kFieldCount<R>>{});
}

/// The deleter of a shared record a decode made: resets it and keeps it.
template <class R>
struct KeepRecord {
  void operator()(R* record) const noexcept {
    resetRecord(*record);
    std::unique_ptr<R> owned(record);
    KeptStack<std::unique_ptr<R>>::keep(owned);  // what is not kept is freed here
  }
};

/// A new shared record in its default state, from the thread's kept ones when
/// it has any.
template <class R>
std::shared_ptr<R> makeRecord() {
  // Every member of a record has its own initialiser, so default
  // initialisation gives the same record without zeroing it first.
  static_assert(!std::is_trivially_default_constructible_v<R>);
  std::unique_ptr<R> owned;
  if (!KeptStack<std::unique_ptr<R>>::take(owned)) owned = std::make_unique_for_overwrite<R>();
  // The control block comes from the record pool; if allocating it fails, the
  // constructor hands the record to the deleter.
  return std::shared_ptr<R>(owned.release(), KeepRecord<R>{}, RecordAllocator<R>{});
}

// ---------------------------------------------------------------------------
// Decoding.

/// Where a value sits, for errors: the record and field, both empty at the top.
struct Where {
  std::string_view record;
  std::string_view field;
};

/// What a decoding carries along: the first mismatch and how the text was parsed.
struct DecodeState {
  Error first;                  ///< the first mismatch, absent while there is none
  bool numbers_marked = false;  ///< strings equal to kNumberMarker stand for numbers
  bool skip_raw = false;        ///< raw-JSON fields are left empty

  /// The JSON kind of a value, as the errors name it.
  template <class V>
  std::string_view kindOf(const V& value) const {
    using Kind = JsonValue::Kind;
    switch (value.kind()) {
      case Kind::Array:
        return "array";
      case Kind::Object:
        return "object";
      case Kind::Int64:
      case Kind::Uint64:
      case Kind::Double:
        return "number";
      case Kind::String:
        return isMarker(value) ? "number" : "string";
      case Kind::True:
      case Kind::False:
        return "bool";
      case Kind::Null:
        return "null";
    }
    return "value";
  }

  /// True when a string value stands for a number that was out of range.
  template <class V>
  bool isMarker(const V& value) const {
    return numbers_marked && value.string() == kNumberMarker;
  }

  /// Records a mismatch unless an earlier one is already recorded.
  template <class T, class V>
  [[gnu::noinline, gnu::cold]] void mismatch(const V& value, const Where& where) {
    if (first) return;
    std::string text = "json: cannot unmarshal ";
    text += kindOf(value);
    if (where.record.empty()) {
      text += " into value of type ";
    } else {
      text += " into field ";
      text += where.record;
      text += '.';
      text += where.field;
      text += " of type ";
    }
    text += typeName<T>();
    first = Error(std::move(text), ErrorKind::Decode);
  }
};

/// Sees every member of an object as decodeObject reads it; this one ignores them.
struct NoObserver {
  template <class V>
  void operator()(std::string_view /*key*/, const V& /*value*/) const noexcept {}
};

template <class R, class V, class Observe = NoObserver>
void decodeObject(const V& object, R& out, DecodeState& state, std::string_view source, Observe&& observe = {});

/// Fills out from value when the kinds fit and returns true; otherwise records a
/// mismatch, leaves out as it is and returns false. A null fits anything: it
/// makes an optional part or a list absent or empty and leaves other values as
/// they are. A value replaces what an earlier member with the same key left.
template <class T, class V>
bool decodeValue(const V& value, T& out, DecodeState& state, const Where& where) {
  using Kind = JsonValue::Kind;
  const Kind kind = value.kind();
  if (kind == Kind::Null) {
    if constexpr (IsOptional<T>::value || IsSharedConst<T>::value || IsVector<T>::value) out = T{};
    return true;
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (kind == Kind::True || kind == Kind::False) {
      out = kind == Kind::True;
      return true;
    }
  } else if constexpr (std::is_integral_v<T>) {
    if (kind == Kind::Int64) {
      const auto v = value.template number<std::int64_t>();
      if (std::in_range<T>(v)) {
        out = static_cast<T>(v);
        return true;
      }
    } else if (kind == Kind::Uint64) {
      const auto v = value.template number<std::uint64_t>();
      if (std::in_range<T>(v)) {
        out = static_cast<T>(v);
        return true;
      }
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (kind == Kind::Double) {
      out = value.template number<double>();
      return true;
    }
    if (kind == Kind::Int64) {
      out = static_cast<double>(value.template number<std::int64_t>());
      return true;
    }
    if (kind == Kind::Uint64) {
      out = static_cast<double>(value.template number<std::uint64_t>());
      return true;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (kind == Kind::String && !state.isMarker(value)) {
      // clear and append take a shorter path than assign's general replace.
      const std::string_view text = value.string();
      out.clear();
      out.append(text.data(), text.size());
      return true;
    }
  } else if constexpr (IsOptional<T>::value) {
    out.emplace();
    if (decodeValue(value, *out, state, where)) return true;
    out.reset();
    return false;
  } else if constexpr (IsSharedConst<T>::value) {
    using Inner = typename IsSharedConst<T>::Inner;
    if (kind == Kind::Object) {
      std::shared_ptr<Inner> record = makeRecord<Inner>();
      decodeObject(value, *record, state, {});
      out = std::move(record);
      return true;
    }
  } else if constexpr (IsVector<T>::value) {
    if (kind == Kind::Array) {
      using Item = typename T::value_type;
      out.clear();
      // A list without storage takes a kept one: its items are reset, so they
      // are filled as new ones would be, and those left over are dropped.
      if constexpr (kKeptList<Item>) {
        if (out.capacity() == 0) KeptStack<T>::take(out);
      }
      out.reserve(value.sizeHint());
      std::size_t filled = 0;
      forEachItem(value, [&](const V& item) {
        Item& slot = filled < out.size() ? out[filled] : out.emplace_back();
        ++filled;
        if constexpr (TableRecord<Item>) {
          if (item.kind() == Kind::Object) {
            decodeObject(item, slot, state, {});
            return;
          }
        }
        decodeValue(item, slot, state, where);
      });
      if (filled < out.size()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(filled), out.end());
      return true;
    }
  } else if constexpr (TableRecord<T>) {
    if (kind == Kind::Object) {
      out = T{};
      decodeObject(value, out, state, {});
      return true;
    }
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this member type");
  }
  state.mismatch<T>(value, where);
  return false;
}

template <class R, std::size_t I, class V>
void decodeFieldAt(R& out, const V& value, DecodeState& state) {
  constexpr auto entry = std::get<I>(RecordTable<R>::kFields);
  using M = typename FieldAt<R, I>::Member;
  auto& member = out.*(entry.member);
  // The kinds most members hold, inline; everything else (and every mismatch)
  // takes decodeValue.
  if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
    if (value.kind() == JsonValue::Kind::Int64) {
      const auto v = value.template number<std::int64_t>();
      if (std::in_range<M>(v)) {
        member = static_cast<M>(v);
        return;
      }
    }
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (value.kind() == JsonValue::Kind::String && !state.numbers_marked) {
      const std::string_view text = value.string();
      member.clear();
      member.append(text.data(), text.size());
      return;
    }
  }
  decodeValue(value, member, state, Where{RecordTable<R>::kName, entry.name});
}

/// Decodes the field with this index: a chain of comparisons that the compiler
/// turns into a jump table, each field's decoding inline behind it.
template <class R, class V, std::size_t... I>
[[gnu::always_inline]] inline void dispatchField(std::size_t index, R& out, const V& value, DecodeState& state,
                                                 std::index_sequence<I...>) {
  static_cast<void>(((index == I ? (decodeFieldAt<R, I>(out, value, state), true) : false) || ...));
}

// Fills the raw-JSON fields from the last member that matched each one.
template <class R, std::size_t... I>
void fillRaw(R& out, const std::array<std::ptrdiff_t, sizeof...(I)>& member_index,
             const std::array<JsonValue, sizeof...(I)>& values, std::ptrdiff_t member_count,
             std::string_view source, std::index_sequence<I...>) {
  auto fill = [&](auto entry, std::size_t i) {
    if constexpr (decltype(entry)::kRaw) {
      if (member_index[i] < 0) return;
      if (source.empty()) {
        out.*(entry.member) = values[i].minified();
      } else {
        out.*(entry.member) =
            memberValueText(source, static_cast<std::size_t>(member_index[i]), member_index[i] == member_count - 1);
      }
    }
  };
  (fill(std::get<I>(RecordTable<R>::kFields), I), ...);
}

/// Per record kind and thread: for each field (and, at the end, for the start
/// of an object), one more than the index of the field whose key matched next
/// the last time, 0 while there is none. Only a hint for decodeObject; zero
/// initialised, so reading it needs no guard.
template <class R>
inline thread_local std::array<std::uint8_t, kFieldCount<R> + 1> key_successor{};

/// Fills a record from an object, from a parsed document (JsonValue) or a walk
/// (StreamValue). source is the object's exact text when it is the top of a
/// document (raw fields then keep their bytes), otherwise empty. observe sees
/// each member first.
template <class R, class V, class Observe>
void decodeObject(const V& object, R& out, DecodeState& state, std::string_view source, Observe&& observe) {
  static_assert(tableIsValid<R>(std::make_index_sequence<kFieldCount<R>>{}), "bad field table");
  constexpr std::size_t kCount = kFieldCount<R>;
  // Raw fields keep the bytes of their values, which only a parsed document holds.
  constexpr bool kRawHere = kHasRaw<R> && std::is_same_v<V, JsonValue>;
  if constexpr (kHasRaw<R> && !kRawHere) throw StreamGiveUp{};
  // Only records with raw fields pay for these; a deeply nested record recurses
  // through this frame once per level.
  constexpr std::size_t kRawCount = kRawHere ? kCount : 0;
  [[maybe_unused]] std::array<std::ptrdiff_t, kRawCount> raw_index{};
  [[maybe_unused]] std::array<JsonValue, kRawCount> raw_value{};
  if constexpr (kRawHere) raw_index.fill(-1);
  std::ptrdiff_t member = 0;
  // Objects of one kind tend to list their keys in one order, so the field that
  // followed the previous match last time is tried first. A hit is an exact
  // match, which the full lookup would also return first.
  static_assert(kCount < 0xFF, "field indices must fit the successor hints");
  auto& successor = key_successor<R>;
  std::size_t previous = kCount;  // before the first member
  forEachMember(object, [&](std::string_view key, const V& value) __attribute__((always_inline)) {
    observe(key, value);
    int f = -1;
    const std::size_t guess = std::size_t{successor[previous]} - 1;  // wraps past kCount when none
    if (guess < kCount && kKeys<R>[guess].size() == key.size() &&
        sameBytes(kKeys<R>[guess].data(), key.data(), key.size())) {
      f = static_cast<int>(guess);
    } else {
      f = findField<R>(key);
      if (f >= 0) successor[previous] = static_cast<std::uint8_t>(f + 1);
    }
    if (f >= 0) {
      auto index = static_cast<std::size_t>(f);
      previous = index;
      if constexpr (kRawHere) {
        if (kRawFlags<R>[index]) {
          raw_index[index] = member;
          raw_value[index] = value;
          ++member;
          return;
        }
      }
      dispatchField(index, out, value, state, std::make_index_sequence<kCount>{});
    }
    ++member;
  });
  if constexpr (kRawHere) {
    if (!state.skip_raw) fillRaw(out, raw_index, raw_value, member, source, std::make_index_sequence<kCount>{});
  }
}

/// Fills out from the top value of a document.
template <class T, class V>
void decodeTop(const V& value, T& out, DecodeState& state, std::string_view source) {
  if constexpr (TableRecord<T>) {
    if (value.kind() == JsonValue::Kind::Object) {
      decodeObject(value, out, state, source);
      return;
    }
  }
  decodeValue(value, out, state, Where{});
}

inline Error outOfMemory(ErrorKind kind) { return Error("json: out of memory", kind); }

/// decode from a parsed document: the road for texts the walk gives up on.
template <class T>
Error decodeParsed(std::string_view json, T& out) {
  out = T{};
  ParsedJson parsed;
  if (Error err = parseJson(json, parsed)) return err;
  DecodeState state;
  state.numbers_marked = parsed.numbers_marked;
  decodeTop(parsed.root, out, state, json);
  return state.first;
}

/// decode by a walk over the text; throws StreamGiveUp where the parsed
/// document must decide.
template <class T>
Error decodeWalked(std::string_view json, T& out) {
  out = T{};
  JsonStream stream;
  const StreamValue root = stream.root(json, false);
  DecodeState state;
  decodeTop(root, out, state, {});
  stream.end(root);
  return state.first;
}

/// walk(), or parse() where the walk gives up; out of memory on either road
/// calls reset() and gives the decode error.
template <class Walk, class Parse, class Reset>
Error walkOrParse(Walk&& walk, Parse&& parse, Reset&& reset) {
  try {
    try {
      return walk();
    } catch (const StreamGiveUp&) {
      return parse();
    }
  } catch (const std::bad_alloc&) {
    reset();
    return outOfMemory(ErrorKind::Decode);
  }
}

template <class T>
Error decode(std::string_view json, T& out) {
  return walkOrParse([&] { return decodeWalked(json, out); }, [&] { return decodeParsed(json, out); },
                     [&] { out = T{}; });
}

// ---------------------------------------------------------------------------
// Encoding.

template <class T>
bool isAbsent(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (IsSharedConst<T>::value) {
    return value == nullptr;
  } else if constexpr (CodecAbsent<T>) {
    return JsonCodec<T>::absent(value);
  } else {
    return false;
  }
}

template <class R>
Error encodeObject(JsonWriter& w, const R& record);

/// Writes one value by its type.
template <class T>
Error encodeValue(JsonWriter& w, const T& value) {
  if constexpr (CodecEncodable<T>) {
    return JsonCodec<T>::encode(w, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.value(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.value(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    w.value(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return w.value(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.value(std::string_view(value));
  } else if constexpr (IsOptional<T>::value || IsSharedConst<T>::value) {
    if (isAbsent(value)) {
      w.null();
      return {};
    }
    return encodeValue(w, *value);
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& item : value) {
      if (Error err = encodeValue(w, item)) return err;
    }
    w.endArray();
  } else if constexpr (TableRecord<T>) {
    return encodeObject(w, value);
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing for this member type");
  }
  return {};
}

template <class R, class F>
Error encodeField(JsonWriter& w, const R& record, const F& entry) {
  const auto& member = record.*(entry.member);
  if (entry.omit == Omit::WhenAbsent && isAbsent(member)) return {};
  w.key(entry.key);
  if constexpr (F::kRaw) {
    if (member.empty()) {
      w.null();
    } else {
      w.raw(member);
    }
    return {};
  } else {
    return encodeValue(w, member);
  }
}

template <class R>
Error encodeObject(JsonWriter& w, const R& record) {
  static_assert(tableIsValid<R>(std::make_index_sequence<kFieldCount<R>>{}), "bad field table");
  Error err;
  w.beginObject();
  std::apply([&](const auto&... entry) { static_cast<void>((!(err = encodeField(w, record, entry)) && ...)); },
             RecordTable<R>::kFields);
  w.endObject();
  return err;
}

template <class T>
Result<std::string> encode(const T& value) {
  try {
    JsonWriter w;
    if (Error err = encodeValue(w, value)) return {{}, std::move(err)};
    return {w.take(), {}};
  } catch (const std::bad_alloc&) {
    return {{}, outOfMemory(ErrorKind::Encode)};
  }
}

// ---------------------------------------------------------------------------
// Debug rendering (Go's "%+v").

inline void appendPointer(std::string& out, const void* p) {
  if (p == nullptr) {
    out += "<nil>";
    return;
  }
  char buf[2 + 2 * sizeof(std::uintptr_t)];
  auto res = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  out += "0x";
  out.append(buf, res.ptr);
}

template <class T>
concept CodecDebug = requires(std::string& out, const T& v) {
  JsonCodec<T>::debug(out, v);
};

template <class R>
void debugObject(std::string& out, const R& record);

/// Appends one value's rendering.
template <class T>
void debugValue(std::string& out, const T& value) {
  if constexpr (CodecDebug<T>) {
    JsonCodec<T>::debug(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    appendGoFloat(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out += value;
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (IsVector<typename T::value_type>::value) {
      if (value) {
        debugValue(out, *value);
      } else {
        out += "[]";  // Go shows a nil slice as an empty one
      }
    } else {
      appendPointer(out, value ? &*value : nullptr);
    }
  } else if constexpr (std::is_same_v<T, std::shared_ptr<const User>>) {
    if (value) {
      out += value->String();
    } else {
      out += "<nil>";
    }
  } else if constexpr (IsSharedConst<T>::value) {
    appendPointer(out, value.get());
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ' ';
      first = false;
      debugValue(out, item);
    }
    out += ']';
  } else if constexpr (TableRecord<T>) {
    debugObject(out, value);
  } else {
    static_assert(sizeof(T) == 0, "no debug rendering for this member type");
  }
}

template <class R>
void debugObject(std::string& out, const R& record) {
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... entry) {
        [[maybe_unused]] auto one = [&](const auto& e) {  // unused for a record without fields
          if (!first) out += ' ';
          first = false;
          out += e.name;
          out += ':';
          debugValue(out, record.*(e.member));  // a raw field is text, shown as it is
        };
        (one(entry), ...);
      },
      RecordTable<R>::kFields);
  out += '}';
}

template <class T>
std::string debugString(const T& value) {
  std::string out;
  try {
    debugValue(out, value);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

}  // namespace larkwire::detail
