// answer_decode.hpp: reading the service's answers.
//
// An answer is the envelope (APIResponse) around a "result" value. decodeAnswer
// fills both from one reading of the body, by a walk over it or from a parsed
// document where the walk gives up; UpdateBatch is the result of a
// "getUpdates" answer, with a flag per update saying whether it had its own id.
// The reading is done once for every result type (answer_decode.cpp), from the
// result's descriptor.
#pragma once

#include <string_view>
#include <vector>

#include "json_reader.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "record_decode.hpp"

namespace larkwire::detail {

/// The updates of one "getUpdates" answer, the list exactly as GetUpdates gives
/// it, with one flag per update: whether it came from an object with an integer
/// "update_id". Only such an update may be delivered and have the offset moved
/// past it; the others are placeholders for elements that were not updates.
struct UpdateBatch {
  std::vector<Update> updates;   ///< every element, decoded by the list rules
  std::vector<bool> identified;  ///< per update: it carried its own id
};

consteval TypeDesc batchType() {
  TypeDesc t;
  t.kind = MemberKind::Batch;
  t.reset = [](void* p) { *static_cast<UpdateBatch*>(p) = UpdateBatch{}; };
  return t;
}

template <>
inline constexpr TypeDesc kTypeOf<UpdateBatch> = batchType();

/// decodeAnswer for a result of type `type` at result (both null for the envelope alone).
Error decodeAnswerTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result, ResultText text,
                        bool in_place, ResultInto into);
/// decodeAnswer from a parsed document: for texts the walk gives up on.
Error decodeAnswerParsedTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result,
                              ResultText text, bool in_place);
/// decodeAnswer by a walk over the text; throws StreamGiveUp where the parsed document must decide.
Error decodeAnswerWalkedTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result,
                              ResultText text, bool in_place, ResultInto into);

/// Decodes one posted update (a webhook's body) by a getUpdates answer's rules;
/// identified says whether it came from an object with an integer "update_id". Gives the
/// first mismatch, or why nothing was decoded (out is then empty).
Error decodePostedUpdate(std::string_view body, Update& out, bool& identified);

template <class T>
Error decodeAnswer(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place,
                   ResultInto into) {
  return decodeAnswerTyped(body, env, result != nullptr ? &kTypeOf<T> : nullptr, result, text, in_place, into);
}

template <class T>
Error decodeAnswerParsed(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place) {
  return decodeAnswerParsedTyped(body, env, result != nullptr ? &kTypeOf<T> : nullptr, result, text, in_place);
}

template <class T>
Error decodeAnswerWalked(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place,
                         ResultInto into = ResultInto::Used) {
  return decodeAnswerWalkedTyped(body, env, result != nullptr ? &kTypeOf<T> : nullptr, result, text, in_place, into);
}

}  // namespace larkwire::detail
