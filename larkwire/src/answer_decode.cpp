// Reading answers: the envelope and its "result" from one reading of the body,
// for every result type through its descriptor, and the batches of getUpdates.
#include "answer_decode.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "json_stream.hpp"

namespace larkwire::detail {
namespace {

const RecordDesc& envelope() noexcept { return RecordDescOf<APIResponse>::desc; }

int resultField() noexcept {
  static const int field = fieldIndex(envelope(), "result");
  return field;
}

int updateIDField() noexcept {
  static const int field = fieldIndex(RecordDescOf<Update>::desc, "update_id");
  return field;
}

}  // namespace

template <class V>
void decodeBatch(void* into, const V& value, DecodeState& state) {
  auto& out = *static_cast<UpdateBatch*>(into);
  using JKind = JsonValue::Kind;
  if (value.kind() != JKind::Array) {
    state.mismatch(kTypeOf<std::vector<Update>>, value, Where{});
    return;
  }
  const RecordDesc& desc = RecordDescOf<Update>::desc;
  const int id_field = updateIDField();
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
  state.charge(count * sizeof(Update));
  std::size_t counted = count;
  forEachItem(value, [&](const V& item) {
    if (scratch.size() == counted) {  // storage counted as it grows, twice over for the final copy
      const std::size_t more = std::max<std::size_t>(counted, 4);
      state.charge(2 * more * sizeof(Update));
      counted += more;
    }
    Update& update = scratch.emplace_back();
    bool identified = false;
    if (item.kind() == JKind::Object) {
      // The last member for the key wins, as it does in decodeObject.
      decodeObject(desc, &update, item, state, {}, id_field, &identified);
    } else {
      decodeValue(kTypeOf<Update>, &update, item, state, Where{});  // a null is no mismatch; anything else is
    }
    out.identified.push_back(identified);
  });
  out.updates.assign(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
  scratch.clear();
  if (scratch.capacity() > kKeptScratch) scratch = std::vector<Update>{};
}

template void decodeBatch<JsonValue>(void*, const JsonValue&, DecodeState&);
template void decodeBatch<StreamValue>(void*, const StreamValue&, DecodeState&);

Error decodeAnswerParsedTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result,
                              ResultText text, bool in_place) {
  env = APIResponse{};
  if (result != nullptr) type->reset(result);
  ParsedJson parsed;
  if (Error err = parseJson(body, parsed, in_place)) return err;
  DecodeState state = DecodeState::forText(body.size());
  state.numbers_marked = parsed.numbers_marked;
  state.skip_raw = text == ResultText::Drop;
  decodeTop(kTypeOf<APIResponse>, &env, parsed.root, state, body);
  state.skip_raw = false;
  if (result == nullptr || parsed.root.kind() != JsonValue::Kind::Object) return state.first;

  const int result_field = resultField();
  JsonValue value;
  bool found = false;
  std::size_t member = 0;
  std::size_t found_at = 0;
  forEachMember(parsed.root, [&](std::string_view key, JsonValue v) {
    if (findField(envelope(), key) == result_field) {
      value = v;
      found = true;
      found_at = member;
    }
    ++member;
  });
  if (found && value.kind() != JsonValue::Kind::Null) {
    // The result's own text, for a result with raw fields of its own.
    std::string_view source = env.Result;
    if (type->kind == MemberKind::Record && type->record->has_raw && text == ResultText::Drop) {
      source = memberValueText(body, found_at, found_at + 1 == member);
    }
    decodeTop(*type, result, value, state, source);
  }
  return state.first;
}

// The envelope's mismatches come before the result's, and only the last
// "result" member counts, as from a parsed document.
Error decodeAnswerWalkedTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result,
                              ResultText text, bool in_place, ResultInto into) {
  env = APIResponse{};
  if (result != nullptr && into == ResultInto::Used) type->reset(result);
  JsonStream stream;
  const StreamValue root = stream.root(body, in_place);
  DecodeState env_state = DecodeState::forText(body.size());
  DecodeState result_state = DecodeState::forText(body.size());
  bool result_seen = false;
  if (root.kind() == JsonValue::Kind::Object) {
    const RecordDesc& desc = envelope();
    const int result_field = resultField();
    forEachMember(root, [&](std::string_view key, const StreamValue& value) {
      const int f = findField(desc, key);
      if (f == result_field) {
        if (result != nullptr) {
          if (result_seen) {  // a repeated "result": the last one counts, as in the envelope
            type->reset(result);
            result_state = DecodeState::forText(body.size());
          }
          result_seen = true;
          if (value.kind() != JsonValue::Kind::Null) decodeTop(*type, result, value, result_state, {});
        }
        stream.finish(value);
        if (text == ResultText::Keep) env.Result.assign(body.substr(value.begin(), stream.valueEnd() - value.begin()));
      } else if (f >= 0) {
        const FieldDesc& field = desc.fields[f];
        decodeValue(*field.type, reinterpret_cast<char*>(&env) + field.offset, value, env_state,
                    Where{desc.name, field.name});
      }
    });
  } else {
    decodeValue(kTypeOf<APIResponse>, &env, root, env_state, Where{});
  }
  stream.end(root);
  return env_state.first ? env_state.first : result_state.first;
}

Error decodeAnswerTyped(std::string_view body, APIResponse& env, const TypeDesc* type, void* result, ResultText text,
                        bool in_place, ResultInto into) {
  // Decoding from the parsed document always resets: a walk that gave up may have filled part of *result.
  return walkOrParse([&] { return decodeAnswerWalkedTyped(body, env, type, result, text, in_place, into); },
                     [&] { return decodeAnswerParsedTyped(body, env, type, result, text, in_place); },
                     [&] {
                       env = APIResponse{};
                       if (result != nullptr) type->reset(result);
                     });
}

Error decodePostedUpdate(std::string_view body, Update& out, bool& identified) {
  const RecordDesc& desc = RecordDescOf<Update>::desc;
  const int id_field = updateIDField();
  auto fresh = [&] {
    out = Update{};
    identified = false;
  };
  // A top value other than an object leaves nothing identified, and is no mismatch.
  return walkOrParse(
      [&] {
        fresh();
        JsonStream stream;
        const StreamValue root = stream.root(body, false);
        DecodeState state = DecodeState::forText(body.size());
        if (root.kind() == JsonValue::Kind::Object) decodeObject(desc, &out, root, state, {}, id_field, &identified);
        stream.end(root);
        return state.first;
      },
      [&] {
        fresh();
        ParsedJson parsed;
        if (Error err = parseJson(body, parsed)) return err;
        DecodeState state = DecodeState::forText(body.size());
        state.numbers_marked = parsed.numbers_marked;
        if (parsed.root.kind() == JsonValue::Kind::Object) {
          decodeObject(desc, &out, parsed.root, state, body, id_field, &identified);
        }
        return state.first;
      },
      fresh);
}

// The envelope alone, as json_reader.cpp's decodeAnswer(body, env) reads it:
// that file sees only the template's declaration.
template Error decodeAnswer<APIResponse>(std::string_view, APIResponse&, APIResponse*, ResultText, bool, ResultInto);

}  // namespace larkwire::detail
