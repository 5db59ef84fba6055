// The one loop each that writes, renders and resets every record by its descriptor.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "json_writer.hpp"
#include "record_debug.hpp"
#include "record_desc.hpp"
#include "record_encode.hpp"

namespace larkwire::detail {
namespace {

// Finds the table entry for the alternative a union holds now. It compares the index stored in
// each entry, not the entry's position, so the table may be in any order and may leave
// alternatives out. Null means the held alternative has no entry, which the callers treat as
// nothing held.
const UnionAlt* heldAlt(const UnionDesc& u, const void* value) noexcept {
  const std::size_t index = u.index(value);
  for (std::uint32_t i = 0; i < u.count; ++i) {
    if (u.alts[i].index == index) return &u.alts[i];
  }
  return nullptr;
}

// Writes one key per entry that is neither an alias nor omitted, in table order. On an error it
// returns with the object still open, so the writer's text is then incomplete and must be dropped,
// as encodeTyped does.
Error encodeObject(JsonWriter& w, const RecordDesc& desc, const void* record) {
  const char* const base = static_cast<const char*>(record);
  w.beginObject();
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    // An alias reads into a member that has its own entry; writing both would put the same value
    // out under two keys.
    if (field.alias) continue;
    const void* member = base + field.offset;
    // This test has to come before the key, because a key once written needs a value after it.
    if (field.omit != Omit::Never && absentOrZero(*field.type, member)) continue;
    w.key(field.key);
    if (field.raw) {
      const auto& text = *static_cast<const std::string*>(member);
      // Raw text is already JSON and goes out unquoted. Empty text would leave the key without a
      // value, so null stands in.
      if (text.empty()) {
        w.null();
      } else {
        w.raw(text);
      }
      continue;
    }
    if (Error err = encodeValue(w, *field.type, member)) return err;
  }
  w.endObject();
  return {};
}

void appendPointer(std::string& out, const void* p) {
  if (p == nullptr) {
    out += "<nil>";
    return;
  }
  // Two hex digits per byte are the most an address needs: 16 for an 8-byte pointer, in a buffer
  // of 18. The conversion therefore cannot run out of room, and its error code is not looked at.
  char buf[2 + 2 * sizeof(std::uintptr_t)];
  auto res = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  out += "0x";
  out.append(buf, res.ptr);
}

// Renders a record in the style of Go's "%+v", as {name:value name:value}, with field.name where
// the JSON has field.key.
void debugObject(std::string& out, const RecordDesc& desc, const void* record) {
  const char* const base = static_cast<const char*>(record);
  out += '{';
  bool first = true;
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    if (field.alias) continue;
    // Only Quietly hides a zero member here. Under any other omit mode it still shows, though
    // encodeObject leaves it out of the JSON.
    if (field.omit == Omit::Quietly && absentOrZero(*field.type, base + field.offset)) continue;
    // The separator depends on what was written, not on i: if entry 0 is skipped, entry 1 must
    // still start without a space.
    if (!first) out += ' ';
    first = false;
    out += field.name;
    out += ':';
    debugValue(out, *field.type, base + field.offset);  // a raw field is text, shown as it is
  }
  out += '}';
}

// A default text other than the empty one, rare among records: out of line.
[[gnu::noinline]] void assignBlank(std::string& text, const std::string& blank) noexcept {
  try {
    text = blank;
  } catch (const std::bad_alloc&) {  // a default text that does not fit the kept storage
    // The reset is noexcept and cannot report the failure, so the text ends up empty instead of
    // holding its default.
    std::string().swap(text);
  }
}

// Empties a text but keeps its storage for the next fill, up to kKeptTextBytes. Larger storage is
// freed, so one huge value does not stay allocated in a record that is reused.
[[gnu::always_inline]] inline void resetText(std::string& text, const std::string& blank) noexcept {
  if (text.capacity() > kKeptTextBytes) {
    std::string().swap(text);  // (assigning an empty string would keep the storage)
  } else {
    text.clear();
  }
  if (!blank.empty()) assignBlank(text, blank);
}

