// record_desc.hpp: records described as plain data, and the macros that describe them.
//
// Every record has one RecordDesc: its name and a FieldDesc per member (JSON key,
// member name, byte offset, the member's TypeDesc, omit mode), with the key
// lookup computed at compile time. Every union has a UnionDesc: how a member is
// chosen, and per alternative its constant and record. A TypeDesc tells one
// member type's kind, its inner type or record, and the few operations that need
// the C++ type (emplace an optional, grow a vector, make a pooled shared record).
// One shared loop each reads (record_decode.cpp, on both roads), writes and
// renders (record_ops.cpp) and resets (record_reuse.hpp) a record from its
// descriptor; no member loop is instantiated per record.
//
// The tables (larkwire/src/generated/tables_*.cpp) are written with the macros at
// the end, inside `namespace larkwire::detail`:
//   LARKWIRE_RECORD(T) LARKWIRE_FIELD(T, Member, "key") ... LARKWIRE_END_RECORD(T)
// and the registrations LARKWIRE_READ_IN_LISTS(T), LARKWIRE_READ(T), LARKWIRE_WRITTEN(T).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "record_lookup.hpp"
#include "record_pool.hpp"

namespace larkwire::detail {

/// What kind of value a member holds; the loops switch on it.
enum class MemberKind : std::uint8_t {
  Bool,      ///< bool
  Int64,     ///< std::int64_t
  Double,    ///< double
  String,    ///< std::string
  Optional,  ///< std::optional<inner>
  Shared,    ///< std::shared_ptr<const inner> (a record or a union)
  Vector,    ///< std::vector<inner>
  Record,    ///< a record by value
  Union,     ///< a union (std::variant-derived, UnknownMember first) by value
  Codec,     ///< a type with a JsonCodec (Encodable): written and rendered only
  ChatRef,   ///< ChatRef: a JSON number or string
  Batch,     ///< the updates of a getUpdates answer (answer_decode.hpp)
};

/// How a member is written when absent.
enum class Omit : std::uint8_t {
  Never,       ///< always written (an absent optional part as null)
  WhenAbsent,  ///< left out while absent: empty optional, null shared record, or a zero plain value
  Quietly,     ///< left out while absent, of the debug rendering too
};

struct RecordDesc;
struct UnionDesc;
struct TouchedFields;

/// One member type: its kind and the operations only its C++ type knows.
struct TypeDesc {
  MemberKind kind = MemberKind::Bool;
  const TypeDesc* inner = nullptr;     ///< Optional, Shared, Vector: the held type
  const RecordDesc* record = nullptr;  ///< Record, and Shared of a record: the record
  const UnionDesc* alts = nullptr;     ///< Union: the union
  void (*reset)(void*) = nullptr;      ///< gives *p the value of T{} (a list keeps its storage)
  // Optional and Shared.
  bool (*has)(const void*) = nullptr;          ///< holds a value
  const void* (*get)(const void*) = nullptr;   ///< the held value
  void* (*emplace)(void*) = nullptr;           ///< Optional: emplaces a value; Shared: makes a new one
  TouchedFields* (*touched)(void*) = nullptr;  ///< Shared of a record: the marks of the one it holds
  std::size_t held_size = 0;                   ///< Shared: the bytes a new held value takes
  // Vector.
  std::size_t (*size)(const void*) = nullptr;  ///< its length
  std::size_t item_size = 0;                   ///< sizeof an item
  const void* (*data)(const void*) = nullptr;  ///< its first item
  std::size_t (*capacity)(const void*) = nullptr;
  void (*reserve)(void*, std::size_t) = nullptr;
  void* (*slot)(void*, std::size_t) = nullptr;     ///< item i, appended when i is its length
  void (*truncate)(void*, std::size_t) = nullptr;  ///< drops the items from i on
  bool (*take_kept)(void*) = nullptr;              ///< a list of records: takes a kept one
  void (*keep_list)(void*) noexcept = nullptr;     ///< a list of records: resets and keeps it
  // Codec.
  Error (*encode)(JsonWriter&, const void*) = nullptr;
  bool (*absent)(const void*) = nullptr;
  // Told apart from a null absent at compile time: GCC cannot compare the address of a
  // function with null in a constant expression under -fsanitize=null.
  bool has_absent = false;  ///< absent is set
  void (*debug)(std::string&, const void*) = nullptr;
};

/// One entry of a record's table.
struct FieldDesc {
  std::string_view key;                ///< the JSON key
  std::string_view name;               ///< the member's name, for the debug log and errors
  std::uint32_t offset = 0;            ///< the member's byte offset in the record
  const TypeDesc* type = nullptr;      ///< the member's type
  Omit omit = Omit::Never;             ///< how it is written when absent
  bool raw = false;                    ///< a std::string holding the value's raw JSON text
  bool alias = false;                  ///< a second key of an earlier member: read only
  MemberKind kind = MemberKind::Bool;  ///< type->kind, at hand without reaching the type
};

/// A record: its table and its key lookup.
struct RecordDesc {
  std::string_view name;                            ///< the record's name, for errors
  const FieldDesc* fields = nullptr;                ///< its entries, in declaration order
  std::uint32_t count = 0;                          ///< how many entries (aliases included)
  const std::int16_t* slots = nullptr;              ///< the key lookup's slots (field index or -1)
  std::uint32_t seed = 0;                           ///< the key lookup's seed
  std::uint32_t bits = 0;                           ///< log2 of the number of slots
  std::uint64_t length_mask = 0;                    ///< bit n set when a key is n bytes long (n < 64)
  std::uint32_t longest = 0;                        ///< the longest key's length
  bool any_upper = false;                           ///< a key has an upper-case letter
  bool has_raw = false;                             ///< an entry holds raw JSON (decoded from a parsed document)
  std::uint8_t* (*successor)() noexcept = nullptr;  ///< the thread's successor hints, count + 1 of them
  const void* (*blank)() noexcept = nullptr;        ///< a default record, what a reset one equals
  std::string (*stringer)(const void*) = nullptr;   ///< String(), shown for a shared record
  std::int32_t keep_unknown = -1;  ///< offset of the text member given an object with unknown keys, or -1
};

/// How a union's member is chosen.
enum class UnionMode : std::uint8_t {
  ByKey,     ///< by the string constant of one key
  ByDate,    ///< the first record when "date" is not 0, the second when it is
  ByFields,  ///< the first record whose listed field the object holds
};

/// What one alternative of a union is.
enum class AltKind : std::uint8_t { Unknown, Text, List, Record };

/// One alternative of a union.
struct UnionAlt {
  AltKind kind = AltKind::Unknown;
  std::string_view constant;                  ///< ByKey: the key's value; ByFields: the field
  const RecordDesc* record = nullptr;         ///< Record: its record
  const TypeDesc* list = nullptr;             ///< List: std::vector<U>
  std::size_t index = 0;                      ///< its index in the variant
  void* (*emplace)(void*) = nullptr;          ///< makes it the held alternative
  const void* (*get)(const void*) = nullptr;  ///< the held alternative when it is this one, else null
};

/// A union.
struct UnionDesc {
  std::string_view name;
  UnionMode mode = UnionMode::ByKey;
  std::string_view key;  ///< ByKey: the discriminator
  const UnionAlt* alts = nullptr;
  std::uint32_t count = 0;
  std::size_t (*index)(const void*) = nullptr;  ///< the held alternative's index
};

/// The descriptor of record R, defined by its table's LARKWIRE_END_RECORD in one
/// translation unit and referred to by address from the others.
template <class R>
struct RecordDescOf {
  static RecordDesc desc;
};

/// The descriptor of union U, defined by its LARKWIRE_END_UNION.
template <class U>
struct UnionDescOf {
  static const UnionDesc desc;
};

// Every descriptor is declared before anything takes its address: a use before
// the explicit specialization is known would be ill-formed (clang refuses it).
template <>
RecordDesc RecordDescOf<APIResponse>::desc;

}  // namespace larkwire::detail

