// The schema's side of every call: the check each call passes before its handler, and the
// answer of the methods the stand-in keeps no state for, a well-formed value of the result
// type filled from what the call and the store hold.
#pragma once

#include "methods.hpp"
#include "schema.hpp"

namespace larkwire::standin::detail {

/// Checks `call` against `method`: each required parameter is there (as text, or as a file
/// part for a file), each value reads as one of its types (numbers, flags, chat ids, files,
/// JSON records checked field by field). Errors are the service's "Bad Request: ..." texts.
Error checkCall(const SchemaMethod& method, const Call& call);

/// Answers a checked call of a method without a handler of its own.
Answer answerFromSchema(State& state, const SchemaMethod& method, const Call& call);

}  // namespace larkwire::standin::detail
