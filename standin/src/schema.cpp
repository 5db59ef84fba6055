/*
 * Turns the built-in JSON schema text into lists of types and methods with name indexes, then uses
 * those tables in two directions. checkJSON starts a Checker, whose functions call one another
 * down through arrays, records and unions; an empty string means a match, and anything else is the
 * message handed back up. writeSample walks a declared type the same way but emits a value instead
 * of reading one. Both descents carry a depth that kMaxDepth bounds. The tables are filled in the
 * Schema constructor, behind Schema::get, and the code here only reads them afterwards.
 */
#include "schema.hpp"

#include <simdjson.h>

#include <cmath>
#include <cstdlib>

#include "ascii.hpp"

namespace larkwire::standin::detail {

extern const unsigned char kSchemaJSON[];
extern const std::size_t kSchemaJSONSize;

namespace {

constexpr int kMaxDepth = 24;  // nesting a record check or a sample goes to at most

TypeRef parseTypeRef(std::string_view text) {
  TypeRef t;
  constexpr std::string_view kArray = "Array of ";
  while (text.starts_with(kArray)) {
    ++t.arrays;
    text.remove_prefix(kArray.size());
  }
  // Copied because `text` points into the parser's memory, which is gone once the Schema
  // constructor returns.
  t.base = std::string(text);
  return t;
}

// Takes the lookup result unopened, so a missing key arrives as an error and gives an empty list.
// That is how a type without "subtypes" ends up treated as a plain record. Items that are not
// strings are skipped.
std::vector<TypeRef> parseTypes(simdjson::simdjson_result<simdjson::dom::element> list) {
  std::vector<TypeRef> out;
  simdjson::dom::array items;
  if (list.get(items) != simdjson::SUCCESS) {
    return out;
  }
  for (simdjson::dom::element item : items) {
    std::string_view text;
    if (item.get(text) == simdjson::SUCCESS) {
      out.push_back(parseTypeRef(text));
    }
  }
  return out;
}

std::vector<SchemaField> parseFields(simdjson::dom::object owner) {
  std::vector<SchemaField> out;
  simdjson::dom::array fields;
  if (owner["fields"].get(fields) != simdjson::SUCCESS) {
    return out;
  }
  for (simdjson::dom::element f : fields) {
    SchemaField field;
    std::string_view text;
    if (f["name"].get(text) == simdjson::SUCCESS) {
      field.name = std::string(text);
    }
    field.types = parseTypes(f["types"]);
    // A field counts as required only when the schema says so with a boolean; a missing or odd
    // value leaves it optional.
    bool required = false;
    if (f["required"].get(required) == simdjson::SUCCESS) {
      field.required = required;
    }
    if (f["const"].get(text) == simdjson::SUCCESS) {
      field.constant = std::string(text);
    }
    out.push_back(std::move(field));
  }
  return out;
}

const SchemaField* findField(const std::vector<SchemaField>& fields, std::string_view name) {
  for (const SchemaField& f : fields) {
    if (f.name == name) {
      return &f;
    }
  }
  return nullptr;
}

std::string_view kindOf(simdjson::dom::element v) {
  switch (v.type()) {
    case simdjson::dom::element_type::ARRAY:
      return "an array";
    case simdjson::dom::element_type::OBJECT:
      return "an object";
    case simdjson::dom::element_type::STRING:
      return "a string";
    case simdjson::dom::element_type::BOOL:
      return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE:
      return "null";
    // simdjson keeps signed, unsigned and floating numbers apart; a message needs no such
    // distinction.
    default:
      return "a number";
  }
}

// Walks one value. `where` is the path so far, used only for messages, and `depth` grows by one
// for each array item, record field or subtype entered. The schema is held by reference and must
// outlive the checker.
class Checker {
 public:
  explicit Checker(const Schema& schema) : schema_(schema) {}

  // "" when `v` matches one of `types`; else why the last alternative tried did not.
  std::string any(simdjson::dom::element v, std::span<const TypeRef> types, const std::string& where, int depth) {
    // Returned as it stands only when `types` is empty, so a value with no declared alternative is
    // refused.
    std::string why = "unknown type";
    for (const TypeRef& t : types) {
      why = one(v, t, where, depth);
      if (why.empty()) {
        return why;
      }
    }
    return why;
  }

