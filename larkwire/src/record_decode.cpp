// The one decoding loop of every record, built once for each way of reading: a walk over the
// bytes (StreamValue) and a parsed document (JsonValue).
#include "record_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "record_lookup.hpp"
#include "record_reuse.hpp"

namespace larkwire::detail {

namespace {

// What a list of values of this type holds, in the plural: "integers", "lists of strings", "User".
std::string pluralName(const TypeDesc& type);

}  // namespace

std::string typeName(const TypeDesc& type) {
  switch (type.kind) {
    case MemberKind::Bool:
      return "true or false";
    case MemberKind::Int64:
      return "an integer";
    case MemberKind::Double:
      return "a number";
    case MemberKind::String:
      return "a string";
    case MemberKind::Optional:
    case MemberKind::Shared:
      return typeName(*type.inner);
    case MemberKind::Vector:
      return "a list of " + pluralName(*type.inner);
    case MemberKind::Record:
      return std::string(type.record->name);
    case MemberKind::Union:
      return std::string(type.alts->name);
    case MemberKind::ChatRef:
      return "a chat id or username";
    case MemberKind::Batch:
      return "a list of Update";
    case MemberKind::Codec:
      break;
  }
  return "a value";
}

namespace {

std::string pluralName(const TypeDesc& type) {
  switch (type.kind) {
    case MemberKind::Bool:
      return "true or false values";
    case MemberKind::Int64:
      return "integers";
    case MemberKind::Double:
      return "numbers";
    case MemberKind::String:
      return "strings";
    case MemberKind::ChatRef:
      return "chat ids or usernames";
    case MemberKind::Optional:
    case MemberKind::Shared:
      return pluralName(*type.inner);
    case MemberKind::Vector:
      return "lists of " + pluralName(*type.inner);
    default:
      return typeName(type);
  }
}

}  // namespace

void DecodeState::mismatchKind(const TypeDesc& type, std::string_view kind, const Where& where) {
  // "json: User.ID: a string where an integer is due"; at the top, without the field.
  std::string text = "json: ";
  if (!where.record.empty()) {
    text += where.record;
    text += '.';
    text += where.field;
    text += ": ";
  }
  text += kind;
  text += " where ";
  text += typeName(type);
  text += " is due";
  first = Error(std::move(text), ErrorKind::Decode);
}

Error decodedTooLarge(std::size_t text_bytes) {
  Error err("json: the records of this " + std::to_string(text_bytes) +
                "-byte text would take more memory than decoding allows; nothing was decoded",
            ErrorKind::Memory);
  return err.withReason("decoded records may take " + std::to_string(kDecodedBytesPerTextByte) +
                        " times the bytes of their text and " + std::to_string(kDecodedBytesBesides >> 20) +
                        " MiB besides");
}

namespace {
thread_local PeekWork t_peek_work;
}  // namespace

PeekWork& peekWork() noexcept { return t_peek_work; }

int fieldIndex(const RecordDesc& desc, std::string_view key) noexcept {
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    if (desc.fields[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

int findField(const RecordDesc& desc, std::string_view key) noexcept {
  const std::size_t n = key.size();
  // A key of a length no listed key has cannot match exactly: no hashing.
  const bool listed_length = n < 64 ? ((desc.length_mask >> n) & 1) != 0 : n <= desc.longest;
  if (n != 0 && listed_length) {
    const std::uint32_t h = keyHash(keyMix(key), desc.seed);
    const int i = desc.slots[h >> (32 - desc.bits)];
    if (i >= 0) {
      const std::string_view listed = desc.fields[i].key;
      if (listed.size() == n && sameBytes(listed.data(), key.data(), n)) return i;
    }
  }
  // Folding keeps an ASCII key's length, so such a key is only compared with
  // listed keys of its own length; only KELVIN SIGN and LONG S change it. An
  // ASCII key without upper-case letters is its own folding, so when no listed
  // key has one either, folding cannot match where the exact match did not.
  if (!desc.any_upper && !mayFold(key)) return -1;
  const bool ascii = isASCII(key);
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const std::string_view listed = desc.fields[i].key;
    if (ascii && listed.size() != n) continue;
    if (keyEqualFold(key, listed)) return static_cast<int>(i);
  }
  return -1;
}

namespace {

using JKind = JsonValue::Kind;

constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string_view trimmed(std::string_view s) noexcept {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The JSON text of an object value: its bytes on the walk (it is skipped first,
// if still unread), the document's text at the top of a parsed one, else its
// compact form.
std::string objectText(const StreamValue& object, std::string_view /*source*/) {
  JsonStream& s = object.stream();
  s.finish(object);
  return std::string(s.bytes(object.begin(), s.valueEnd()));
}

std::string objectText(const JsonValue& object, std::string_view source) {
  if (!source.empty()) return std::string(trimmed(source));
  return object.minified();
}

// Gives a text storage for n bytes: a kept string's, else new storage of the
// size the kept texts keep it by (a text beyond those grows as usual). The
// storage it had is kept for another text.
[[gnu::noinline, gnu::cold]] void growText(std::string& out, std::size_t n) {
  std::string grown;
  if (!KeptTexts::take(grown, n)) {
    grown.reserve(n <= kKeptTextBytes ? KeptTexts::roomFor(n) : std::max(n, 2 * out.capacity()));
  }
  out.swap(grown);
  KeptTexts::give(grown);
}

[[gnu::always_inline]] inline void assignText(std::string& out, std::string_view text) {
  if (text.size() > out.capacity()) [[unlikely]]
    growText(out, text.size());
  // clear and append take a shorter path than assign's general replace.
  out.clear();
  out.append(text.data(), text.size());
}

// Reads an object's members without consuming them: a walk goes back to where it
// stood (and gives up once it has gone back over as much as the text holds).
template <class V, class F>
void peekMembers(const V& object, F&& f) {
  if constexpr (std::is_same_v<V, StreamValue>) {
    JsonStream& s = object.stream();
    const JsonStream::Mark at = s.mark();
    forEachMember(object, f);
    t_peek_work.walked += s.rewind(at);
  } else {
    // The document skips a member's value by its end, so this reads the members alone.
    forEachMember(object, [&](std::string_view key, const V& value) {
      ++t_peek_work.parsed;
      f(key, value);
    });
  }
}

bool keyIs(std::string_view key, std::string_view listed) noexcept {
  if (key.size() == listed.size() && sameBytes(key.data(), listed.data(), key.size())) return true;
  return mayFold(key) && keyEqualFold(key, listed);
}

// The listed member an object is, or null when none matches.
template <class V>
const UnionAlt* chooseAlt(const UnionDesc& u, const V& object) {
  const UnionAlt* chosen = nullptr;
  switch (u.mode) {
    case UnionMode::ByKey:
      // The last member for the key counts, as in a record.
      peekMembers(object, [&](std::string_view key, const V& value) {
        if (!keyIs(key, u.key)) return;
        chosen = nullptr;
        if (value.kind() != JKind::String) return;
        const std::string_view constant = value.string();
        for (std::uint32_t i = 0; i < u.count; ++i) {
          if (u.alts[i].kind == AltKind::Record && u.alts[i].constant == constant) chosen = &u.alts[i];
        }
      });
      return chosen;
    case UnionMode::ByDate: {
      int dated = -1;  // -1: no integer date; 0: date 0; 1: another date
      peekMembers(object, [&](std::string_view key, const V& value) {
        if (!keyIs(key, u.key)) return;
        dated = value.kind() == JKind::Int64    ? (value.template number<std::int64_t>() != 0 ? 1 : 0)
                : value.kind() == JKind::Uint64 ? 1
                                                : -1;
      });
      int want = dated == 1 ? 0 : dated == 0 ? 1 : -1;
      for (std::uint32_t i = 0; i < u.count && want >= 0; ++i) {
        if (u.alts[i].kind != AltKind::Record) continue;
        if (want-- == 0) return &u.alts[i];
      }
      return nullptr;
    }
    case UnionMode::ByFields: {
      std::uint64_t held = 0;
      peekMembers(object, [&](std::string_view key, const V& /*value*/) {
        for (std::uint32_t i = 0; i < u.count && i < 64; ++i) {
          if (u.alts[i].kind == AltKind::Record && keyIs(key, u.alts[i].constant)) held |= std::uint64_t{1} << i;
        }
      });
      for (std::uint32_t i = 0; i < u.count && i < 64; ++i) {
        if ((held >> i) & 1) return &u.alts[i];
      }
      return nullptr;
    }
  }
  return nullptr;
}

const UnionAlt* altOfKind(const UnionDesc& u, AltKind kind) noexcept {
  for (std::uint32_t i = 0; i < u.count; ++i) {
    if (u.alts[i].kind == kind) return &u.alts[i];
  }
  return nullptr;
}

// The member of a union chosen by a key that is the object's first member, decoded
// by a walk with no peek ahead; false, with nothing decoded, when the first member is
// not that key with a listed constant. The walk gives up when the key comes again
// (the last one would count), since the member was chosen by the first.
bool decodeKeyedFirst(const UnionDesc& u, void* out, const StreamValue& object, DecodeState& state) {
  std::string_view key;
  StreamValue first;
  if (!object.stream().firstMember(object, key, first) || !keyIs(key, u.key) || first.kind() != JKind::String) {
    return false;
  }
  const std::string_view constant = first.string();
  const UnionAlt* alt = nullptr;
  for (std::uint32_t i = 0; i < u.count; ++i) {
    if (u.alts[i].kind == AltKind::Record && u.alts[i].constant == constant) alt = &u.alts[i];
  }
  if (alt == nullptr) return false;
  const int watch = findField(*alt->record, u.key);
  if (watch < 0) return false;
  // Each such object counts its own hits: nested ones keep the count of the one around them.
  const std::uint32_t around = std::exchange(state.watch_hits, 0);
  decodeObject(*alt->record, alt->emplace(out), object, state, {}, watch);
  if (state.watch_hits != 1) JsonStream::giveUp();
  state.watch_hits = around;
  return true;
}

template <class V>
bool decodeUnion(const TypeDesc& type, void* out, const V& value, DecodeState& state, const Where& where,
                 std::string_view source) {
  const UnionDesc& u = *type.alts;
  const JKind kind = value.kind();
  if (kind == JKind::Object) {
    if constexpr (std::is_same_v<V, StreamValue>) {
      if (u.mode == UnionMode::ByKey && decodeKeyedFirst(u, out, value, state)) return true;
    }
    if (const UnionAlt* alt = chooseAlt(u, value)) {
      decodeObject(*alt->record, alt->emplace(out), value, state, {});
      return true;
    }
    // A kind this version does not list: kept as it came, never a mismatch.
    static_cast<UnknownMember*>(u.alts[0].emplace(out))->JSON = objectText(value, source);
    return true;
  }
  if (kind == JKind::String && !state.isMarker(value)) {
    if (const UnionAlt* alt = altOfKind(u, AltKind::Text)) {
      assignText(*static_cast<std::string*>(alt->emplace(out)), value.string());
      return true;
    }
  } else if (kind == JKind::Array) {
    if (const UnionAlt* alt = altOfKind(u, AltKind::List))
      return decodeValue(*alt->list, alt->emplace(out), value, state, where);
  }
  state.mismatch(type, value, where);
  return false;
}

template <class V>
bool decodeList(const TypeDesc& type, void* out, const V& value, DecodeState& state, const Where& where) {
  const TypeDesc& item = *type.inner;
  type.truncate(out, 0);
  // A list without storage takes a kept one: its items are reset, so they are
  // filled as new ones would be, and those left over are dropped.
  if (type.take_kept != nullptr && type.capacity(out) == 0) type.take_kept(out);
  const std::size_t hint = value.sizeHint();
  state.charge(hint * type.item_size);
  type.reserve(out, hint);
  // Storage is counted as it grows, before the item that grows it is filled.
  std::size_t counted = std::max(hint, type.capacity(out));
  std::size_t filled = 0;
  forEachItem(value, [&](const V& it) {
    if (filled == counted) {
      const std::size_t more = std::max<std::size_t>(counted, 4);
      state.charge(more * type.item_size);
      counted += more;
    }
    void* slot = type.slot(out, filled++);
    if (item.kind == MemberKind::Record && it.kind() == JKind::Object) {
      decodeObject(*item.record, slot, it, state, {});
      return;
    }
    decodeValue(item, slot, it, state, where);
  });
  type.truncate(out, filled);
  return true;
}

// One member: the kinds most members hold inline, the rest (and every mismatch)
// by decodeValue.
template <class V>
[[gnu::always_inline]] inline void decodeField(const FieldDesc& field, void* member, const V& value, DecodeState& state,
                                               std::string_view record) {
  const JKind kind = value.kind();
  if (field.kind == MemberKind::Int64) {
    if (kind == JKind::Int64) {
      *static_cast<std::int64_t*>(member) = value.template number<std::int64_t>();
      return;
    }
  } else if (field.kind == MemberKind::String) {
    if (kind == JKind::String && !state.numbers_marked) {
      assignText(*static_cast<std::string*>(member), value.string());
      return;
    }
  } else if (field.kind == MemberKind::Shared && field.type->record != nullptr && kind == JKind::Object) {
    const TypeDesc& type = *field.type;
    state.charge(type.held_size);
    void* made = type.emplace(member);
    decodeObject(*type.record, made, value, state, {}, -1, nullptr, type.touched(member));
    return;
  }
  decodeValue(*field.type, member, value, state, Where{record, field.name});
}

// Where the raw fields' values were, in a parsed document.
struct RawSeen {
  int field = -1;
  std::ptrdiff_t member = -1;
  JsonValue value;
};

}  // namespace

template <class V>
bool decodeValue(const TypeDesc& type, void* out, const V& value, DecodeState& state, const Where& where) {
  const JKind kind = value.kind();
  if (kind == JKind::Null) {
    if (type.kind == MemberKind::Optional || type.kind == MemberKind::Shared || type.kind == MemberKind::Vector)
      type.reset(out);
    return true;
  }
  switch (type.kind) {
    case MemberKind::Bool:
      if (kind == JKind::True || kind == JKind::False) {
        *static_cast<bool*>(out) = kind == JKind::True;
        return true;
      }
      break;
    case MemberKind::Int64:
      if (kind == JKind::Int64) {
        *static_cast<std::int64_t*>(out) = value.template number<std::int64_t>();
        return true;
      }
      if (kind == JKind::Uint64) {
        const auto v = value.template number<std::uint64_t>();
        if (std::in_range<std::int64_t>(v)) {
          *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(v);
          return true;
        }
      }
      break;
    case MemberKind::Double:
      if (kind == JKind::Double) {
        *static_cast<double*>(out) = value.template number<double>();
        return true;
      }
      if (kind == JKind::Int64) {
        *static_cast<double*>(out) = static_cast<double>(value.template number<std::int64_t>());
        return true;
      }
      if (kind == JKind::Uint64) {
        *static_cast<double*>(out) = static_cast<double>(value.template number<std::uint64_t>());
        return true;
      }
      break;
    case MemberKind::String:
      if (kind == JKind::String && !state.isMarker(value)) {
        assignText(*static_cast<std::string*>(out), value.string());
        return true;
      }
      break;
    case MemberKind::ChatRef:
      if (kind == JKind::Int64) {
        *static_cast<ChatRef*>(out) = value.template number<std::int64_t>();
        return true;
      }
      if (kind == JKind::String && !state.isMarker(value)) {
        *static_cast<ChatRef*>(out) = std::string(value.string());
        return true;
      }
      break;
    case MemberKind::Optional: {
      void* inner = type.emplace(out);
      if (decodeValue(*type.inner, inner, value, state, where)) return true;
      type.reset(out);
      return false;
    }
    case MemberKind::Shared:
      state.charge(type.held_size);
      if (type.record != nullptr) {
        if (kind == JKind::Object) {
          void* made = type.emplace(out);
          decodeObject(*type.record, made, value, state, {}, -1, nullptr, type.touched(out));
          return true;
        }
        break;
      } else {
        void* inner = type.emplace(out);
        if (decodeValue(*type.inner, inner, value, state, where)) return true;
        type.reset(out);
        return false;
      }
    case MemberKind::Vector:
      if (kind == JKind::Array) return decodeList(type, out, value, state, where);
      break;
    case MemberKind::Record:
      if (kind == JKind::Object) {
        type.reset(out);
        decodeObject(*type.record, out, value, state, {});
        return true;
      }
      break;
    case MemberKind::Union:
      return decodeUnion(type, out, value, state, where, {});
    case MemberKind::Batch:
      decodeBatch(out, value, state);
      return true;
    case MemberKind::Codec:
      return true;  // content the library only writes: a text read back leaves it as it was
  }
  state.mismatch(type, value, where);
  return false;
}

template <class V>
void decodeObject(const RecordDesc& desc, void* out, const V& object, DecodeState& state, std::string_view source,
                  int watch, bool* watched, TouchedFields* touched) {
  constexpr bool kParsed = std::is_same_v<V, JsonValue>;
  // Raw fields keep the bytes of their values, which only a parsed document holds.
  if constexpr (!kParsed) {
    if (desc.has_raw) JsonStream::giveUp();
  }
  [[maybe_unused]] std::array<RawSeen, kParsed ? kMostRawFields : 0> raw{};
  [[maybe_unused]] int raw_count = 0;
  char* const base = static_cast<char*>(out);
  const FieldDesc* const fields = desc.fields;
  const std::size_t count = desc.count;
  std::ptrdiff_t member = 0;
  bool unknown = false;
  // Objects of one kind tend to list their keys in one of a few orders, so the
  // two fields that last followed the previous match are tried first, the more
  // recent one first. A hit is an exact match, which the full lookup would also
  // return first.
  std::uint8_t* const successor = desc.successor();
  std::size_t previous = count;  // before the first member
  const auto listedAs = [&](std::size_t guess, std::string_view key) __attribute__((always_inline)) {
    return guess < count && fields[guess].key.size() == key.size() &&
           sameBytes(fields[guess].key.data(), key.data(), key.size());
  };
  forEachMember(
      object, [&](std::string_view key, const V& value) __attribute__((always_inline)) {
        int f = -1;
        std::uint8_t* const hint = successor + 2 * previous;
        const std::size_t guess = std::size_t{hint[0]} - 1;  // wraps past count when none
        if (listedAs(guess, key)) {
          f = static_cast<int>(guess);
        } else if (const std::size_t other = std::size_t{hint[1]} - 1; listedAs(other, key)) {
          f = static_cast<int>(other);
          std::swap(hint[0], hint[1]);
        } else {
          f = findField(desc, key);
          if (f >= 0) {
            hint[1] = hint[0];
            hint[0] = static_cast<std::uint8_t>(f + 1);
          }
        }
        if (f == watch && f >= 0) {
          ++state.watch_hits;
          if (watched != nullptr) *watched = value.kind() == JKind::Int64;
        }
        if (f < 0) {
          unknown = true;
          ++member;
          return;
        }
        const auto index = static_cast<std::size_t>(f);
        previous = index;
        if (touched != nullptr) touched->mark(index);
        const FieldDesc& field = fields[index];
        if constexpr (kParsed) {
          if (field.raw) {
            int slot = 0;
            while (slot < raw_count && raw[slot].field != f) ++slot;
            if (slot == raw_count) ++raw_count;
            raw[slot] = RawSeen{f, member, value};
            ++member;
            return;
          }
        }
        decodeField(field, base + field.offset, value, state, desc.name);
        ++member;
      });
  if constexpr (kParsed) {
    if (!state.skip_raw) {
      for (int i = 0; i < raw_count; ++i) {
        auto& text = *reinterpret_cast<std::string*>(base + fields[raw[i].field].offset);
        if (source.empty()) {
          text = raw[i].value.minified();
        } else {
          text = memberValueText(source, static_cast<std::size_t>(raw[i].member), raw[i].member == member - 1);
        }
      }
    }
  }
  if (unknown && desc.keep_unknown >= 0) {
    *reinterpret_cast<std::string*>(base + desc.keep_unknown) = objectText(object, source);
  }
}

template <class V>
void decodeTop(const TypeDesc& type, void* out, const V& value, DecodeState& state, std::string_view source) {
  if (type.kind == MemberKind::Record && value.kind() == JKind::Object) {
    decodeObject(*type.record, out, value, state, source);
    return;
  }
  if (type.kind == MemberKind::Union) {
    if (value.kind() != JKind::Null) decodeUnion(type, out, value, state, Where{}, source);
    return;
  }
  decodeValue(type, out, value, state, Where{});
}

template void decodeObject<JsonValue>(const RecordDesc&, void*, const JsonValue&, DecodeState&, std::string_view, int,
                                      bool*, TouchedFields*);
template void decodeObject<StreamValue>(const RecordDesc&, void*, const StreamValue&, DecodeState&, std::string_view,
                                        int, bool*, TouchedFields*);
template bool decodeValue<JsonValue>(const TypeDesc&, void*, const JsonValue&, DecodeState&, const Where&);
template bool decodeValue<StreamValue>(const TypeDesc&, void*, const StreamValue&, DecodeState&, const Where&);
template void decodeTop<JsonValue>(const TypeDesc&, void*, const JsonValue&, DecodeState&, std::string_view);
template void decodeTop<StreamValue>(const TypeDesc&, void*, const StreamValue&, DecodeState&, std::string_view);

Error decodeParsedTyped(std::string_view json, const TypeDesc& type, void* out) {
  type.reset(out);
  ParsedJson parsed;
  if (Error err = parseJson(json, parsed)) return err;
  DecodeState state = DecodeState::forText(json.size());
  state.numbers_marked = parsed.numbers_marked;
  decodeTop(type, out, parsed.root, state, json);
  return state.first;
}

Error decodeWalkedTyped(std::string_view json, const TypeDesc& type, void* out) {
  type.reset(out);
  JsonStream stream;
  const StreamValue root = stream.root(json, false);
  DecodeState state = DecodeState::forText(json.size());
  decodeTop(type, out, root, state, {});
  stream.end(root);
  return state.first;
}

Error decodeTyped(std::string_view json, const TypeDesc& type, void* out) {
  return walkOrParse([&] { return decodeWalkedTyped(json, type, out); },
                     [&] { return decodeParsedTyped(json, type, out); }, [&] { type.reset(out); });
}

}  // namespace larkwire::detail
