// The one loop that resets every record by its descriptor, keeping what storage reuse allows.
#include "record_reuse.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "record_desc.hpp"

namespace larkwire::detail {
namespace {

// A default text other than the empty one, rare among records: out of line.
[[gnu::noinline]] void assignBlank(std::string& text, const std::string& blank) noexcept {
  try {
    text = blank;
  } catch (const std::bad_alloc&) {  // a default text that does not fit the kept storage
    std::string().swap(text);
  }
}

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
      if (type.keep_list != nullptr) type.keep_list(member);
      break;
    case MemberKind::Optional:
      if (!type.has(member)) return;
      if (type.inner->kind == MemberKind::Vector && type.inner->keep_list != nullptr) {
        type.inner->keep_list(const_cast<void*>(type.get(member)));
      } else if (type.inner->kind == MemberKind::String) {
        KeptTexts::give(*static_cast<std::string*>(const_cast<void*>(type.get(member))));
      }
      break;
    case MemberKind::Record:
      resetRecord(*type.record, member);
      return;
    case MemberKind::Union:
      giveUnionTexts(*type.alts, member);
      break;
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

void resetRecord(const RecordDesc& desc, void* record) noexcept {
  char* const base = static_cast<char*>(record);
  const char* const blank = static_cast<const char*>(desc.blank());
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    if (field.alias) continue;
    resetField(field, base, blank);
  }
  if (desc.keep_unknown >= 0) {
    resetText(*reinterpret_cast<std::string*>(base + desc.keep_unknown),
              *reinterpret_cast<const std::string*>(blank + desc.keep_unknown));
  }
}

void giveTexts(const RecordDesc& desc, void* record) noexcept {
  char* const base = static_cast<char*>(record);
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const FieldDesc& field = desc.fields[i];
    if (field.alias) continue;
    std::string* text = nullptr;
    if (field.kind == MemberKind::String) {
      text = reinterpret_cast<std::string*>(base + field.offset);
    } else if (field.kind == MemberKind::Optional && field.type->inner->kind == MemberKind::String &&
               field.type->has(base + field.offset)) {
      text = static_cast<std::string*>(const_cast<void*>(field.type->get(base + field.offset)));
    }
    if (text != nullptr && text->capacity() >= KeptTexts::kKeptTextLeast) KeptTexts::give(*text);
  }
  if (desc.keep_unknown >= 0) {
    auto& text = *reinterpret_cast<std::string*>(base + desc.keep_unknown);
    if (text.capacity() >= KeptTexts::kKeptTextLeast) KeptTexts::give(text);
  }
}

void giveUnionTexts(const UnionDesc& desc, void* value) noexcept {
  const UnionAlt* held = heldAlt(desc, value);
  if (held != nullptr && held->record != nullptr) {
    giveTexts(*held->record, const_cast<void*>(held->get(value)));
  }
}

void resetTouched(const RecordDesc& desc, void* record, const TouchedFields& touched) noexcept {
  char* const base = static_cast<char*>(record);
  const char* const blank = static_cast<const char*>(desc.blank());
  for (std::size_t word = 0; word < touched.bits.size(); ++word) {
    for (std::uint64_t bits = touched.bits[word]; bits != 0; bits &= bits - 1) {
      resetField(desc.fields[word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))], base, blank);
    }
  }
  if (desc.keep_unknown >= 0) {
    resetText(*reinterpret_cast<std::string*>(base + desc.keep_unknown),
              *reinterpret_cast<const std::string*>(blank + desc.keep_unknown));
  }
}

}  // namespace larkwire::detail
