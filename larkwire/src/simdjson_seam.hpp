// simdjson_seam.hpp: what larkwire takes from simdjson beyond its public API.
//
// The rest of the library reads JSON through simdjson's documented classes
// (dom::parser and its results). Two readers go below them for speed: the walk
// (json_stream.hpp) reads the structural positions that simdjson's first stage
// finds, and JsonValue (json_reader.hpp) reads a parsed document's tape words
// where they lie. simdjson_seam.cpp is the only file that touches simdjson's
// internals, and checks the simdjson version it is built with; the tape's layout,
// which JsonValue decodes inline, is named here once. json_seam_test compares
// both against simdjson's public DOM, so an upgrade that moves them fails there.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>

namespace larkwire::detail::seam {

/// The structural positions of one text, as simdjson's first stage finds them.
struct Structurals {
  /// Byte offsets in text order: each of {}[]:, and the first byte of each
  /// string, number and literal; positions[count] is the text's length.
  const std::uint32_t* positions = nullptr;
  std::uint32_t count = 0;  ///< the number of positions
};

/// Indexes the length bytes at text, which simdjson::SIMDJSON_PADDING readable
/// bytes follow, with this thread's first stage; also checks the text's UTF-8 and
/// the bytes of its strings. False when the stage refuses the text (bad UTF-8, an
/// unclosed string, a control byte in one) or cannot grow to hold it. The
/// positions hold until the next call on the same thread.
bool indexStructurals(const char* text, std::size_t length, Structurals& out);

/// Where a parsed document's tape lies.
struct Tape {
  const std::uint64_t* words = nullptr;   ///< one word per value, two for a number
  const std::uint8_t* strings = nullptr;  ///< each string: a 4-byte length, then its bytes
};

/// The tape of a parsed document; valid while the document is.
Tape documentTape(const simdjson::dom::document& doc) noexcept;
/// The tape of the document that parser parsed last; valid until its next parse.
Tape parsedTape(const simdjson::dom::parser& parser) noexcept;

// The layout of a tape word. The top byte is the value's tag (JsonValue::Kind's
// values are the tags); the rest is its payload.
/// Bits below the tag in a tape word.
inline constexpr int kTagShift = 56;
/// A word's payload: for a string, the offset of its length in Tape::strings;
/// for a container's opening word, the index past its closing word in the low 32
/// bits and its count of items or members above them.
inline constexpr std::uint64_t kPayloadMask = 0x00FFFFFFFFFFFFFF;
/// Where a container's count starts in its opening word.
inline constexpr int kCountShift = 32;
/// The count's mask; a count this large saturated and must be counted again.
inline constexpr std::uint64_t kCountSaturated = 0xFFFFFF;
/// The index of the document's value: the tape's second word, after the root word.
inline constexpr std::size_t kRootValue = 1;

}  // namespace larkwire::detail::seam