 private:
  std::string one(simdjson::dom::element v, const TypeRef& t, const std::string& where, int depth) {
    if (depth > kMaxDepth) {
      return where + " is nested too deeply";
    }
    if (t.arrays > 0) {
      simdjson::dom::array items;
      if (v.get(items) != simdjson::SUCCESS) {
        return where + " must be an array, not " + std::string(kindOf(v));
      }
      // Peels one array level: for {2, "PhotoSize"} each item is checked as {1, "PhotoSize"}, and
      // the items of those as {0, "PhotoSize"}. The first bad item ends the check, and its index
      // goes into the path, as in "[0][1]".
      const TypeRef inner{t.arrays - 1, t.base};
      std::size_t i = 0;
      for (simdjson::dom::element item : items) {
        if (std::string why = one(item, inner, where + "[" + std::to_string(i++) + "]", depth + 1); !why.empty()) {
          return why;
        }
      }
      return "";
    }
    const auto type = v.type();
    using simdjson::dom::element_type;
    if (t.base == "Integer") {
      if (type == element_type::INT64 || type == element_type::UINT64) {
        return "";
      }
      // 3.7 passes and so does 1e3. The bound lies just under 2^63 (about 9.22e18), so a floating
      // value accepted here still fits a signed 64-bit integer when a caller such as readReplyTo
      // cuts it.
      double d = 0;
      if (type == element_type::DOUBLE && v.get(d) == simdjson::SUCCESS && std::isfinite(d) && std::fabs(d) < 9.2e18) {
        return "";  // truncated, as a fractional count is
      }
      return where + " must be an integer, not " + std::string(kindOf(v));
    }
    if (t.base == "Float") {
      return type == element_type::INT64 || type == element_type::UINT64 || type == element_type::DOUBLE
                 ? ""
                 : where + " must be a number, not " + std::string(kindOf(v));
    }
    if (t.base == "Boolean") {
      return type == element_type::BOOL ? "" : where + " must be a boolean, not " + std::string(kindOf(v));
    }
    if (t.base == "String" || t.base == "InputFile") {
      return type == element_type::STRING ? "" : where + " must be a string, not " + std::string(kindOf(v));
    }
    if (t.base == "KeyboardButton" && type == element_type::STRING) {
      return "";  // a button that is its text alone, as the service takes it
    }
    const SchemaType* record = schema_.type(t.base);
    if (record == nullptr) {
      return where + " has an unknown type";
    }
    // Must come before the object test below: a union is judged by its subtypes, and its own field
    // list is not consulted.
    if (!record->subtypes.empty()) {
      return variant(v, *record, where, depth);
    }
    simdjson::dom::object obj;
    if (v.get(obj) != simdjson::SUCCESS) {
      return where + " must be an object (" + record->name + "), not " + std::string(kindOf(v));
    }
    // Only declared fields are looked up, so members the schema does not know pass unnoticed.
    for (const SchemaField& f : record->fields) {
      simdjson::dom::element member;
      // An explicit null counts as absent: fine for an optional field, "is missing" for a required
      // one.
      const bool present = obj[f.name].get(member) == simdjson::SUCCESS && !member.is_null();
      // The path grows from the inside out. A button lacking its text two levels down reads: field
      // "text" of field "keyboard"[0][1].
      const std::string at = "field \"" + f.name + "\"" + (where.empty() ? "" : " of " + where);
      if (!present) {
        if (f.required) {
          return at + " is missing";
        }
        continue;
      }
      if (!f.constant.empty()) {
        std::string_view text;
        if (member.get(text) != simdjson::SUCCESS || text != f.constant) {
          return at + " must be \"" + f.constant + "\"";
        }
        continue;
      }
      if (std::string why = any(member, f.types, at, depth + 1); !why.empty()) {
        return why;
      }
    }
    return "";
  }

  // A union: the subtype its constant field names, else the first subtype that matches.
  std::string variant(simdjson::dom::element v, const SchemaType& u, const std::string& where, int depth) {
    simdjson::dom::object obj;
    if (v.get(obj) == simdjson::SUCCESS) {
      // The first subtype with a matching constant settles the choice, even if the value then
      // fails it. The caller thus gets the precise fault within the subtype it named, not the
      // vague message at the end.
      for (const TypeRef& sub : u.subtypes) {
        const SchemaType* s = sub.arrays == 0 ? schema_.type(sub.base) : nullptr;
        if (s == nullptr) {
          continue;
        }
        for (const SchemaField& f : s->fields) {
          std::string_view text;
          if (!f.constant.empty() && obj[f.name].get(text) == simdjson::SUCCESS && text == f.constant) {
            return one(v, sub, where, depth + 1);
          }
        }
      }
    }
    // Reached when no constant matched or the value is not an object. The reasons of the single
    // subtypes are dropped, since none is known to be the intended one.
    std::string why;
    for (const TypeRef& sub : u.subtypes) {
      why = one(v, sub, where, depth + 1);
      if (why.empty()) {
        return "";
      }
    }
    return (where.empty() ? std::string("the value") : where) + " is no " + u.name;
  }

