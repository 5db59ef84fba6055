// Every method of the schema (the one api/schema.cmake names, read here on its own) has a config whose
// parameters and result are of the kinds the schema gives, as the library's tables describe them.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "larkwire/bot.hpp"
#include "method_desc.hpp"

namespace larkwire {
namespace {

using detail::MemberKind;
using detail::TypeDesc;

struct ParamRow {
  std::string_view key;
  std::string_view member;
  std::size_t offset;
};

struct MethodRow {
  std::string_view name;
  const detail::MethodInfo* info;
  bool today;
  std::vector<ParamRow> params;                 // a generated config's, or a today's config's Options base's
  const detail::RecordDesc* options = nullptr;  // that Options base's table
  std::vector<std::string_view> own;            // the keys a today's config's own fields send
};

std::map<std::string_view, MethodRow> configs() {
  std::map<std::string_view, MethodRow> rows;
  MethodRow* last = nullptr;
  using namespace std::string_view_literals;
#define LARKWIRE_SCHEMA_TODAY(name, C, returns) last = &(rows[name] = {name, &detail::methodOf<C>(), true, {}});
#define LARKWIRE_SCHEMA_NAMED(C, Name) static_assert(std::is_same_v<C, Name>);
#define LARKWIRE_SCHEMA_OWN(C, key) last->own.push_back(key);
#define LARKWIRE_SCHEMA_OPTION(Options, M, key, types)  \
  last->options = &detail::RecordDescOf<Options>::desc; \
  last->params.push_back({key, #M, offsetof(Options, M)});
#define LARKWIRE_SCHEMA_METHOD(name, C, returns) \
  static_assert(C::kMethod == name##sv);         \
  last = &(rows[name] = {name, &detail::methodOf<C>(), false, {}});
#define LARKWIRE_SCHEMA_PARAM(C, M, key, types, need) last->params.push_back({key, #M, offsetof(C, M)});
#define LARKWIRE_SCHEMA_END_METHOD(C)
#include "generated/methods_expect.inc"
#undef LARKWIRE_SCHEMA_TODAY
#undef LARKWIRE_SCHEMA_NAMED
#undef LARKWIRE_SCHEMA_OWN
#undef LARKWIRE_SCHEMA_OPTION
#undef LARKWIRE_SCHEMA_METHOD
#undef LARKWIRE_SCHEMA_PARAM
#undef LARKWIRE_SCHEMA_END_METHOD
  return rows;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Why `type` is not the kind of schema type `ty` (one type, "Array of " as often as it nests), or "".
std::string kindFault(const TypeDesc* type, std::string_view ty) {
  constexpr std::string_view kArray = "Array of ";
  while (ty.starts_with(kArray)) {
    if (type->kind != MemberKind::Vector) return "not a list";
    type = type->inner;
    ty.remove_prefix(kArray.size());
  }
  const std::map<std::string_view, MemberKind> scalars = {{"Integer", MemberKind::Int64},
                                                          {"Float", MemberKind::Double},
                                                          {"Boolean", MemberKind::Bool},
                                                          {"True", MemberKind::Bool},
                                                          {"String", MemberKind::String}};
  if (auto it = scalars.find(ty); it != scalars.end()) {
    return type->kind == it->second ? "" : "not a " + std::string(ty);
  }
  // A record or a union of the same name (the records spell a few initialisms in capitals).
  if (type->kind == MemberKind::Record) return sameName(type->record->name, ty) ? "" : "another record";
  if (type->kind == MemberKind::Union) return sameName(type->alts->name, ty) ? "" : "another union";
  return "not the record " + std::string(ty);
}

std::vector<std::string> types(simdjson::dom::array list) {
  std::vector<std::string> out;
  for (auto t : list) out.emplace_back(std::string_view(t.get_string().value()));
  return out;
}

// Why a parameter's member is not of the kind its schema types and need say, or "".
std::string paramFault(const detail::FieldDesc& field, const std::vector<std::string>& tys, bool required) {
  const std::vector<std::string> markups = {"InlineKeyboardMarkup", "ReplyKeyboardMarkup", "ReplyKeyboardRemove",
                                            "ForceReply"};
  const TypeDesc* type = field.type;
  // A file and a markup have an absent value of their own; every other optional one is a std::optional.
  const bool file =
      tys == std::vector<std::string>{"InputFile", "String"} || tys == std::vector<std::string>{"InputFile"};
  if (required != (field.omit == detail::Omit::Never)) return "sent while absent, or left out while required";
  if (file) return type == &detail::kTypeOf<FileValue> ? "" : "not a FileValue";
  if (tys == markups) return type == &detail::kTypeOf<Markup> ? "" : "not a Markup";
  if (!required) {
    if (type->kind != MemberKind::Optional) return "optional but not a std::optional";
    type = type->inner;
  }
  if (tys == std::vector<std::string>{"Integer", "String"})
    return type->kind == MemberKind::ChatRef ? "" : "not a ChatRef";
  if (tys.size() == 1) return kindFault(type, tys[0]);
  // An album's media: one list of the InputMedia union in place of a list of each kind.
  const bool album =
      std::all_of(tys.begin(), tys.end(), [](const std::string& t) { return t.starts_with("Array of InputMedia"); });
  if (album) return kindFault(type, "Array of InputMedia");
  return "no kind for these types";
}

// Why a method's result type is not its schema result, or "".
std::string resultFault(const detail::MethodInfo& info, const std::vector<std::string>& returns) {
  if (returns == std::vector<std::string>{"Message", "Boolean"}) {
    return info.result == nullptr ? "" : "not a MessageOrBool";
  }
  if (info.result == nullptr) return "a MessageOrBool";
  if (returns.size() != 1) return "no kind for these types";
  return kindFault(info.result, returns[0]);
}

TEST(MethodsSchema, EveryMethodHasAConfigWithEveryParameterAndItsResult) {
  simdjson::dom::parser parser;
  simdjson::dom::element schema = parser.load(LARKWIRE_SCHEMA_PATH);
  simdjson::dom::object methods = schema["methods"].get_object();
  auto rows = configs();
  std::size_t count = 0, today = 0, params = 0, options = 0;
  for (auto [name, method] : methods) {
    ++count;
    SCOPED_TRACE(std::string(name));
    auto it = rows.find(name);
    ASSERT_NE(it, rows.end()) << "no config";
    const MethodRow& row = it->second;
    const detail::MethodInfo& info = *row.info;
    EXPECT_EQ(info.method, name);
    EXPECT_EQ(resultFault(info, types(method["returns"].get_array())), "");
    std::vector<simdjson::dom::object> fields;
    simdjson::dom::array list;
    if (method["fields"].get(list) == simdjson::SUCCESS) {
      for (auto f : list) fields.push_back(f.get_object());
    }
    if (row.today) {
      // Each parameter is sent by the config's own fields or is a member of its Options base.
      ++today;
      EXPECT_NE(info.post, nullptr);
      std::size_t next = 0;
      for (const auto& f : fields) {
        const std::string_view key = f["name"].get_string();
        SCOPED_TRACE(std::string(key));
        if (std::find(row.own.begin(), row.own.end(), key) != row.own.end()) continue;
        ++options;
        ASSERT_LT(next, row.params.size()) << "neither an own field nor an option";
        ASSERT_NE(row.options, nullptr);
        const detail::FieldDesc& field = row.options->fields[next];
        EXPECT_EQ(field.key, key);
        EXPECT_EQ(field.offset, row.params[next].offset) << row.params[next].member;
        EXPECT_EQ(paramFault(field, types(f["types"].get_array()), false), "");
        ++next;
      }
      EXPECT_EQ(next, row.params.size());
      if (row.options != nullptr) {
        EXPECT_EQ(row.options->count, row.params.size());
      }
      continue;
    }
    ASSERT_NE(info.params, nullptr);
    ASSERT_EQ(info.params->count, fields.size());
    ASSERT_EQ(row.params.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      ++params;
      const std::string_view key = fields[i]["name"].get_string();
      const detail::FieldDesc& field = info.params->fields[i];
      SCOPED_TRACE(std::string(key));
      EXPECT_EQ(field.key, key);
      EXPECT_EQ(row.params[i].key, key);
      EXPECT_EQ(field.offset, row.params[i].offset) << row.params[i].member;
      EXPECT_EQ(paramFault(field, types(fields[i]["types"].get_array()), fields[i]["required"].get_bool()), "");
    }
  }
  EXPECT_EQ(rows.size(), count) << "a config of a method the schema does not have";
  std::cout << "schema check: " << count << " methods (" << today << " by today's configs, " << count - today
            << " generated), " << params << " parameters of generated configs, " << options
            << " further parameters of today's configs\n";
}

}  // namespace
}  // namespace larkwire