// Gives a member its default value, keeping what storage reuse allows.
void resetMember(const TypeDesc& type, void* member, const void* blank) noexcept {
  switch (type.kind) {
    case MemberKind::Bool:
      *static_cast<bool*>(member) = *static_cast<const bool*>(blank);
      return;
    case MemberKind::Int64:
      *static_cast<std::int64_t*>(member) = *static_cast<const std::int64_t*>(blank);
      return;
    case MemberKind::Double:
      *static_cast<double*>(member) = *static_cast<const double*>(blank);
      return;
    case MemberKind::String:
      resetText(*static_cast<std::string*>(member), *static_cast<const std::string*>(blank));
      return;
    case MemberKind::Shared:
      type.reset(member);  // the part is kept in turn, when its last holder lets go
      return;
    case MemberKind::Vector:
      // This must run before type.reset below, while the member still holds its list; the reset
      // follows in either case.
      if (type.keep_list != nullptr) type.keep_list(member);
      break;
    case MemberKind::Optional:
      // The presence test comes first, since get is meant for a held value. The const_cast is
      // allowed because member itself was passed in as writable.
      if (type.has(member) && type.inner->kind == MemberKind::Vector && type.inner->keep_list != nullptr) {
        type.inner->keep_list(const_cast<void*>(type.get(member)));
      }
      break;
    case MemberKind::Record:
      // A nested record takes its defaults from its own descriptor's blank, not from the blank
      // passed to this function.
      resetRecord(*type.record, member);
      return;
    default:
      break;
  }
  // The other kinds' default values (empty lists and optionals, an empty union)
  // are their types' own, which take no storage.
  type.reset(member);
}

// Resets one entry's member (an alias resets the member it reads into); the
// plain kinds without reaching their type.
[[gnu::always_inline]] inline void resetField(const FieldDesc& field, char* base, const char* blank) noexcept {
  char* const member = base + field.offset;
  const char* const from = blank + field.offset;
  switch (field.kind) {
    case MemberKind::Bool:
      *reinterpret_cast<bool*>(member) = *reinterpret_cast<const bool*>(from);
      return;
    case MemberKind::Int64:
    case MemberKind::Double:
      // Both kinds are eight bytes wide, so one copy serves them; memcpy avoids reading a double
      // through an integer type.
      std::memcpy(member, from, sizeof(std::int64_t));
      return;
    case MemberKind::String:
      resetText(*reinterpret_cast<std::string*>(member), *reinterpret_cast<const std::string*>(from));
      return;
    default:
      resetMember(*field.type, member, from);
  }
}

}  // namespace

// True when a member is absent or holds its zero value: what LARKWIRE_OPTIONAL and LARKWIRE_QUIET leave out.
bool absentOrZero(const TypeDesc& type, const void* p) {
  switch (type.kind) {
    case MemberKind::Bool:
      return !*static_cast<const bool*>(p);
    case MemberKind::Int64:
      return *static_cast<const std::int64_t*>(p) == 0;
    case MemberKind::Double:
      // Negative zero compares equal to 0 and counts as zero too; NaN does not.
      return *static_cast<const double*>(p) == 0;
    case MemberKind::String:
      return static_cast<const std::string*>(p)->empty();
    case MemberKind::Optional:
    case MemberKind::Shared:
      // Only presence counts: an optional that holds 0 is not absent and is written as 0.
      return !type.has(p);
    case MemberKind::Vector:
      return type.size(p) == 0;
    case MemberKind::Codec:
      return type.absent != nullptr && type.absent(p);
    case MemberKind::ChatRef: {
      const auto& ref = *static_cast<const ChatRef*>(p);
      return ref.index() == 0 ? std::get<0>(ref) == 0 : std::get<1>(ref).empty();
    }
    case MemberKind::Union: {
      const UnionAlt* alt = heldAlt(*type.alts, p);
      // A known alternative counts as present even when its text or list is empty.
      return alt == nullptr ||
             (alt->kind == AltKind::Unknown && static_cast<const UnknownMember*>(alt->get(p))->JSON.empty());
    }
    case MemberKind::Record:
    // These kinds have no zero test, so a nested record is written even if all its members are
    // omitted, as {}.
    case MemberKind::Batch:
      break;
  }
  return false;
}

