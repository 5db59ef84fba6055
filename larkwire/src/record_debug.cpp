// The one loop that renders every record for the debug log by its descriptor.
#include "record_debug.hpp"

#include <charconv>
#include <cstdint>
#include <new>
#include <string>

#include "record_desc.hpp"
#include "record_encode.hpp"

namespace larkwire::detail {
namespace {

void appendPointer(std::string& out, const void* p) {
  if (p == nullptr) {
    out += "<nil>";
    return;
  }
  char buf[2 + 2 * sizeof(std::uintptr_t)];
  auto res = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(p), 16);
  out += "0x";
  out.append(buf, res.ptr);
}

void debugObject(std::string& out, const RecordDesc& desc, const void* record) {
  const char* const base = static_cast<const char*>(record);
  out += '{';
  bool first = true;
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    if (field.alias) continue;
    if (field.omit == Omit::Quietly && absentOrZero(*field.type, base + field.offset)) continue;
    if (!first) out += ' ';
    first = false;
    out += field.name;
    out += ':';
    debugValue(out, *field.type, base + field.offset);  // a raw field is text, shown as it is
  }
  out += '}';
}

}  // namespace

void debugValue(std::string& out, const TypeDesc& type, const void* p) {
  switch (type.kind) {
    case MemberKind::Bool:
      out += *static_cast<const bool*>(p) ? "true" : "false";
      return;
    case MemberKind::Int64: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, *static_cast<const std::int64_t*>(p));
      out.append(buf, res.ptr);
      return;
    }
    case MemberKind::Double:
      appendShortestReal(out, *static_cast<const double*>(p));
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
      // A shared record that has a text form of its own (User) shows that text.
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

std::string debugTyped(const TypeDesc& type, const void* value) {
  std::string out;
  try {
    debugValue(out, type, value);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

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
