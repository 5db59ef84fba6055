// record_decode.hpp: filling records from JSON by their descriptors.
//
// A text is read by a walk over its bytes (json_stream.hpp) or, where the walk
// gives up, from a parsed document (json_reader.hpp); one loop (record_decode.cpp,
// built once for each) reads every record, so both ways give the same records and
// the same first mismatch. A member of the wrong kind is left as it is and named
// in the error; unknown keys are skipped (or the object's text kept, for a record
// with LARKWIRE_KEEP_UNKNOWN), keys match with letter case folded, and shared
// records come from the thread's kept ones (record_desc.hpp).
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "json_reader.hpp"
#include "json_stream.hpp"
#include "larkwire/error.hpp"
#include "record_desc.hpp"

namespace larkwire::detail {

/// What a member type is called in mismatch errors: "an integer", "a list of strings", "User".
std::string typeName(const TypeDesc& type);

/// Where a value sits, for errors: the record and field, both empty at the top.
struct Where {
  std::string_view record;
  std::string_view field;
};

/// Decoded records may take at most this many times the bytes of their text,
/// and kDecodedBytesBesides besides: an item or record of a few bytes of text
/// (an empty object in a list) takes far more as a record, and a text made of
/// them would otherwise cost a multiple of its size that its sender chooses.
inline constexpr std::size_t kDecodedBytesPerTextByte = 8;
inline constexpr std::size_t kDecodedBytesBesides = std::size_t{1} << 20;

/// The bytes that the records decoded from a text of text_bytes may take.
constexpr std::size_t decodedBudget(std::size_t text_bytes) noexcept {
  return kDecodedBytesPerTextByte * text_bytes + kDecodedBytesBesides;
}

/// Thrown when a decoding would pass its budget; the decode entry points turn it into
/// decodedTooLarge's error, with the records reset.
struct DecodedTooLarge {
  std::size_t text_bytes;
};

/// The error for a text whose records would take more than decodedBudget of it.
Error decodedTooLarge(std::size_t text_bytes);

/// What a decoding carries along: the first mismatch, how the text was parsed,
/// and the bytes its lists and shared records have taken so far.
struct DecodeState {
  Error first;                            ///< the first mismatch, absent while there is none
  bool numbers_marked = false;            ///< strings equal to kNumberMarker stand for numbers
  bool skip_raw = false;                  ///< raw-JSON fields are left empty
  std::size_t text_bytes = 0;             ///< the size of the text decoded
  std::size_t budget = decodedBudget(0);  ///< the most bytes its records may take
  std::size_t charged = 0;                ///< the bytes its lists' storage and shared records took
  std::uint32_t watch_hits = 0;           ///< members that matched a decodeObject's watched entry

  /// A state for decoding a text of text_bytes.
  static DecodeState forText(std::size_t text_bytes) noexcept {
    DecodeState s;
    s.text_bytes = text_bytes;
    s.budget = decodedBudget(text_bytes);
    return s;
  }
  /// Counts bytes that the records are about to take; throws DecodedTooLarge past the budget.
  void charge(std::size_t bytes) {
    charged += bytes;
    if (charged > budget) throw DecodedTooLarge{text_bytes};
  }

  /// Records a mismatch unless an earlier one is already recorded.
  template <class V>
  void mismatch(const TypeDesc& type, const V& value, const Where& where) {
    if (!first) mismatchKind(type, kindOf(value), where);
  }
  /// The JSON kind of a value, as the errors name it ("a string", "an array").
  template <class V>
  std::string_view kindOf(const V& value) const {
    using JK = JsonValue::Kind;
    switch (value.kind()) {
      case JK::Array:
        return "an array";
      case JK::Object:
        return "an object";
      case JK::Int64:
      case JK::Uint64:
      case JK::Double:
        return "a number";
      case JK::String:
        return isMarker(value) ? "a number" : "a string";
      case JK::True:
      case JK::False:
        return "a boolean";
      case JK::Null:
        return "null";
    }
    return "a value";
  }
  /// True when a string value stands for a number that was out of range.
  template <class V>
  bool isMarker(const V& value) const {
    return numbers_marked && value.string() == kNumberMarker;
  }
  [[gnu::noinline, gnu::cold]] void mismatchKind(const TypeDesc& type, std::string_view kind, const Where& where);
};

/// The work this thread has done choosing unions' members: the positions a walk
/// read ahead and went back over, and the members a parsed document's peeks read.
/// For tests: choosing a member must cost the members of its object, not its subtree.
struct PeekWork {
  std::uint64_t walked = 0;
  std::uint64_t parsed = 0;
};
PeekWork& peekWork() noexcept;

/// The table index of the entry a member key fills, or -1: an exact match first,
/// else a match with letter case folded.
int findField(const RecordDesc& desc, std::string_view key) noexcept;

/// The entry index of the key listed as key in desc (exact), or -1.
int fieldIndex(const RecordDesc& desc, std::string_view key) noexcept;

/// Fills a record from an object, from a parsed document (JsonValue) or a walk
/// (StreamValue). source is the object's exact text when it is the top of a
/// document (raw fields then keep their bytes), otherwise empty. When watch is
/// set, *watched says whether the last member matching entry `watch` held an integer.
/// When touched is given, each entry the object fills is marked in it.
template <class V>
void decodeObject(const RecordDesc& desc, void* out, const V& object, DecodeState& state, std::string_view source,
                  int watch = -1, bool* watched = nullptr, TouchedFields* touched = nullptr);

/// Fills out (of type `type`) from value when the kinds fit and returns true;
/// otherwise records a mismatch, leaves out as it is and returns false. A null
/// fits anything: it makes an optional part or a list absent or empty and leaves
/// other values as they are.
template <class V>
bool decodeValue(const TypeDesc& type, void* out, const V& value, DecodeState& state, const Where& where);

/// Fills out from the top value of a document.
template <class V>
void decodeTop(const TypeDesc& type, void* out, const V& value, DecodeState& state, std::string_view source);

/// The updates of a getUpdates answer (answer_decode.cpp); MemberKind::Batch's reading.
template <class V>
void decodeBatch(void* out, const V& value, DecodeState& state);

/// decode from a parsed document: for texts the walk gives up on.
Error decodeParsedTyped(std::string_view json, const TypeDesc& type, void* out);
/// decode by a walk over the text; throws StreamGiveUp where the parsed document must decide.
Error decodeWalkedTyped(std::string_view json, const TypeDesc& type, void* out);

/// walk(), or parse() where the walk gives up; out of memory either way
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
  } catch (const DecodedTooLarge& e) {
    reset();
    return decodedTooLarge(e.text_bytes);
  }
}

template <class T>
Error decode(std::string_view json, T& out) {
  return decodeTyped(json, kTypeOf<T>, &out);
}

template <class T>
Error decodeParsed(std::string_view json, T& out) {
  try {
    return decodeParsedTyped(json, kTypeOf<T>, &out);
  } catch (const std::bad_alloc&) {
    out = T{};
    return jsonOutOfMemory();
  } catch (const DecodedTooLarge& e) {
    out = T{};
    return decodedTooLarge(e.text_bytes);
  }
}

template <class T>
Error decodeWalked(std::string_view json, T& out) {
  return decodeWalkedTyped(json, kTypeOf<T>, &out);
}

}  // namespace larkwire::detail
