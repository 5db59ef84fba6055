#include "json_stream.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "simdjson_seam.hpp"

namespace larkwire::detail {
namespace {

// The thread's two text buffers; its first stage is the seam's.
struct Indexer {
  std::string padded;   // a copy of a text that lacks the padding after it
  std::string scratch;  // the last string read that had escapes
};

thread_local Indexer t_indexer;

// Buffers grown for one huge text are given back once texts are small again.
constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The value of each byte as a hex digit, or -1.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t['a' + c] = static_cast<std::int8_t>(10 + c);
    t['A' + c] = static_cast<std::int8_t>(10 + c);
  }
  return t;
}();

// The value of each byte as a hex digit, or kNoHexDigit: bits that stay above
// sixteen however far the digit's place shifts it.
constexpr std::uint32_t kNoHexDigit = 0xF0000;
constexpr std::array<std::uint32_t, 256> kHexValues = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    t[c] = kHexDigits[c] < 0 ? kNoHexDigit : static_cast<std::uint32_t>(kHexDigits[c]);
  }
  return t;
}();

// The byte each escape but \u stands for, or 0 for a byte that starts no escape.
constexpr std::array<char, 256> kShortEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The code unit of the four hex digits at p (p + 4 <= last), or -1.
long hexUnit(const char* p, const char* last) noexcept {
  if (last - p < 4) return -1;
  const auto digit = [p](int k) { return long{kHexDigits[static_cast<unsigned char>(p[k])]}; };
  const long a = digit(0);
  const long b = digit(1);
  const long c = digit(2);
  const long d = digit(3);
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

// Writes code as UTF-8 at o and returns the end of what it wrote.
char* putUTF8(char* o, unsigned long code) noexcept {
  if (code < 0x80) {
    *o++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *o++ = static_cast<char>(0xC0 | (code >> 6));
    *o++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (code >> 12));
    *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (code >> 18));
    *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return o;
}

}  // namespace

bool JsonStream::start(std::string_view text, bool in_place) {
  Indexer& ix = t_indexer;
  if (text.empty() || text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  if (text.size() <= kKeptCapacity) {
    if (ix.padded.capacity() > kKeptCapacity) ix.padded = std::string{};
    if (ix.scratch.capacity() > kKeptCapacity) ix.scratch = std::string{};
  }
  const char* bytes = text.data();
  if (!in_place) {
    ix.padded.assign(text);
    ix.padded.append(kParsePadding, ' ');
    bytes = ix.padded.data();
  }
  seam::Structurals found;
  if (!seam::indexStructurals(bytes, text.size(), found)) {
    return false;
  }
  text_ = bytes;
  pos_ = found.positions;
  count_ = found.count;
  next_ = 0;
  depth_ = 0;
  value_end_ = 0;
  backslash_ = 0;  // below every string's first byte: the first string searches
  reread_ = 0;
  length_ = static_cast<std::uint32_t>(text.size());
  scratch_ = &ix.scratch;
  return count_ > 0;
}

std::string_view JsonStream::unescape(const char* first, const char* last) {
  std::string& out = *scratch_;
  // A text never grows when its escapes are resolved (\uXXXX gives at most three
  // bytes, a pair of them four), so the buffer is sized once and written
  // through a pointer; its size only grows, and only its first bytes hold this string.
  const auto room = static_cast<std::size_t>(last - first);
  if (out.size() < room) out.resize(room);
  char* const begin = out.data();
  char* o = begin;
  const char* c = first;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kSlashes = kOnes * static_cast<unsigned char>('\\');
  while (c < last) {
    if (last - c >= 6 && c[0] == '\\' && c[1] == 'u') {
      // The common \uXXXX of a letter outside ASCII, read as one unit.
      const auto digit = [c](int k) { return kHexValues[static_cast<unsigned char>(c[k])]; };
      // A byte that is no hex digit sets a bit above the unit's sixteen in any place.
      const std::uint32_t unit = digit(2) << 12 | digit(3) << 8 | digit(4) << 4 | digit(5);
      if (unit > 0xFFFF) giveUp();
      if (unit < 0x800) {
        if (unit < 0x80) {
          *o++ = static_cast<char>(unit);
        } else {
          o[0] = static_cast<char>(0xC0 | (unit >> 6));
          o[1] = static_cast<char>(0x80 | (unit & 0x3F));
          o += 2;
        }
        c += 6;
        continue;
      }
      if ((unit & 0xF800) != 0xD800) {
        o[0] = static_cast<char>(0xE0 | (unit >> 12));
        o[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (unit & 0x3F));
        o += 3;
        c += 6;
        continue;
      }
      // A surrogate half: read below, with its pair.
    }
    if (*c != '\\') {
      // Plain bytes eight at a time while a word holds no backslash.
      while (last - c >= 8) {
        std::uint64_t v;
        std::memcpy(&v, c, 8);
        const std::uint64_t x = v ^ kSlashes;
        if (((x - kOnes) & ~x & kHigh) != 0) break;
        std::memcpy(o, &v, 8);
        o += 8;
        c += 8;
      }
      while (c < last && *c != '\\') *o++ = *c++;
      continue;
    }
    ++c;
    if (c >= last) giveUp();
    const char escape = *c++;
    if (escape != 'u') {
      // Branches on the common \u rather than a jump table: texts in most
      // scripts but Latin hold little else.
      const char plain = kShortEscapes[static_cast<unsigned char>(escape)];
      if (plain == 0) giveUp();
      *o++ = plain;
      continue;
    }
    const long unit = hexUnit(c, last);
    if (unit < 0) giveUp();
    c += 4;
    unsigned long code = static_cast<unsigned long>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Only a pair is read here; a lone half is repaired from the parsed document.
      if (last - c < 6 || c[0] != '\\' || c[1] != 'u') giveUp();
      const long low = hexUnit(c + 2, last);
      if (low < 0xDC00 || low > 0xDFFF) giveUp();
      c += 6;
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(low) - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      giveUp();
    }
    o = putUTF8(o, code);
  }
  return {begin, static_cast<std::size_t>(o - begin)};
}

