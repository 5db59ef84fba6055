// record_debug.hpp: rendering records for the debug log.
//
// A record shows as {Name:value ...} in table order; an absent part as <nil>,
// another optional part as its address, a shared record with a String() method
// as that text, lists as [a b], a union as its held member, and content with a
// codec of its own as the codec renders it. One loop renders every record
// (record_debug.cpp).
#pragma once

#include <string>

#include "json_reader.hpp"  // declares debugString, and its overload for form values
#include "record_desc.hpp"

namespace larkwire::detail {

/// Appends the rendering of one value of type `type`.
void debugValue(std::string& out, const TypeDesc& type, const void* value);

template <class T>
std::string debugString(const T& value) {
  return debugTyped(kTypeOf<T>, &value);
}

}  // namespace larkwire::detail
