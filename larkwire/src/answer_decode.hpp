// answer_decode.hpp: reading the service's answers.
//
// An answer is the envelope (APIResponse) around a "result" value. decodeAnswer
// fills both from one reading of the body, by a walk over it or from a parsed
// document where the walk gives up; UpdateBatch is the result of a
// "getUpdates" answer, with a flag per update saying whether it had its own id.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "json_reader.hpp"
#include "json_stream.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "record_decode.hpp"
#include "record_lookup.hpp"
#include "records.hpp"

namespace larkwire::detail {

/// The updates of one "getUpdates" answer, the list exactly as GetUpdates gives
/// it, with one flag per update: whether it came from an object with an integer
/// "update_id". Only such an update may be delivered and have the offset moved
/// past it; the others are placeholders for elements that were not updates.
struct UpdateBatch {
  std::vector<Update> updates;   ///< every element, decoded by the list rules
  std::vector<bool> identified;  ///< per update: it carried its own id
};

/// Fills a batch from the "result" value of an answer, in the one reading of it.
template <class V>
void decodeTop(const V& value, UpdateBatch& out, DecodeState& state, std::string_view /*source*/) {
  using Kind = JsonValue::Kind;
  if (value.kind() != Kind::Array) {
    state.mismatch<std::vector<Update>>(value, Where{});
    return;
  }
  constexpr int kIDField = fieldIndex<Update>("update_id");
  static_assert(kIDField >= 0);
  // The updates are built in a list kept by the thread and moved into one of
  // the exact size at the end: the allocator then meets that one large request
  // after this decode's small ones have reused what the last batch freed,
  // rather than before, when it would first merge all those free blocks.
  constexpr std::size_t kKeptScratch = 1024;
  thread_local std::vector<Update> scratch;
  scratch.clear();
  const std::size_t count = value.sizeHint();
  scratch.reserve(count);
  out.identified.reserve(count);
  forEachItem(value, [&](const V& item) {
    Update& update = scratch.emplace_back();
    bool identified = false;
    if (item.kind() == Kind::Object) {
      // The last member for the key wins, as it does in decodeObject.
      // A lower-case ASCII key is its own folding, so only "update_id" itself
      // can match; other keys take the full lookup.
      static_assert(!kAnyUpperKey<Update>);
      static constexpr std::string_view kIDKey = kKeys<Update>[kIDField];
      decodeObject(item, update, state, {}, [&](std::string_view key, const V& member) {
        const bool is_id = (key.size() == kIDKey.size() && sameBytes(key.data(), kIDKey.data(), key.size())) ||
                           (mayFold(key) && findField<Update>(key) == kIDField);
        if (is_id) identified = member.kind() == Kind::Int64;
      });
    } else {
      decodeValue(item, update, state, Where{});  // a null is no mismatch; anything else is
    }
    out.identified.push_back(identified);
  });
  out.updates.assign(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
  scratch.clear();
  if (scratch.capacity() > kKeptScratch) scratch = std::vector<Update>{};
}

/// decodeAnswer from a parsed document: the road for every text, and the only
/// one for texts the walk gives up on.
template <class T>
Error decodeAnswerParsed(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place) {
  env = APIResponse{};
  if (result != nullptr) *result = T{};
  ParsedJson parsed;
  if (Error err = parseJson(body, parsed, in_place)) return err;
  DecodeState state;
  state.numbers_marked = parsed.numbers_marked;
  state.skip_raw = text == ResultText::Drop;
  decodeTop(parsed.root, env, state, body);
  state.skip_raw = false;
  if (result == nullptr || parsed.root.kind() != JsonValue::Kind::Object) return state.first;

  constexpr int kResultField = fieldIndex<APIResponse>("result");
  static_assert(kResultField >= 0);
  JsonValue value;
  bool found = false;
  std::size_t member = 0;
  std::size_t found_at = 0;
  forEachMember(parsed.root, [&](std::string_view key, JsonValue v) {
    if (findField<APIResponse>(key) == kResultField) {
      value = v;
      found = true;
      found_at = member;
    }
    ++member;
  });
  if (found && value.kind() != JsonValue::Kind::Null) {
    // The result's own text, for a result with raw fields of its own.
    std::string_view source = env.Result;
    if constexpr (TableRecord<T>) {
      if (kHasRaw<T> && text == ResultText::Drop) source = memberValueText(body, found_at, found_at + 1 == member);
    }
    decodeTop(value, *result, state, source);
  }
  return state.first;
}

/// decodeAnswer by a walk over the text; throws StreamGiveUp where the parsed
/// document must decide. The envelope's mismatches come before the result's,
/// and only the last "result" member counts, as on the parsed road.
template <class T>
Error decodeAnswerWalked(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place,
                         ResultInto into = ResultInto::Used) {
  env = APIResponse{};
  if (result != nullptr && into == ResultInto::Used) *result = T{};
  JsonStream stream;
  const StreamValue root = stream.root(body, in_place);
  DecodeState env_state;
  DecodeState result_state;
  bool result_seen = false;
  if (root.kind() == JsonValue::Kind::Object) {
    constexpr int kResultField = fieldIndex<APIResponse>("result");
    static_assert(kResultField >= 0);
    forEachMember(root, [&](std::string_view key, const StreamValue& value) {
      const int f = findField<APIResponse>(key);
      if (f == kResultField) {
        if (result != nullptr) {
          if (result_seen) {  // a repeated "result": the last one counts, as in the envelope
            *result = T{};
            result_state = DecodeState{};
          }
          result_seen = true;
          if (value.kind() != JsonValue::Kind::Null) decodeTop(value, *result, result_state, {});
        }
        stream.finish(value);
        if (text == ResultText::Keep) env.Result.assign(body.substr(value.begin(), stream.valueEnd() - value.begin()));
      } else if (f >= 0) {
        dispatchField(static_cast<std::size_t>(f), env, value, env_state,
                      std::make_index_sequence<kFieldCount<APIResponse>>{});
      }
    });
  } else {
    decodeValue(root, env, env_state, Where{});
  }
  stream.end(root);
  return env_state.first ? env_state.first : result_state.first;
}

// Defined here because it reads the envelope's table.
template <class T>
Error decodeAnswer(std::string_view body, APIResponse& env, T* result, ResultText text, bool in_place,
                   ResultInto into) {
  // The parsed road always resets: a walk that gave up may have filled part of *result.
  return walkOrParse([&] { return decodeAnswerWalked(body, env, result, text, in_place, into); },
                     [&] { return decodeAnswerParsed(body, env, result, text, in_place); },
                     [&] {
                       env = APIResponse{};
                       if (result != nullptr) *result = T{};
                     });
}

}  // namespace larkwire::detail
