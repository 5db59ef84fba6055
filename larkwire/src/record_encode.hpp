// record_encode.hpp: writing records as JSON by their field tables.
//
// Members are written in table order; a member marked Omit::WhenAbsent is left
// out while absent, any other absent part is written as null, and a raw-JSON
// member is written as the text it holds. NaN and infinities fail the encoding.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

template <class T>
concept CodecEncodable = requires(JsonWriter& w, const T& v) {
  { JsonCodec<T>::encode(w, v) } -> std::same_as<Error>;
};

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
  static_assert(kTableChecked<R>);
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
    return {{}, jsonOutOfMemory()};
  }
}

}  // namespace larkwire::detail
