// record_encode.hpp: writing records as JSON by their descriptors.
//
// Members are written in table order; a member marked LARKWIRE_OPTIONAL is left
// out while absent or zero, any other absent part is written as null, and a
// raw-JSON member is written as the text it holds. NaN and infinities fail the
// encoding. One loop writes every record (record_encode.cpp).
#pragma once

#include <string>

#include "json_writer.hpp"
#include "larkwire/error.hpp"
#include "record_desc.hpp"

namespace larkwire::detail {

/// True when a member is absent or holds its zero value: what LARKWIRE_OPTIONAL and LARKWIRE_QUIET leave out.
bool absentOrZero(const TypeDesc& type, const void* p);

/// Writes one value of type `type`.
Error encodeValue(JsonWriter& w, const TypeDesc& type, const void* value);

/// Writes one value by its type.
template <class T>
Error encodeValue(JsonWriter& w, const T& value) {
  return encodeValue(w, kTypeOf<T>, &value);
}

template <class T>
Result<std::string> encode(const T& value) {
  return encodeTyped(kTypeOf<T>, &value);
}

}  // namespace larkwire::detail
