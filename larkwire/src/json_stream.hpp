// json_stream.hpp: reading a text's values in one pass, straight off its bytes.
//
// simdjson's first stage finds where the text's structural characters and
// values start, and checks its UTF-8 and the bytes of its strings. The walk here
// then reads the values in order off those positions, with no tape between:
// strings without escapes are views into the text, numbers are read where they
// stand, and a value nobody asks for is only checked. Anything out of the
// ordinary (a syntax error, an escape in a key, a string with an unpaired
// surrogate, an integer of more than 19 digits, a number beyond a double's
// range, minus zero, nesting deeper than kMaxDepth, a record with raw-JSON
// fields) makes the walk give up by throwing StreamGiveUp; the caller then
// decodes the text from a parsed document, which reports errors and repairs
// texts as ever. Since every byte is checked before the walk ends, a text it
// accepts is valid JSON.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json_reader.hpp"

namespace larkwire::detail {

/// Thrown by the walk when the text must be decoded from a parsed document.
struct StreamGiveUp {};

class StreamValue;

/// The walk over one text: the positions the first stage found and the next
/// one to read. Lives on the stack of one decoding.
class JsonStream {
 public:
  /// Indexes text with this thread's first stage; false when it refuses the
  /// text (bad UTF-8, an unclosed string, a control byte in one, no value at all).
  /// in_place as for parseJson.
  bool start(std::string_view text, bool in_place);

  /// The value at the next position, read now if it is a string, a number or a
  /// literal (the walk then moves past it); a container is read by forEachMember
  /// or forEachItem, or skipped by finish.
  StreamValue take();
  /// Moves past a container that was not read, checking it; nothing for others.
  void finish(const StreamValue& value);
  /// A container's size hint: 0 when it is empty, else a few.
  [[nodiscard]] std::size_t sizeHint(std::uint32_t at) const noexcept {
    return at + 1 < count_ && (text_[pos_[at + 1]] == ']' || text_[pos_[at + 1]] == '}') ? 0 : 4;
  }
  /// Indexes text and takes its top value; gives up when the first stage
  /// refuses the text.
  StreamValue root(std::string_view text, bool in_place);
  /// Finishes the top value and gives up unless that was the whole text.
  void end(const StreamValue& root) {
    finish(root);
    if (next_ != count_) giveUp();
  }
  /// Byte offset just past the last value read or finished.
  [[nodiscard]] std::size_t valueEnd() const noexcept { return value_end_; }

  /// The byte at the next position; 0 past the last.
  [[nodiscard]] char peek() const noexcept { return next_ < count_ ? text_[pos_[next_]] : '\0'; }
  /// Moves to the next position.
  void advance() noexcept { ++next_; }
  /// Enters the container that starts at the next position.
  void open(const StreamValue& container);
  /// Leaves a container at its closing byte, which is at the next position.
  void close() noexcept {
    value_end_ = pos_[next_] + 1;
    ++next_;
    --depth_;
  }
  /// The key at the next position and the ':' after it.
  std::string_view key();

  [[noreturn]] static void giveUp() { throw StreamGiveUp{}; }

  /// Where the walk stands: a peek ahead saves it and goes back to it.
  struct Mark {
    std::uint32_t next, depth, value_end, backslash;
  };
  /// The walk's position now.
  [[nodiscard]] Mark mark() const noexcept { return {next_, depth_, value_end_, backslash_}; }
  /// Goes back to a position mark() gave, and returns how many positions it went
  /// back over. A walk that has gone back over twice the positions the text holds
  /// gives up: peeks nested in peeks would read a text once per level, where the
  /// parsed document reads it once.
  std::uint32_t rewind(const Mark& m) {
    const std::uint32_t back = next_ - m.next;
    reread_ += back;
    if (reread_ > 2 * std::uint64_t{count_}) giveUp();
    next_ = m.next;
    depth_ = m.depth;
    value_end_ = m.value_end;
    backslash_ = m.backslash;
    return back;
  }
  /// Reads the first member of an object without moving past anything; false when
  /// the object is empty. The key and a string value hold until the next value is taken.
  bool firstMember(const StreamValue& object, std::string_view& key, StreamValue& value);
  /// The bytes [first, last) of the text.
  [[nodiscard]] std::string_view bytes(std::size_t first, std::size_t last) const noexcept {
    return {text_ + first, last - first};
  }

