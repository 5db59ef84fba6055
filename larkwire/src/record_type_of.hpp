// record_type_of.hpp: the descriptor of a member type, from its C++ type.
//
// kTypeOf<T> is the TypeDesc of member type T, made at compile time: its kind,
// what it holds, and the few operations only the C++ type knows.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "record_model.hpp"
#include "record_reuse.hpp"

namespace larkwire::detail {

// Builds, for each member type, one constant TypeDesc through which type-blind code can reset,
// inspect and fill a member behind a void pointer. makeType picks the kind by a chain of
// compile-time tests and stores captureless lambdas that cast the pointer back to T. Wrapper types
// point at kTypeOf of what they hold, so kTypeOf and makeType use each other, and this declaration
// has to come before both.
template <class T>
consteval TypeDesc makeType();

/// The descriptor of member type T.
template <class T>
inline constexpr TypeDesc kTypeOf = makeType<T>();

// The order of the tests matters: a record type that also has a codec gets kind Codec, because
// HasCodec is tried first, yet its reset is still the record one chosen above.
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
    // For a shared pointer this gives up one reference, leaving other holders' object alone; for
    // an optional it destroys the held value.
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
    // The first star gives the optional, the second its value. An empty optional must not get
    // here, so has comes first.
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
    // Puts a new object in the pointer rather than changing the old one, which other holders may
    // still be reading. The raw pointer is taken before the move, since made is null afterwards;
    // it stays valid while the member keeps its reference.
    t.emplace = [](void* p) -> void* {
      if constexpr (kIsRecord<I>) {
        std::shared_ptr<I> made = makeRecord<I>();
        I* raw = made.get();
        *static_cast<T*>(p) = std::move(made);
        return raw;
      } else if constexpr (kIsUnion<I>) {
        std::shared_ptr<I> made = makeUnion<I>();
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
    // std::vector<bool> packs its items into bits, so data and slot would have no item address to
    // return.
    static_assert(!std::is_same_v<I, bool>, "record members hold no list of booleans");
    t.kind = MemberKind::Vector;
    t.inner = &kTypeOf<I>;
    t.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
    // Together with data this lets a caller step through items untyped: with a size of 24, item 2
    // starts 48 bytes in.
    t.item_size = sizeof(I);
    t.data = [](const void* p) -> const void* { return static_cast<const T*>(p)->data(); };
    t.capacity = [](const void* p) { return static_cast<const T*>(p)->capacity(); };
    t.reserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
    t.slot = [](void* p, std::size_t i) -> void* {
      auto& v = *static_cast<T*>(p);
      // An existing item is returned with its old contents; otherwise exactly one is appended,
      // whatever i is. With two items, i = 1 reuses the second and i = 2 appends, but i = 5 also
      // yields index 2, so indexes must rise one at a time. Appending may move the storage and
      // invalidate earlier slot pointers.
      return i < v.size() ? &v[i] : &v.emplace_back();
    };
    if constexpr (kIsRecord<I>) {
      t.truncate = [](void* p, std::size_t i) { truncateList(*static_cast<T*>(p), i); };
    } else {
      t.truncate = [](void* p, std::size_t i) {
        auto& v = *static_cast<T*>(p);
        // With five items and i = 2 the last three go; an i at or past the end changes nothing.
        if (i < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
      };
    }
    if constexpr (kIsRecord<I>) {
      t.take_kept = [](void* p) { return KeptStack<T>::take(*static_cast<T*>(p)); };
      t.keep_list = &keepList<I>;
    } else if constexpr (RowOf<I>::kRecords) {
      // Rows of records (a keyboard's): the list and its rows' lists are kept alike.
      t.take_kept = [](void* p) { return KeptStack<T>::take(*static_cast<T*>(p)); };
      t.keep_list = &keepRows<I>;
    }
  } else if constexpr (kIsUnion<T>) {
    t.kind = MemberKind::Union;
    t.alts = &UnionDescOf<T>::desc;
  } else if constexpr (HasCodec<T>) {
    t.kind = MemberKind::Codec;
    t.encode = [](JsonWriter& w, const void* p) { return JsonCodec<T>::encode(w, *static_cast<const T*>(p)); };
    // absent and debug are optional parts of a codec: each is wired up only if the codec has a
    // matching function, and has_absent records that the first was found.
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
    // The condition depends on T, so it fails only when a type really reaches this branch, not
    // whenever the template is parsed.
    static_assert(sizeof(T) == 0, "no record machinery for this member type");
  }
  return t;
}

}  // namespace larkwire::detail
