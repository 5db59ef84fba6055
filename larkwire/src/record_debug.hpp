// record_debug.hpp: rendering records for the debug log, as Go's "%+v" does.
//
// A record shows as {Name:value ...} in table order; an absent part as <nil>,
// another optional part as its address, a shared record with a String() method
// as that text, lists as [a b], and content with a codec of its own as the
// codec renders it.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>

#include "json_reader.hpp"  // declares debugString, and its overload for form values
#include "json_writer.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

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

/// A shared record whose type has a String() method (as User has): the debug
/// log shows that text in its place, as Go's "%+v" does for a Stringer.
template <class T>
concept SharedStringer = IsSharedConst<T>::value && requires(const typename IsSharedConst<T>::Inner& v) {
  { v.String() } -> std::convertible_to<std::string>;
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
  } else if constexpr (SharedStringer<T>) {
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
  static_assert(kTableChecked<R>);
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
