// The records against the schema they are generated from (the one api/schema.cmake
// names, read here on its own): every type has its record or union, every field a
// member of a matching kind, and a record a program writes leaves out what it did
// not set. Then, from fixtures, every member of every union and an unknown one of
// each, and every kind of update, known and unknown.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "larkwire/types.hpp"
#include "record_desc.hpp"

namespace larkwire::test {
namespace {

using detail::MemberKind;
using detail::TypeDesc;

constexpr std::string_view kSource = LARKWIRE_SOURCE_DIR;

// What decoding one JSON text into a union gives.
struct UnionProbe {
  Error err;
  const detail::UnionAlt* held = nullptr;
  std::string unknown;  // the kept text of an unknown member
  std::string encoded;  // the union written again
};

template <class U>
UnionProbe probeUnion(std::string_view json) {
  U value;
  UnionProbe out;
  out.err = detail::decodeTyped(json, detail::kTypeOf<U>, &value);
  const detail::UnionDesc& desc = detail::UnionDescOf<U>::desc;
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    if (desc.alts[i].index == value.index()) out.held = &desc.alts[i];
  }
  if (const auto* unknown = std::get_if<UnknownMember>(&value)) out.unknown = unknown->JSON;
  out.encoded = detail::encodeTyped(detail::kTypeOf<U>, &value).value;
  return out;
}

// A schema type as the library holds it.
struct Held {
  std::string_view use;
  const detail::RecordDesc* record = nullptr;
  const detail::UnionDesc* alts = nullptr;
  UnionProbe (*probe)(std::string_view) = nullptr;
};

// Every schema type by its name; only the names come from the generated list.
const std::map<std::string_view, Held>& bySchemaName() {
  static const std::map<std::string_view, Held> held = {
#define LARKWIRE_SCHEMA_RECORD(name, S, use) {name, Held{use, &detail::RecordDescOf<S>::desc}},
#define LARKWIRE_SCHEMA_UNION(name, U, use, how) \
  {name, Held{use, nullptr, &detail::UnionDescOf<U>::desc, &probeUnion<U>}},
#define LARKWIRE_SCHEMA_FIELD(...)
#define LARKWIRE_SCHEMA_ALIAS(...)
#define LARKWIRE_SCHEMA_MEMBER(...)
#define LARKWIRE_SCHEMA_MEMBER_TEXT(...)
#define LARKWIRE_SCHEMA_MEMBER_LIST(...)
#define LARKWIRE_SCHEMA_SHARED(...)
#define LARKWIRE_SCHEMA_END(...)
#include "generated/schema_expect.inc"
#undef LARKWIRE_SCHEMA_RECORD
#undef LARKWIRE_SCHEMA_UNION
#undef LARKWIRE_SCHEMA_FIELD
#undef LARKWIRE_SCHEMA_ALIAS
#undef LARKWIRE_SCHEMA_MEMBER
#undef LARKWIRE_SCHEMA_MEMBER_TEXT
#undef LARKWIRE_SCHEMA_MEMBER_LIST
#undef LARKWIRE_SCHEMA_SHARED
#undef LARKWIRE_SCHEMA_END
  };
  return held;
}

// Members that hold another kind than the schema's, as today's records do: (type, key) -> what they hold.
const std::map<std::pair<std::string_view, std::string_view>, std::string_view>& heldOtherwise() {
  static const std::map<std::pair<std::string_view, std::string_view>, std::string_view> held = {
      {{"Message", "pinned_message"}, "Message"},  // MaybeInaccessibleMessage in the schema
      {{"CallbackQuery", "message"}, "Message"},   // likewise
  };
  return held;
}

const TypeDesc& held(const TypeDesc& type) {
  const TypeDesc* t = &type;
  while (t->kind == MemberKind::Optional || t->kind == MemberKind::Shared) t = t->inner;
  return *t;
}

bool holds(std::string_view schema_type, const TypeDesc& member) {
  const TypeDesc& t = held(member);
  constexpr std::string_view kArray = "Array of ";
  if (schema_type.starts_with(kArray)) {
    return t.kind == MemberKind::Vector && holds(schema_type.substr(kArray.size()), *t.inner);
  }
  if (schema_type == "Integer") return t.kind == MemberKind::Int64;
  if (schema_type == "Float") return t.kind == MemberKind::Double;
  if (schema_type == "Boolean" || schema_type == "True") return t.kind == MemberKind::Bool;
  if (schema_type == "String") return t.kind == MemberKind::String;
  const auto it = bySchemaName().find(schema_type);
  if (it == bySchemaName().end()) return false;
  if (it->second.record != nullptr) return t.kind == MemberKind::Record && t.record == it->second.record;
  return t.kind == MemberKind::Union && t.alts == it->second.alts;
}

const detail::FieldDesc* fieldOf(const detail::RecordDesc& record, std::string_view key) {
  for (std::uint32_t i = 0; i < record.count; ++i) {
    if (record.fields[i].key == key) return &record.fields[i];
  }
  return nullptr;
}

// The member a field's key reads into: itself, or the member it is an alias of.
const detail::FieldDesc* memberOf(const detail::RecordDesc& record, const detail::FieldDesc& field) {
  if (!field.alias) return &field;
  for (std::uint32_t i = 0; i < record.count; ++i) {
    if (!record.fields[i].alias && record.fields[i].offset == field.offset) return &record.fields[i];
  }
  return nullptr;
}

std::string_view text(simdjson::simdjson_result<simdjson::dom::element> e) {
  std::string_view out;
  EXPECT_FALSE(e.get(out));
  return out;
}
std::string_view text(simdjson::dom::element e) {
  std::string_view out;
  EXPECT_FALSE(e.get(out));
  return out;
}

// A range-for over a simdjson result's value would outlive the result: these copy it out first.
simdjson::dom::object objectOf(simdjson::simdjson_result<simdjson::dom::element> e) {
  simdjson::dom::object out;
  EXPECT_FALSE(e.get(out));
  return out;
}

simdjson::dom::array arrayOf(simdjson::simdjson_result<simdjson::dom::element> e) {
  simdjson::dom::array out;
  EXPECT_FALSE(e.get(out));
  return out;
}

// A JSON value of a schema type made of its required fields alone (constants as they are,
// strings "x", numbers 1, one element per list; a union as its first record member): what
// the tests use for a kind of update or a union that no fixture shows yet.
std::string sampleJSON(simdjson::dom::object types, std::string_view type, int depth = 0) {
  constexpr std::string_view kArray = "Array of ";
  if (type.starts_with(kArray)) return "[" + sampleJSON(types, type.substr(kArray.size()), depth + 1) + "]";
  if (type == "Integer" || type == "Float") return "1";
  if (type == "Boolean" || type == "True") return "true";
  simdjson::dom::object record;
  if (depth > 12 || types[type].get(record)) return "\"x\"";  // a string, an upload or too deep
  if (simdjson::dom::array subtypes; !record["subtypes"].get(subtypes)) {
    for (auto sub : subtypes) {
      if (types[text(sub)].error() == simdjson::SUCCESS) return sampleJSON(types, text(sub), depth + 1);
    }
    return "\"x\"";
  }
  std::string out = "{";
  simdjson::dom::array fields;
  if (!record["fields"].get(fields)) {
    for (auto f : fields) {
      bool required = false;
      if (f["required"].get(required) || !required) continue;
      out += (out.size() > 1 ? ",\"" : "\"") + std::string(text(f["name"])) + "\":";
      std::string_view constant;
      out += !f["const"].get(constant) ? "\"" + std::string(constant) + "\""
                                       : sampleJSON(types, text(arrayOf(f["types"]).at(0)), depth + 1);
    }
  }
  return out + "}";
}

class Schema : public ::testing::Test {
 protected:
  static simdjson::dom::element load(const std::string& path) {
    static std::vector<std::unique_ptr<simdjson::dom::parser>> parsers;  // each keeps its document
    parsers.push_back(std::make_unique<simdjson::dom::parser>());
    auto doc = parsers.back()->load(path);
    EXPECT_FALSE(doc.error()) << path;
    return doc.value();
  }
  static simdjson::dom::object types() { return objectOf(load(LARKWIRE_SCHEMA_PATH)["types"]); }
  static simdjson::dom::element fixture(const char* name) {
    return load(std::string(kSource) + "/larkwire/test/data/" + name);
  }
};

TEST_F(Schema, EveryTypeHasItsRecordAndEveryFieldAMemberOfItsKind) {
  std::size_t count = 0;
  for (auto [name, type] : types()) {
    SCOPED_TRACE(std::string(name));
    ++count;
    const auto it = bySchemaName().find(name);
    ASSERT_NE(it, bySchemaName().end()) << "no record";
    const Held& h = it->second;
    if (simdjson::dom::array subtypes; !type["subtypes"].get(subtypes)) {
      ASSERT_NE(h.alts, nullptr) << "not a union";
      for (auto sub : subtypes) {
        const std::string_view member = text(sub);
        if (member == "String" || member.starts_with("Array of ")) continue;
        const Held& m = bySchemaName().at(member);
        const detail::UnionAlt* alt = nullptr;
        for (std::uint32_t i = 0; i < h.alts->count; ++i) {
          if (h.alts->alts[i].record == m.record) alt = &h.alts->alts[i];
        }
        ASSERT_NE(alt, nullptr) << member << " is not a member";
        if (h.alts->mode != detail::UnionMode::ByKey) continue;
        for (auto f : arrayOf(types()[member]["fields"])) {
          if (text(f["name"]) == h.alts->key) {
            EXPECT_EQ(alt->constant, text(f["const"])) << member;
          }
        }
      }
      continue;
    }
    ASSERT_NE(h.record, nullptr) << "not a record";
    simdjson::dom::array fields;
    if (type["fields"].get(fields)) continue;  // a type with no fields
    for (auto f : fields) {
      const std::string_view key = text(f["name"]);
      SCOPED_TRACE(std::string(key));
      const detail::FieldDesc* field = fieldOf(*h.record, key);
      ASSERT_NE(field, nullptr) << "no member reads this key";
      const detail::FieldDesc* member = memberOf(*h.record, *field);
      ASSERT_NE(member, nullptr);
      const auto otherwise = heldOtherwise().find({name, key});
      if (otherwise != heldOtherwise().end()) {
        EXPECT_TRUE(holds(otherwise->second, *member->type));
        continue;
      }
      std::vector<std::string_view> kinds;
      for (auto k : arrayOf(f["types"])) kinds.push_back(text(k));
      if (kinds == std::vector<std::string_view>{"Integer", "String"}) {
        EXPECT_EQ(held(*member->type).kind, MemberKind::ChatRef);
      } else if (key == "input_message_content") {  // any record the library writes (Encodable)
        EXPECT_EQ(held(*member->type).kind, MemberKind::Codec);
      } else {
        ASSERT_EQ(kinds.size(), 1u);
        EXPECT_TRUE(holds(kinds[0], *member->type)) << "the member holds another kind than " << kinds[0];
      }
    }
  }
  EXPECT_EQ(count, bySchemaName().size());
}

// A record a program writes, made and written as it stands, holds only what the
// schema requires (its constants among them). The first inline results, their
// text content and the keyboard remover keep the forms they always had, which
// their own tests pin byte for byte.
TEST_F(Schema, WrittenRecordsLeaveOutWhatTheProgramDidNotSet) {
  const std::set<std::string_view> kept_forms = {
      "InlineQueryResultArticle",  "InlineQueryResultAudio",    "InlineQueryResultDocument", "InlineQueryResultGif",
      "InlineQueryResultLocation", "InlineQueryResultMpeg4Gif", "InlineQueryResultPhoto",    "InlineQueryResultVideo",
      "InlineQueryResultVoice",    "InputTextMessageContent",   "ReplyKeyboardRemove",
  };
  const auto all = types();
  for (const auto& [name, h] : bySchemaName()) {
    if (h.use != "Written" || h.record == nullptr || kept_forms.count(name)) continue;
    SCOPED_TRACE(std::string(name));
    TypeDesc type;
    type.kind = MemberKind::Record;
    type.record = h.record;
    auto [json, err] = detail::encodeTyped(type, h.record->blank());
    ASSERT_FALSE(err) << err;
    std::set<std::string_view> required;
    simdjson::dom::array fields;
    if (!all[name]["fields"].get(fields)) {
      for (auto f : fields) {
        bool needed = false;
        if (!f["required"].get(needed) && needed) required.insert(text(f["name"]));
      }
    }
    simdjson::dom::parser parser;
    simdjson::dom::object written;
    ASSERT_FALSE(parser.parse(json).get(written)) << json;
    for (auto [key, value] : written) {
      if (required.count(key)) continue;
      ADD_FAILURE() << "writes \"" << key << "\" that nobody set: " << json;
    }
  }
}

TEST_F(Schema, UnionsDecodeEachMemberAndKeepAnUnknownOne) {
  std::set<std::string_view> unions;
  for (const auto& [name, h] : bySchemaName()) {
    if (h.alts != nullptr) unions.insert(name);
  }
  std::set<std::string_view> seen;
  for (auto [name, fixture] : objectOf(fixture("union_members.json"))) {
    SCOPED_TRACE(std::string(name));
    const Held& h = bySchemaName().at(name);
    ASSERT_NE(h.probe, nullptr);
    seen.insert(name);
    for (std::string_view member : {"member", "member2", "member3"}) {
      simdjson::dom::element value;
      if (fixture[member].get(value)) continue;
      const std::string_view want = text(fixture[std::string(member) + "_type"]);
      SCOPED_TRACE(std::string(want));
      const UnionProbe got = h.probe(simdjson::minify(value));
      ASSERT_FALSE(got.err) << got.err;
      ASSERT_NE(got.held, nullptr);
      if (want == "String") {
        EXPECT_EQ(got.held->kind, detail::AltKind::Text);
      } else if (want.starts_with("Array of ")) {
        EXPECT_EQ(got.held->kind, detail::AltKind::List);
      } else {
        EXPECT_EQ(got.held->record, bySchemaName().at(want).record);
      }
      if (h.alts->mode == detail::UnionMode::ByKey && got.held->kind == detail::AltKind::Record) {
        simdjson::dom::parser parser;  // written as the member it holds, constant included
        EXPECT_EQ(text(parser.parse(got.encoded)[h.alts->key]), got.held->constant) << got.encoded;
      }
    }
    // A member this version does not know (for one chosen by its date: one without a
    // date) keeps its text and is written back as it came.
    const std::string unknown = simdjson::minify(fixture["unknown"].value());
    const UnionProbe got = h.probe(unknown);
    ASSERT_FALSE(got.err) << got.err;
    ASSERT_NE(got.held, nullptr);
    EXPECT_EQ(got.held->kind, detail::AltKind::Unknown);
    EXPECT_EQ(got.unknown, unknown);
    EXPECT_EQ(got.encoded, unknown);
  }
  // A union no fixture shows yet: each record member, made from the schema, decodes as that
  // member (a member chosen by its date is left to a fixture: its sample's date is not 0).
  for (const std::string_view name : unions) {
    const Held& h = bySchemaName().at(name);
    if (seen.contains(name) || h.alts->mode == detail::UnionMode::ByDate) continue;
    SCOPED_TRACE(std::string(name));
    for (auto sub : arrayOf(types()[name]["subtypes"])) {
      const auto member = bySchemaName().find(text(sub));
      if (member == bySchemaName().end() || member->second.record == nullptr) continue;
      const std::string json = sampleJSON(types(), text(sub));
      const UnionProbe got = h.probe(json);
      ASSERT_FALSE(got.err) << json << ": " << got.err;
      ASSERT_NE(got.held, nullptr) << json;
      EXPECT_EQ(got.held->record, member->second.record) << json;
    }
    seen.insert(name);
  }
  EXPECT_EQ(seen, unions);
}

// The kinds of update a record holds, by key: the members other than update_id that are present.
std::vector<std::string_view> kindsOf(const Update& update) {
  const detail::RecordDesc& desc = detail::RecordDescOf<Update>::desc;
  std::vector<std::string_view> kinds;
  for (std::uint32_t i = 0; i < desc.count; ++i) {
    const detail::FieldDesc& f = desc.fields[i];
    if (f.alias || f.type->kind != MemberKind::Shared) continue;
    if (f.type->has(reinterpret_cast<const char*>(&update) + f.offset)) kinds.push_back(f.key);
  }
  return kinds;
}

TEST_F(Schema, EveryKindOfUpdateDecodesIntoItsMember) {
  std::map<std::string_view, std::string_view> every;  // each kind and the type it holds
  for (auto f : arrayOf(types()["Update"]["fields"])) {
    if (text(f["name"]) != "update_id") every[text(f["name"])] = text(arrayOf(f["types"]).at(0));
  }
  std::vector<std::string> updates;
  std::set<std::string_view> shown;  // the kinds the fixture shows; the others are made from the schema
  for (auto element : arrayOf(fixture("updates_every_kind.json")["result"])) {
    updates.push_back(simdjson::minify(element));
    simdjson::dom::object update;
    if (!element.get(update)) {
      for (auto [key, value] : update) shown.insert(key);
    }
  }
  for (const auto& [kind, type] : every) {
    if (!shown.contains(kind)) {
      updates.push_back(R"({"update_id":1,")" + std::string(kind) + "\":" + sampleJSON(types(), type) + "}");
    }
  }
  std::set<std::string_view> seen, want;
  for (const auto& [kind, type] : every) want.insert(kind);
  simdjson::dom::parser parser;
  for (const std::string& json : updates) {
    SCOPED_TRACE(json);
    const simdjson::dom::element element = parser.parse(json).value();
    Update update;
    ASSERT_FALSE(FromJSON(json, update)) << json;
    SCOPED_TRACE(update.UpdateID);
    EXPECT_EQ(update.UpdateID, element["update_id"].get_int64().value());
    EXPECT_EQ(update.UnknownJSON, "");
    const auto kinds = kindsOf(update);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_FALSE(element[kinds[0]].error());
    seen.insert(kinds[0]);
  }
  EXPECT_EQ(seen, want);
}

