// record_decode.hpp: filling records from JSON by their field tables.
//
// A text is read by a walk over its bytes (json_stream.hpp) or, where the walk
// gives up, from a parsed document (json_reader.hpp); both roads run the same
// templates here, so they give the same records and the same first mismatch.
// A member of the wrong kind is left as it is and named in the error; unknown
// keys are skipped, keys match with letter case folded (record_lookup.hpp), and
// optional records come from the thread's kept ones (record_reuse.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_reader.hpp"
#include "json_stream.hpp"
#include "larkwire/error.hpp"
#include "record_lookup.hpp"
#include "record_reuse.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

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
             const std::array<JsonValue, sizeof...(I)>& values, std::ptrdiff_t member_count, std::string_view source,
             std::index_sequence<I...>) {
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
/// initialised, so reading it needs no guard. Hidden by name, as kKeys is.
template <class R>
[[gnu::visibility("hidden")]] inline thread_local std::array<std::uint8_t, kFieldCount<R> + 1> key_successor{};

/// Fills a record from an object, from a parsed document (JsonValue) or a walk
/// (StreamValue). source is the object's exact text when it is the top of a
/// document (raw fields then keep their bytes), otherwise empty. observe sees
/// each member first.
template <class R, class V, class Observe>
void decodeObject(const V& object, R& out, DecodeState& state, std::string_view source, Observe&& observe) {
  static_assert(kTableChecked<R>);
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
  forEachMember(
      object, [&](std::string_view key, const V& value) __attribute__((always_inline)) {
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
    return jsonOutOfMemory();
  }
}

template <class T>
Error decode(std::string_view json, T& out) {
  return walkOrParse([&] { return decodeWalked(json, out); }, [&] { return decodeParsed(json, out); },
                     [&] { out = T{}; });
}

}  // namespace larkwire::detail