// Writes one value of any kind, calling itself for optionals, lists and unions. Errors start only
// in the double and codec cases; the other cases just pass them up.
Error encodeValue(JsonWriter& w, const TypeDesc& type, const void* p) {
  switch (type.kind) {
    case MemberKind::Bool:
      w.value(*static_cast<const bool*>(p));
      return {};
    case MemberKind::Int64:
      w.value(*static_cast<const std::int64_t*>(p));
      return {};
    case MemberKind::Double:
      return w.value(*static_cast<const double*>(p));
    case MemberKind::String:
      w.value(std::string_view(*static_cast<const std::string*>(p)));
      return {};
    case MemberKind::ChatRef: {
      const auto& ref = *static_cast<const ChatRef*>(p);
      if (ref.index() == 0) {
        w.value(std::get<0>(ref));
      } else {
        w.value(std::string_view(std::get<1>(ref)));
      }
      return {};
    }
    case MemberKind::Optional:
    case MemberKind::Shared:
      // Omission is decided per field in encodeObject. An absent value that gets this far, such as
      // a list item, still needs a place, so it becomes null.
      if (!type.has(p)) {
        w.null();
        return {};
      }
      return encodeValue(w, *type.inner, type.get(p));
    case MemberKind::Vector: {
      w.beginArray();
      const std::size_t n = type.size(p);
      const char* item = static_cast<const char*>(type.data(p));
      // The items are untyped here, so the pointer advances by item_size bytes: item 3 lies at
      // data + 3 * item_size. With n of 0 the pointer is never read and the result is [].
      for (std::size_t i = 0; i < n; ++i, item += type.item_size) {
        if (Error err = encodeValue(w, *type.inner, item)) return err;
      }
      w.endArray();
      return {};
    }
    case MemberKind::Record:
      return encodeObject(w, *type.record, p);
    case MemberKind::Union: {
      const UnionAlt* alt = heldAlt(*type.alts, p);
      const void* held = alt != nullptr ? alt->get(p) : nullptr;
      // Covers both a held alternative without an entry and a get that returns null.
      if (held == nullptr) {
        w.null();
        return {};
      }
      switch (alt->kind) {
        case AltKind::Unknown: {
          const std::string& json = static_cast<const UnknownMember*>(held)->JSON;
          if (json.empty()) {
            w.null();
          } else {
            w.raw(json);
          }
          return {};
        }
        case AltKind::Text:
          w.value(std::string_view(*static_cast<const std::string*>(held)));
          return {};
        case AltKind::List:
          return encodeValue(w, *alt->list, held);
        case AltKind::Record:
          return encodeObject(w, *alt->record, held);
      }
      return {};
    }
    case MemberKind::Codec:
      return type.encode(w, p);
    // Has no JSON form here; the null below keeps a key that was already written valid.
    case MemberKind::Batch:
      break;
  }
  w.null();
  return {};
}

// Follows the same walk as encodeValue but has no way to fail. Texts are added without quotes or
// escapes, so the result is for reading, not for parsing.
void debugValue(std::string& out, const TypeDesc& type, const void* p) {
  switch (type.kind) {
    case MemberKind::Bool:
      out += *static_cast<const bool*>(p) ? "true" : "false";
      return;
    case MemberKind::Int64: {
      // The longest int64 takes 20 characters, a minus sign and 19 digits, so the conversion
      // always fits.
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, *static_cast<const std::int64_t*>(p));
      out.append(buf, res.ptr);
      return;
    }
    case MemberKind::Double:
      appendGoFloat(out, *static_cast<const double*>(p));
      return;
    case MemberKind::String:
      out += *static_cast<const std::string*>(p);
      return;
    case MemberKind::ChatRef: {
      const auto& ref = *static_cast<const ChatRef*>(p);
      if (ref.index() == 0) {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, std::get<0>(ref));
        out.append(buf, res.ptr);
      } else {
        out += std::get<1>(ref);
      }
      return;
    }
    case MemberKind::Optional:
      // An optional list stands for a Go slice and shows its items. Any other optional stands for
      // a Go pointer and shows an address, which can differ from run to run.
      if (type.inner->kind == MemberKind::Vector) {
        if (type.has(p)) {
          debugValue(out, *type.inner, type.get(p));
        } else {
          out += "[]";  // Go shows a nil slice as an empty one
        }
      } else {
        appendPointer(out, type.has(p) ? type.get(p) : nullptr);
      }
      return;
    case MemberKind::Shared:
      // A shared record with a String() method shows that text, as Go's "%+v" does for a Stringer.
      if (type.record != nullptr && type.record->stringer != nullptr) {
        if (type.has(p)) {
          out += type.record->stringer(type.get(p));
        } else {
          out += "<nil>";
        }
      } else {
        appendPointer(out, type.get(p));
      }
      return;
    case MemberKind::Vector: {
      out += '[';
      const std::size_t n = type.size(p);
      const char* item = static_cast<const char*>(type.data(p));
      for (std::size_t i = 0; i < n; ++i, item += type.item_size) {
        if (i > 0) out += ' ';
        debugValue(out, *type.inner, item);
      }
      out += ']';
      return;
    }
    case MemberKind::Record:
      debugObject(out, *type.record, p);
      return;
    case MemberKind::Union: {
      const UnionAlt* alt = heldAlt(*type.alts, p);
      const void* held = alt != nullptr ? alt->get(p) : nullptr;
      if (held == nullptr) {
        out += "<nil>";
        return;
      }
      switch (alt->kind) {
        case AltKind::Unknown:
          out += "{JSON:";
          out += static_cast<const UnknownMember*>(held)->JSON;
          out += '}';
          return;
        case AltKind::Text:
          out += *static_cast<const std::string*>(held);
          return;
        case AltKind::List:
          debugValue(out, *alt->list, held);
          return;
        case AltKind::Record:
          debugObject(out, *alt->record, held);
          return;
      }
      return;
    }
    case MemberKind::Codec:
      if (type.debug != nullptr) type.debug(out, p);
      return;
    case MemberKind::Batch:
      return;
  }
}