// An update of a kind this version does not model, among known ones, keeps its id
// and its own text, in a list as alone.
TEST_F(Schema, AnUnknownKindOfUpdateKeepsItsIDAndText) {
  const auto result = fixture("update_unknown_kind.json")["result"];
  std::vector<Update> updates;
  ASSERT_FALSE(FromJSON(simdjson::minify(result), updates));
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(kindsOf(updates[0]), std::vector<std::string_view>{"message"});
  EXPECT_EQ(updates[0].UnknownJSON, "");
  const std::string unknown = simdjson::minify(result.at(1).value());
  EXPECT_EQ(updates[1].UpdateID, 912200001);
  EXPECT_TRUE(kindsOf(updates[1]).empty());
  EXPECT_EQ(updates[1].UnknownJSON, unknown);
  EXPECT_EQ(updates[2].Message->Text, "また明日！");
  EXPECT_EQ(updates[2].UnknownJSON, "");

  Update alone;
  ASSERT_FALSE(FromJSON(unknown, alone));
  EXPECT_EQ(alone.UpdateID, 912200001);
  EXPECT_EQ(alone.UnknownJSON, unknown);
}

// One rule for the optional fields the schema adds: a record held by pointer; a value plain in
// a record the service sends (absent reads as zero), a std::optional in one a program writes,
// as in every config (kept apart from zero, never sent while unset); a kind with an absent
// value of its own as it is. The older members that differ are the generator's to list.
TEST_F(Schema, OptionalFieldsFollowOneRule) {
  // The generated list as a table of plain data read in a loop: a statement per field made one
  // function of thousands of temporaries, whose stack the address sanitizer took minutes to lay out.
  struct Row {
    std::string_view record_use;  // set on a record's row, which comes before its fields
    std::string_view where, kind, need, macro;
  };
  static constexpr Row rows[] = {
#define LARKWIRE_SCHEMA_RECORD(name, S, record_use) {record_use, "", "", "", ""},
#define LARKWIRE_SCHEMA_UNION(...)
#define LARKWIRE_SCHEMA_FIELD(S, M, key, kind, need, macro) {"", #S "::" #M, kind, need, macro},
#define LARKWIRE_SCHEMA_ALIAS(...)
#define LARKWIRE_SCHEMA_MEMBER(...)
#define LARKWIRE_SCHEMA_MEMBER_TEXT(...)
#define LARKWIRE_SCHEMA_MEMBER_LIST(...)
#define LARKWIRE_SCHEMA_SHARED(...)
#define LARKWIRE_SCHEMA_END(...)
#include "generated/schema_expect.inc"
#undef LARKWIRE_SCHEMA_RECORD
#undef LARKWIRE_SCHEMA_UNION
#undef LARKWIRE_SCHEMA_FIELD
#undef LARKWIRE_SCHEMA_ALIAS
#undef LARKWIRE_SCHEMA_MEMBER
#undef LARKWIRE_SCHEMA_MEMBER_TEXT
#undef LARKWIRE_SCHEMA_MEMBER_LIST
#undef LARKWIRE_SCHEMA_SHARED
#undef LARKWIRE_SCHEMA_END
  };
  std::string_view use;
  for (const Row& row : rows) {
    if (!row.record_use.empty()) {
      use = row.record_use;
      continue;
    }
    if (row.need != "optional" || row.macro != "QUIET") continue;
    SCOPED_TRACE(std::string(row.where) + " (" + std::string(use) + "): " + std::string(row.kind));
    if (row.kind.starts_with("std::shared_ptr<const ") || row.kind == "ChatRef" || row.kind == "Encodable") continue;
    EXPECT_EQ(row.kind.starts_with("std::optional<"), use == "Written");
  }
}