 private:
  friend class StreamValue;
  // The string whose opening quote is at byte p and whose bytes end before
  // limit, escapes resolved; sets value_end_.
  std::string_view string(std::uint32_t p, std::uint32_t limit);
  // The closing quote of the string that opens at byte p and ends before limit.
  std::uint32_t closingQuote(std::uint32_t p, std::uint32_t limit) const;
  // True when a backslash lies in [first, last); strings must be asked in text order.
  bool escaped(std::uint32_t first, std::uint32_t last);
  void skip(const StreamValue& container);
  std::string_view unescape(const char* first, const char* last);
  void number(StreamValue& out, std::uint32_t p, std::uint32_t limit);
  // The literal word at byte p, of the given kind.
  void literal(StreamValue& out, std::uint32_t p, std::uint32_t limit, std::string_view word, JsonValue::Kind kind);

  const char* text_ = nullptr;
  const std::uint32_t* pos_ = nullptr;  // byte offsets; pos_[count_] is the text's length
  std::uint32_t count_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t value_end_ = 0;
  std::uint32_t backslash_ = 0;  // the first backslash at or after the last string asked about
  std::uint32_t length_ = 0;
  std::uint64_t reread_ = 0;        // positions read again after a rewind
  std::string* scratch_ = nullptr;  // the thread's buffer for strings with escapes
};

/// One value of a walk, as the decoding templates read it (the same reading
/// interface as JsonValue). A string's view holds until the next value is taken.
class StreamValue {
 public:
  using Kind = JsonValue::Kind;

  /// What kind of value this is.
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// A boolean's value.
  [[nodiscard]] bool boolean() const noexcept { return kind_ == Kind::True; }
  /// The value of an Int64, Uint64 or Double, as stored.
  template <class T>
  [[nodiscard]] T number() const noexcept {
    static_assert(sizeof(T) == sizeof(std::uint64_t));
    T v;
    std::memcpy(&v, &bits_, sizeof v);
    return v;
  }
  /// A string's bytes, escapes resolved.
  [[nodiscard]] std::string_view string() const noexcept { return {chars_, static_cast<std::size_t>(bits_)}; }
  /// A container's size hint: counting its items would mean reading ahead.
  [[nodiscard]] std::size_t sizeHint() const noexcept { return stream_->sizeHint(at_); }
  /// Byte offset of the value's first byte.
  [[nodiscard]] std::size_t begin() const noexcept { return stream_->pos_[at_]; }
  /// The walk it belongs to.
  [[nodiscard]] JsonStream& stream() const noexcept { return *stream_; }