// Puts every member back to the value it has in the descriptor's blank record. The same offsets
// are applied to both, so blank must be a record of the same type.
void resetRecord(const RecordDesc& desc, void* record) noexcept {
  char* const base = static_cast<char*>(record);
  const char* const blank = static_cast<const char*>(desc.blank());
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    if (field.alias) continue;
    resetField(field, base, blank);
  }
  // A negative offset means the record has no such text; 0 is a valid offset.
  if (desc.keep_unknown >= 0) {
    resetText(*reinterpret_cast<std::string*>(base + desc.keep_unknown),
              *reinterpret_cast<const std::string*>(blank + desc.keep_unknown));
  }
}

// Resets only the entries whose bit is set. Members without a set bit must already hold their
// defaults, or old values stay in the record. Set bits must lie below desc.count, as nothing here
// checks them.
void resetTouched(const RecordDesc& desc, void* record, const TouchedFields& touched) noexcept {
  char* const base = static_cast<char*>(record);
  const char* const blank = static_cast<const char*>(desc.blank());
  for (std::size_t word = 0; word < touched.bits.size(); ++word) {
    // Each round handles the lowest set bit, then clears it. With word 1 and bits 0b1010, the
    // entries are 64 + 1 = 65 and 64 + 3 = 67. The loop ends at zero, for which __builtin_ctzll is
    // undefined.
    for (std::uint64_t bits = touched.bits[word]; bits != 0; bits &= bits - 1) {
      resetField(desc.fields[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))], base, blank);
    }
  }
  // This text has no bit of its own, so it is reset on each call.
  if (desc.keep_unknown >= 0) {
    resetText(*reinterpret_cast<std::string*>(base + desc.keep_unknown),
              *reinterpret_cast<const std::string*>(blank + desc.keep_unknown));
  }
}

// Turns a failed allocation into an Error. Text written before either kind of failure is discarded
// with the writer.
Result<std::string> encodeTyped(const TypeDesc& type, const void* value) {
  try {
    JsonWriter w;
    if (Error err = encodeValue(w, type, value)) return {{}, std::move(err)};
    return {w.take(), {}};
  } catch (const std::bad_alloc&) {
    return {{}, jsonOutOfMemory()};
  }
}

// When memory runs out the result is empty, not a text cut off midway.
std::string debugTyped(const TypeDesc& type, const void* value) {
  std::string out;
  try {
    debugValue(out, type, value);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

// Encodes the content and shows its JSON. There is no error to return, so a failure appears in the
// text, in angle brackets.
void JsonCodec<Encodable>::debug(std::string& out, const Encodable& content) {
  if (!content) {
    out += "<nil>";
    return;
  }
  auto [json, err] = content.ToJSON();
  if (err) {
    out += "<";
    out += err.message();
    out += ">";
  } else {
    out += json;
  }
}

}  // namespace larkwire::detail