  const Schema& schema_;
};

}  // namespace

const SchemaField* SchemaType::field(std::string_view wanted) const { return findField(fields, wanted); }
const SchemaField* SchemaMethod::field(std::string_view wanted) const { return findField(fields, wanted); }

Schema::Schema() {
  simdjson::dom::parser parser;
  simdjson::dom::object doc;
  // padded_string copies the bytes and adds the spare room that simdjson may read past the end.
  const simdjson::padded_string text(reinterpret_cast<const char*>(kSchemaJSON), kSchemaJSONSize);
  if (parser.parse(text).get(doc) != simdjson::SUCCESS) {
    std::abort();  // the built-in copy is checked by the build's tests; it cannot be malformed
  }
  std::string_view version;
  if (doc["version"].get(version) == simdjson::SUCCESS) {
    version_ = std::string(version);
  }
  simdjson::dom::object types;
  if (doc["types"].get(types) == simdjson::SUCCESS) {
    for (auto [name, value] : types) {
      simdjson::dom::object t;
      if (value.get(t) != simdjson::SUCCESS) {
        continue;
      }
      SchemaType type{.name = std::string(name), .fields = parseFields(t), .subtypes = parseTypes(t["subtypes"])};
      // Indexed before the push, so size() is the position the type is about to take. Positions
      // are kept instead of pointers because the vector moves its elements as it grows. If a name
      // came twice, the first entry would stay the one found.
      type_index_.emplace(type.name, types_.size());
      types_.push_back(std::move(type));
    }
  }
  simdjson::dom::object methods;
  if (doc["methods"].get(methods) == simdjson::SUCCESS) {
    for (auto [name, value] : methods) {
      simdjson::dom::object m;
      if (value.get(m) != simdjson::SUCCESS) {
        continue;
      }
      SchemaMethod method{.name = std::string(name), .fields = parseFields(m), .returns = parseTypes(m["returns"])};
      // Lower-cased here and again in method(); the two must agree or lookups miss. Type names
      // keep their case.
      method_index_.emplace(lowerCase(method.name), methods_.size());
      methods_.push_back(std::move(method));
    }
  }
}

const Schema& Schema::get() {
  // A local static is initialised once even when several threads arrive together, and it lives
  // until the program exits, so pointers from method() and type() can be kept.
  static const Schema schema;
  return schema;
}

const SchemaMethod* Schema::method(std::string_view name) const {
  const auto it = method_index_.find(lowerCase(name));
  return it == method_index_.end() ? nullptr : &methods_[it->second];
}

const SchemaType* Schema::type(std::string_view name) const {
  const auto it = type_index_.find(std::string(name));
  return it == type_index_.end() ? nullptr : &types_[it->second];
}

bool isScalar(std::string_view base) {
  return base == "Integer" || base == "Float" || base == "Boolean" || base == "String";
}

std::string checkJSON(const Schema& schema, const simdjson::dom::element& value, std::span<const TypeRef> types) {
  return Checker(schema).any(value, types, "", 0);
}

// The reverse of parseTypeRef.
std::string typeText(const TypeRef& type) {
  std::string out;
  for (int i = 0; i < type.arrays; ++i) {
    out += "Array of ";
  }
  return out + type.base;
}

void writeSample(JsonWriter& w, const Schema& schema, const TypeRef& type, const Filler& fill, int depth) {
  if (type.arrays > 0) {
    // An empty array is valid whatever its items are, and it ends the descent.
    w.beginArray().endArray();
    return;
  }
  if (type.base == "Integer") {
    w.integer(1);
    return;
  }
  if (type.base == "Float") {
    w.real(1.0);
    return;
  }
  if (type.base == "Boolean") {
    w.boolean(true);
    return;
  }
  if (type.base == "String" || type.base == "InputFile") {
    w.string("");
    return;
  }
  // Asked before the schema lookup and the depth limit. A filler that returns true must have
  // written one whole value; one that returns false must have written nothing, or the output would
  // hold two.
  if (fill && fill(w, type.base)) {
    return;
  }
  const SchemaType* record = schema.type(type.base);
  if (record == nullptr || depth > kMaxDepth) {
    w.beginObject().endObject();
    return;
  }
  if (!record->subtypes.empty()) {
    writeSample(w, schema, record->subtypes.front(), fill, depth + 1);
    return;
  }
  w.beginObject();
  for (const SchemaField& f : record->fields) {
    // Leaving optional fields out keeps the sample small and avoids following records that refer
    // back to themselves optionally.
    if (!f.required) {
      continue;
    }
    w.key(f.name);
    if (!f.constant.empty()) {
      w.string(f.constant);
    } else {
      // Relies on the schema giving each required field without a constant at least one type.
      writeSample(w, schema, f.types.front(), fill, depth + 1);
    }
  }
  w.endObject();
}

}  // namespace larkwire::standin::detail
