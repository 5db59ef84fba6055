// The one loop that writes every record as JSON by its descriptor.
#include "record_encode.hpp"

#include <cstdint>
#include <new>
#include <string>

#include "json_writer.hpp"
#include "record_desc.hpp"

namespace larkwire::detail {
namespace {

// Works in mutual recursion with encodeValue, which picks the writing by kind and comes back here
// for nested records. Each member is found by adding its table offset to the record's address, so
// record must point at the very type desc describes. An error returns at once with the object
// still open, so the writer's text is then unusable; encodeTyped drops it.
Error encodeObject(JsonWriter& w, const RecordDesc& desc, const void* record) {
  const char* const base = static_cast<const char*>(record);
  w.beginObject();
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    // An alias names a member that an earlier entry already covers, so writing it too would put
    // the same value out under two keys.
    if (field.alias) continue;
    const void* member = base + field.offset;
    // This must come before the key is written, since a key needs a value after it. For an integer
    // holding 0, WhenAbsent gives no key at all, while Never writes the key with 0.
    if (field.omit != Omit::Never && absentOrZero(*field.type, member)) continue;
    w.key(field.key);
    if (field.raw) {
      const auto& text = *static_cast<const std::string*>(member);
      // An empty string is not a JSON value, so null takes its place and the key keeps a value.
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

}  // namespace

// True when a member is absent or holds its zero value: what LARKWIRE_OPTIONAL and LARKWIRE_QUIET leave out.
bool absentOrZero(const TypeDesc& type, const void* p) {
  switch (type.kind) {
    case MemberKind::Bool:
      return !*static_cast<const bool*>(p);
    case MemberKind::Int64:
      return *static_cast<const std::int64_t*>(p) == 0;
    case MemberKind::Double:
      return *static_cast<const double*>(p) == 0;
    case MemberKind::String:
      return static_cast<const std::string*>(p)->empty();
    case MemberKind::Optional:
    case MemberKind::Shared:
      // Only presence counts here: an optional that holds 0 or false is not absent, so it is still
      // written.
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
      // An empty text or list alternative still counts as present; only an unknown member without
      // JSON is absent.
      return alt == nullptr ||
             (alt->kind == AltKind::Unknown && static_cast<const UnknownMember*>(alt->get(p))->JSON.empty());
    }
    case MemberKind::Record:
    case MemberKind::Batch:
      // A record held by value is never left out, even when all its members are zero.
      break;
  }
  return false;
}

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
      if (!type.has(p)) {
        w.null();
        return {};
      }
      return encodeValue(w, *type.inner, type.get(p));
    case MemberKind::Vector: {
      w.beginArray();
      const std::size_t n = type.size(p);
      const char* item = static_cast<const char*>(type.data(p));
      // The item type is known only by its size, so the pointer steps in bytes: item 2 starts at 2
      // * item_size. An empty list never touches the pointer and gives [].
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
    case MemberKind::Batch:
      break;
  }
  // A batch has no written form; null keeps the output well formed after a key or inside a list.
  w.null();
  return {};
}

Result<std::string> encodeTyped(const TypeDesc& type, const void* value) {
  try {
    JsonWriter w;
    // The partly written text is dropped with the writer, so a failed encoding returns an empty
    // string beside its error.
    if (Error err = encodeValue(w, type, value)) return {{}, std::move(err)};
    return {w.take(), {}};
  } catch (const std::bad_alloc&) {
    return {{}, jsonOutOfMemory()};
  }
}

}  // namespace larkwire::detail