// A union's reader of a member every kind has gives the member of the kind it holds (the
// member itself, where it gives a reference), and a zero value for a kind it does not know.
template <class U, class A, class T, class R>
void expectShared(const char* what, T A::*member, R (U::*read)() const noexcept) {
  SCOPED_TRACE(what);
  A alt{};
  if constexpr (std::is_same_v<T, bool>) {
    alt.*member = true;
  } else if constexpr (std::is_arithmetic_v<T>) {
    alt.*member = 7;
  }
  const U u = alt;
  if constexpr (std::is_reference_v<R>) {
    EXPECT_EQ(&(u.*read)(), &(std::get<A>(u).*member));
  } else {
    EXPECT_EQ((u.*read)(), alt.*member);
  }
  const U unknown = UnknownMember{.JSON = R"({"type":"from_a_later_version"})"};
  const auto& zero = (unknown.*read)();
  if constexpr (std::is_arithmetic_v<T>) {
    EXPECT_EQ(zero, T{});
  } else if constexpr (std::is_same_v<T, std::string>) {
    EXPECT_EQ(zero, "");
  } else if constexpr (requires { zero == nullptr; }) {
    EXPECT_EQ(zero, nullptr);
  } else if constexpr (requires { zero.has_value(); }) {
    EXPECT_FALSE(zero.has_value());
  }
}