#include "generated/descriptors.hpp"

namespace larkwire::detail {

/// Customisation point for a member type with a JSON form of its own, written and
/// rendered only: `static Error encode(JsonWriter&, const T&)`, and optionally
/// `static bool absent(const T&)` and `static void debug(std::string&, const T&)`.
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
  static void debug(std::string& out, const Encodable& content);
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

template <class... A>
std::true_type variantBase(const std::variant<A...>*);
std::false_type variantBase(...);

template <class T>
concept HasCodec = requires(JsonWriter& w, const T& v) {
  { JsonCodec<T>::encode(w, v) } -> std::same_as<Error>;
};

/// A union: a struct derived from a std::variant (ChatRef, and a variant with a codec of its own, aside).
template <class T>
inline constexpr bool kIsUnion = !std::is_same_v<T, ChatRef> && std::is_class_v<T> && !HasCodec<T> &&
                                 decltype(variantBase(static_cast<const T*>(nullptr)))::value;

/// A record: any other class type (its descriptor comes from its table).
template <class T>
inline constexpr bool kIsRecord =
    std::is_class_v<T> && !std::is_same_v<T, std::string> && !IsOptional<T>::value && !IsVector<T>::value &&
    !IsSharedConst<T>::value && !kIsUnion<T> && !std::is_same_v<T, ChatRef> && !HasCodec<T>;

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

/// Texts with more storage than this are freed when their record is kept.
inline constexpr std::size_t kKeptTextBytes = 1024;
/// A kept list keeps at most this many items.
inline constexpr std::size_t kKeptListItems = 8;

/// The entries of a record that a decode wrote into, by index: a kept record is
/// reset by these alone, since every other member still holds its default value.
struct TouchedFields {
  std::array<std::uint64_t, 4> bits{};  ///< bit i: entry i (entries number fewer than 255)
  void mark(std::size_t entry) noexcept { bits[entry >> 6] |= std::uint64_t{1} << (entry & 63); }
};

/// Gives every field of a record its default value, keeping what storage reuse
/// allows; a decode then fills it as it would a new one (record_ops.cpp).
void resetRecord(const RecordDesc& desc, void* record) noexcept;

/// Gives the touched fields of a record their default values, as resetRecord does for all.
void resetTouched(const RecordDesc& desc, void* record, const TouchedFields& touched) noexcept;

/// A record of kind R as it is default-initialised: what reset records equal.
/// Never destroyed: a record held by a static object may be released after
/// every other static is gone.
template <class R>
const void* blankRecord() noexcept {
  // Made once per kind, at the first reset; running out of memory that early ends the program.
  static const R* const blank = new R{};  // NOLINT(bugprone-unhandled-exception-at-new)
  return blank;
}

/// The deleter of a shared record a decode made: resets what the decode wrote and keeps it.
template <class R>
struct KeepRecord {
  TouchedFields touched{};  ///< marked by the decode that fills the record
  void operator()(R* record) const noexcept {
    resetTouched(RecordDescOf<R>::desc, record, touched);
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
  std::unique_ptr<R> owned;
  if (!KeptStack<std::unique_ptr<R>>::take(owned)) {
    if constexpr (std::is_trivially_default_constructible_v<R>) {
      owned = std::make_unique<R>();
    } else {
      owned = std::make_unique_for_overwrite<R>();
    }
  }
  // The control block comes from the record pool; if allocating it fails, the
  // constructor hands the record to the deleter.
  return std::shared_ptr<R>(owned.release(), KeepRecord<R>{}, RecordAllocator<R>{});
}

/// The marks of the record a shared member holds, when makeRecord made it.
template <class R>
TouchedFields* touchedOf(const std::shared_ptr<const R>& held) noexcept {
  KeepRecord<R>* keep = std::get_deleter<KeepRecord<R>>(held);
  return keep != nullptr ? &keep->touched : nullptr;
}

/// Resets one list of records and keeps it for a later decode; the list is left empty.
template <class E>
void keepList(void* p) noexcept {
  auto& list = *static_cast<std::vector<E>*>(p);
  if (list.empty() && list.capacity() == 0) return;
  if (list.capacity() > 2 * kKeptListItems) {
    list = std::vector<E>{};
    return;
  }
  if (list.size() > kKeptListItems) list.erase(list.begin() + kKeptListItems, list.end());
  for (E& item : list) resetRecord(RecordDescOf<E>::desc, &item);
  if (!KeptStack<std::vector<E>>::keep(list)) list = std::vector<E>{};
}

template <class T>
consteval TypeDesc makeType();

/// The descriptor of member type T.
template <class T>
inline constexpr TypeDesc kTypeOf = makeType<T>();

template <class T>
consteval TypeDesc makeType() {
  TypeDesc t;
  // A record is reset by its table's loop and a list keeps its storage: neither
  // needs code of its own for every record kind, which keeps the tables small.
  if constexpr (kIsRecord<T>) {
    t.reset = [](void* p) { resetRecord(RecordDescOf<T>::desc, p); };
  } else if constexpr (IsVector<T>::value) {
    t.reset = [](void* p) { static_cast<T*>(p)->clear(); };
  } else {
    t.reset = [](void* p) { *static_cast<T*>(p) = T{}; };
  }
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = MemberKind::Bool;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    t.kind = MemberKind::Int64;
  } else if constexpr (std::is_same_v<T, double>) {
    t.kind = MemberKind::Double;
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = MemberKind::String;
  } else if constexpr (std::is_same_v<T, ChatRef>) {
    t.kind = MemberKind::ChatRef;
  } else if constexpr (IsOptional<T>::value) {
    using I = typename T::value_type;
    t.kind = MemberKind::Optional;
    t.inner = &kTypeOf<I>;
    t.has = [](const void* p) { return static_cast<const T*>(p)->has_value(); };
    t.get = [](const void* p) -> const void* { return &**static_cast<const T*>(p); };
    t.emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); };
  } else if constexpr (IsSharedConst<T>::value) {
    using I = typename IsSharedConst<T>::Inner;
    t.kind = MemberKind::Shared;
    t.inner = &kTypeOf<I>;
    if constexpr (kIsRecord<I>) {
      t.record = &RecordDescOf<I>::desc;
      t.touched = [](void* p) { return touchedOf(*static_cast<T*>(p)); };
    }
    t.held_size = sizeof(I) + 2 * sizeof(void*) + sizeof(long);  // and a share count's block
    t.has = [](const void* p) { return *static_cast<const T*>(p) != nullptr; };
    t.get = [](const void* p) -> const void* { return static_cast<const T*>(p)->get(); };
    t.emplace = [](void* p) -> void* {
      if constexpr (kIsRecord<I>) {
        std::shared_ptr<I> made = makeRecord<I>();
        I* raw = made.get();
        *static_cast<T*>(p) = std::move(made);
        return raw;
      } else {
        auto made = std::make_shared<I>();
        I* raw = made.get();
        *static_cast<T*>(p) = std::move(made);
        return raw;
      }
    };
  } else if constexpr (IsVector<T>::value) {
    using I = typename T::value_type;
    static_assert(!std::is_same_v<I, bool>, "record members hold no list of booleans");
    t.kind = MemberKind::Vector;
    t.inner = &kTypeOf<I>;
    t.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    t.item_size = sizeof(I);
    t.data = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
    t.capacity = [](const void* p) { return static_cast<const T*>(p)->capacity(); };
    t.reserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
    t.slot = [](void* p, std::size_t i) -> void* {
      auto& v = *static_cast<T*>(p);
      return i < v.size() ? &v[i] : &v.emplace_back();
    };
    t.truncate = [](void* p, std::size_t i) {
      auto& v = *static_cast<T*>(p);
      if (i < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    };
    if constexpr (kIsRecord<I>) {
      t.take_kept = [](void* p) { return KeptStack<T>::take(*static_cast<T*>(p)); };
      t.keep_list = &keepList<I>;
    }
  } else if constexpr (kIsUnion<T>) {
    t.kind = MemberKind::Union;
    t.alts = &UnionDescOf<T>::desc;
  } else if constexpr (HasCodec<T>) {
    t.kind = MemberKind::Codec;
    t.encode = [](JsonWriter& w, const void* p) { return JsonCodec<T>::encode(w, *static_cast<const T*>(p)); };
    if constexpr (requires(const T& v) { JsonCodec<T>::absent(v); }) {
      t.absent = [](const void* p) { return JsonCodec<T>::absent(*static_cast<const T*>(p)); };
      t.has_absent = true;
    }
    if constexpr (requires(std::string & o, const T& v) { JsonCodec<T>::debug(o, v); }) {
      t.debug = [](std::string& o, const void* p) { JsonCodec<T>::debug(o, *static_cast<const T*>(p)); };
    }
  } else if constexpr (kIsRecord<T>) {
    t.kind = MemberKind::Record;
    t.record = &RecordDescOf<T>::desc;
  } else {
    static_assert(sizeof(T) == 0, "no record machinery for this member type");
  }
  return t;
}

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
  static thread_local std::array<std::uint8_t, N + 1> hints{};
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