 private:
  friend class JsonStream;
  JsonStream* stream_ = nullptr;
  const char* chars_ = nullptr;  // a string's bytes
  std::uint64_t bits_ = 0;       // a number's bits, or a string's length
  std::uint32_t at_ = 0;
  Kind kind_ = Kind::Null;
};

/// True when the eight bytes of a word (in text order, low byte first) are all digits.
[[gnu::always_inline]] inline bool eightDigits(std::uint64_t word) noexcept {
  // A digit is 0x30..0x39: its high half is 3, and adding 6 leaves it at 3.
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
  const std::uint64_t past = (word + 0x0606060606060606u) & kHighHalves;
  return ((word & kHighHalves) | (past >> 4)) == 0x3333333333333333u;
}

/// The value of eight digits held in a word, the first in its low byte (as a
/// little-endian machine loads them).
[[gnu::always_inline]] inline std::uint64_t eightDigitsValue(std::uint64_t word) noexcept {
  word -= 0x3030303030303030u;
  // Neighbouring digits join into a value of two in every other byte ...
  word = word * 10 + (word >> 8);
  // ... those into two values of four, each by one multiplication, and those into one.
  constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
  const std::uint64_t high = (word & kPairs) * (100 + (std::uint64_t{1000000} << 32));
  const std::uint64_t low = ((word >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32));
  return (high + low) >> 32;
}

inline constexpr bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

[[gnu::always_inline]] inline StreamValue JsonStream::take() {
  if (next_ >= count_) giveUp();
  StreamValue v;
  v.stream_ = this;
  v.at_ = next_;
  const std::uint32_t p = pos_[next_];
  const std::uint32_t limit = pos_[next_ + 1];
  using Kind = JsonValue::Kind;
  switch (text_[p]) {
    case '{':
      v.kind_ = Kind::Object;
      return v;
    case '[':
      v.kind_ = Kind::Array;
      return v;
    case '"': {
      v.kind_ = Kind::String;
      const std::string_view text = string(p, limit);
      v.chars_ = text.data();
      v.bits_ = text.size();
      break;
    }
    case 't':
      literal(v, p, limit, "true", Kind::True);
      break;
    case 'f':
      literal(v, p, limit, "false", Kind::False);
      break;
    case 'n':
      literal(v, p, limit, "null", Kind::Null);
      break;
    default: {
      // Integers of up to 18 digits inline; the rest, and a number that ends
      // the text (its digits then need a bound), take the full reading.
      const char* c = text_ + p;
      const bool negative = *c == '-';
      c += negative ? 1 : 0;
      const char* const digits = c;
      auto digit = static_cast<unsigned>(*c - '0');
      if (digit >= 10 || next_ + 1 >= count_) {
        number(v, p, limit);
        break;
      }
      std::uint64_t magnitude = digit;
      ++c;
      // The next position holds no digit that would continue this number.
      if (magnitude != 0) {
        // Ids and dates run past eight digits: those are read as one word first.
        // The word may reach past the text into its padding, which is readable.
        if constexpr (std::endian::native == std::endian::little) {
          std::uint64_t word;
          std::memcpy(&word, c, sizeof word);
          if (eightDigits(word)) {
            magnitude = magnitude * 100000000 + eightDigitsValue(word);
            c += 8;
          }
        }
        while ((digit = static_cast<unsigned>(*c - '0')) < 10) {
          magnitude = magnitude * 10 + digit;
          ++c;
        }
      }
      if (c - digits > 18 || *c == '.' || (*c | 0x20) == 'e' || (negative && magnitude == 0)) {
        number(v, p, limit);
        break;
      }
      const auto value = static_cast<std::int64_t>(magnitude);
      v.bits_ = static_cast<std::uint64_t>(negative ? -value : value);
      v.kind_ = Kind::Int64;
      value_end_ = static_cast<std::uint32_t>(c - text_);
      break;
    }
  }
  // A scalar ends at the next position or at white space before it.
  if (value_end_ != limit && !isJsonSpace(text_[value_end_])) giveUp();
  ++next_;
  return v;
}

inline StreamValue JsonStream::root(std::string_view text, bool in_place) {
  if (!start(text, in_place)) giveUp();
  return take();
}

inline void JsonStream::literal(StreamValue& out, std::uint32_t p, std::uint32_t limit, std::string_view word,
                                JsonValue::Kind kind) {
  if (limit - p < word.size() || std::memcmp(text_ + p, word.data(), word.size()) != 0) giveUp();
  out.kind_ = kind;
  value_end_ = p + static_cast<std::uint32_t>(word.size());
}

inline bool JsonStream::firstMember(const StreamValue& object, std::string_view& key, StreamValue& value) {
  const Mark at = mark();
  if (object.kind() != JsonValue::Kind::Object) giveUp();
  open(object);
  const bool any = peek() != '}';
  if (any) {
    key = this->key();
    value = take();
  }
  rewind(at);
  return any;
}

inline void JsonStream::open(const StreamValue& container) {
  if (container.stream_ != this || container.at_ != next_ || ++depth_ > kMaxDepth) giveUp();
  ++next_;
}

[[gnu::always_inline]] inline std::uint32_t JsonStream::closingQuote(std::uint32_t p, std::uint32_t limit) const {
  // Only white space lies between a string's closing quote and the next position.
  std::uint32_t q = limit - 1;
  if (text_[q] != '"' || q == p) {
    while (q > p && isJsonSpace(text_[q])) --q;
    if (q == p || text_[q] != '"') giveUp();
  }
  return q;
}

[[gnu::always_inline]] inline bool JsonStream::escaped(std::uint32_t first, std::uint32_t last) {
  // The walk asks in text order, so the last search holds until it is passed.
  if (backslash_ < first) {
    const void* found = std::memchr(text_ + first, '\\', length_ - first);
    backslash_ = found != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(found) - text_) : length_;
  }
  return backslash_ < last;
}