TEST_F(Schema, EveryUnionReadsTheMembersItsKindsShareWithOneCall) {
#define LARKWIRE_SCHEMA_RECORD(...)
#define LARKWIRE_SCHEMA_UNION(...)
#define LARKWIRE_SCHEMA_FIELD(...)
#define LARKWIRE_SCHEMA_ALIAS(...)
#define LARKWIRE_SCHEMA_MEMBER(...)
#define LARKWIRE_SCHEMA_MEMBER_TEXT(...)
#define LARKWIRE_SCHEMA_MEMBER_LIST(...)
#define LARKWIRE_SCHEMA_SHARED(U, A, M) expectShared<U, A>(#U "::" #M "() of " #A, &A::M, &U::M);
#define LARKWIRE_SCHEMA_END(...)
#include "generated/schema_expect.inc"
#undef LARKWIRE_SCHEMA_RECORD
#undef LARKWIRE_SCHEMA_UNION
#undef LARKWIRE_SCHEMA_FIELD
#undef LARKWIRE_SCHEMA_ALIAS
#undef LARKWIRE_SCHEMA_MEMBER
#undef LARKWIRE_SCHEMA_MEMBER_TEXT
#undef LARKWIRE_SCHEMA_MEMBER_LIST
#undef LARKWIRE_SCHEMA_SHARED
#undef LARKWIRE_SCHEMA_END
}