void JsonStream::number(StreamValue& out, std::uint32_t p, std::uint32_t limit) {
  using Kind = JsonValue::Kind;
  const char* const first = text_ + p;
  const char* const end = text_ + limit;  // the bound for a number that ends the text
  const char* c = first;
  const bool negative = *c == '-';
  if (negative) ++c;
  if (c == end || !isDigit(*c)) giveUp();
  const char* const digits = c;
  std::uint64_t magnitude = 0;
  if (*c == '0') {
    ++c;  // a leading zero stands alone; a digit after it fails the end check
  } else {
    while (c != end && isDigit(*c)) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*c++ - '0');
  }
  if (c == end || (*c != '.' && *c != 'e' && *c != 'E')) {
    constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 63;
    // Longer integers, and minus zero, are the parsed document's to judge.
    if (c - digits > 19 || (negative && (magnitude == 0 || magnitude > kSignedLimit))) giveUp();
    if (negative) {
      const std::int64_t v =
          magnitude == kSignedLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      std::memcpy(&out.bits_, &v, sizeof v);
      out.kind_ = Kind::Int64;
    } else {
      out.bits_ = magnitude;
      out.kind_ = magnitude < kSignedLimit ? Kind::Int64 : Kind::Uint64;
    }
    value_end_ = static_cast<std::uint32_t>(c - text_);
    return;
  }
  if (*c == '.') {
    ++c;
    if (c == end || !isDigit(*c)) giveUp();
    while (c != end && isDigit(*c)) ++c;
  }
  if (c != end && (*c == 'e' || *c == 'E')) {
    ++c;
    if (c != end && (*c == '+' || *c == '-')) ++c;
    if (c == end || !isDigit(*c)) giveUp();
    while (c != end && isDigit(*c)) ++c;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(first, c, v);
  // Out of a double's range (either way) is the parsed document's to judge.
  if (ec != std::errc{} || ptr != c || !std::isfinite(v)) giveUp();
  std::memcpy(&out.bits_, &v, sizeof v);
  out.kind_ = Kind::Double;
  value_end_ = static_cast<std::uint32_t>(c - text_);
}

}  // namespace larkwire::detail