[[gnu::always_inline]] inline std::string_view JsonStream::string(std::uint32_t p, std::uint32_t limit) {
  const std::uint32_t q = closingQuote(p, limit);
  value_end_ = q + 1;
  if (!escaped(p + 1, q)) return {text_ + p + 1, q - p - 1};
  return unescape(text_ + p + 1, text_ + q);
}

[[gnu::always_inline]] inline std::string_view JsonStream::key() {
  // The key and its colon take the next two positions.
  if (next_ + 1 >= count_) giveUp();
  const std::uint32_t p = pos_[next_];
  const std::uint32_t colon = pos_[next_ + 1];
  if (text_[p] != '"' || text_[colon] != ':') giveUp();
  const std::uint32_t q = closingQuote(p, colon);
  // Listed keys have no escapes; a key with one is decoded from a parsed document.
  if (escaped(p + 1, q)) giveUp();
  next_ += 2;
  return {text_ + p + 1, static_cast<std::size_t>(q - p - 1)};
}

/// Reads the members or items of a container: step reads one, a comma goes on
/// to the next and the closing byte ends the container.
template <char kClose, class Step>
[[gnu::always_inline]] inline void walkContainer(const StreamValue& container, JsonValue::Kind kind, Step&& step) {
  JsonStream& s = container.stream();
  if (container.kind() != kind) JsonStream::giveUp();
  s.open(container);
  if (s.peek() == kClose) {
    s.close();
    return;
  }
  for (;;) {
    step(s);
    const char c = s.peek();
    if (c == ',') {
      s.advance();
    } else if (c == kClose) {
      s.close();
      return;
    } else {
      JsonStream::giveUp();
    }
  }
}

/// Calls f(key, value) for each member of an object value, in order; a
/// container f leaves unread is checked and skipped.
template <class F>
[[gnu::always_inline]] inline void forEachMember(const StreamValue& object, F&& f) {
  walkContainer<'}'>(
      object, JsonValue::Kind::Object, [&](JsonStream & s) __attribute__((always_inline)) {
        const std::string_view key = s.key();
        const StreamValue value = s.take();
        f(key, value);
        s.finish(value);
      });
}

/// Calls f(item) for each item of an array value, in order; a container f
/// leaves unread is checked and skipped.
template <class F>
[[gnu::always_inline]] inline void forEachItem(const StreamValue& array, F&& f) {
  walkContainer<']'>(
      array, JsonValue::Kind::Array, [&](JsonStream & s) __attribute__((always_inline)) {
        const StreamValue item = s.take();
        f(item);
        s.finish(item);
      });
}

[[gnu::always_inline]] inline void JsonStream::finish(const StreamValue& value) {
  // A container still at the next position was not read: walk it to check it.
  if (value.at_ == next_ && (value.kind_ == JsonValue::Kind::Object || value.kind_ == JsonValue::Kind::Array)) {
    skip(value);
  }
}

[[gnu::noinline]] inline void JsonStream::skip(const StreamValue& value) {
  if (value.kind_ == JsonValue::Kind::Object) {
    forEachMember(value, [](std::string_view, const StreamValue&) {});
  } else {
    forEachItem(value, [](const StreamValue&) {});
  }
}

}  // namespace larkwire::detail
