// record_model.hpp: records described as plain data.
//
// Every record has one RecordDesc: its name and a FieldDesc per member (JSON key,
// member name, byte offset, the member's TypeDesc, omit mode), with the key
// lookup computed at compile time. Every union has a UnionDesc: how a member is
// chosen, and per alternative its constant and record. A TypeDesc tells one
// member type's kind, its inner type or record, and the few operations that need
// the C++ type (emplace an optional, grow a vector, make a pooled shared record).
// One shared loop each reads (record_decode.cpp, both ways of reading), writes
// (record_encode.cpp), renders (record_debug.cpp) and resets (record_reuse.cpp) a
// record from its descriptor; no member loop is instantiated per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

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
  bool (*take_kept)(void*) = nullptr;              ///< a list of records (or rows of them): takes a kept one
  void (*keep_list)(void*) noexcept = nullptr;     ///< a list of records (or rows of them): resets and keeps it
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
  std::uint8_t* (*successor)() noexcept = nullptr;  ///< the thread's successor hints, two for each of count + 1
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

/// The alternative a union holds, or null.
inline const UnionAlt* heldAlt(const UnionDesc& u, const void* value) noexcept {
  const std::size_t index = u.index(value);
  for (std::uint32_t i = 0; i < u.count; ++i) {
    if (u.alts[i].index == index) return &u.alts[i];
  }
  return nullptr;
}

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

}  // namespace larkwire::detail