// The shared members as a bot reads them, from what the service sends.
TEST_F(Schema, SharedMembersReadFromDecodedUnions) {
  ChatMember member;
  ASSERT_FALSE(
      FromJSON(R"({"status":"kicked","user":{"id":7,"is_bot":false,"first_name":"Ann"},"until_date":0})", member));
  EXPECT_EQ(member.Status(), "kicked");
  EXPECT_EQ(member.User().FirstName, "Ann");
  MessageOrigin origin;
  ASSERT_FALSE(FromJSON(R"({"type":"hidden_user","date":1700000000,"sender_user_name":"Bo"})", origin));
  EXPECT_EQ(origin.Type(), "hidden_user");
  EXPECT_EQ(origin.Date(), 1700000000);
  MaybeInaccessibleMessage gone;
  ASSERT_FALSE(FromJSON(R"({"chat":{"id":1,"type":"private"},"message_id":5,"date":0})", gone));
  EXPECT_EQ(gone.MessageID(), 5);
  EXPECT_EQ(gone.Date(), 0);
  ASSERT_FALSE(FromJSON(R"({"status":"from_a_later_version","user":{"id":7,"first_name":"Ann"}})", member));
  EXPECT_EQ(member.Status(), "");
  EXPECT_EQ(member.User().ID, 0);
}

}  // namespace
}  // namespace larkwire::test
