// The Bot API schema the stand-in carries built in (the one api/schema.cmake names, read once with its
// own reader), and what it does with it: checks a call's fields and JSON records against
// their declared types, and writes a well-formed value of any declared type.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json_writer.hpp"

namespace simdjson::dom {
class element;
}

namespace larkwire::standin::detail {

/// One alternative of a declared type: "Array of Array of PhotoSize" is {2, "PhotoSize"}.
struct TypeRef {
  int arrays = 0;
  std::string base;  // "Integer", "Float", "Boolean", "String", "InputFile" or a record's name
};

/// A method's parameter or a record's field.
struct SchemaField {
  std::string name;
  std::vector<TypeRef> types;  // any one of them
  bool required = false;
  std::string constant;  // the value a discriminating field always has, else ""
};

/// A record, or a union of records (subtypes) told apart by a constant field.
struct SchemaType {
  std::string name;
  std::vector<SchemaField> fields;
  std::vector<TypeRef> subtypes;
  const SchemaField* field(std::string_view wanted) const;
};

/// A method: its parameters and the type of its result.
struct SchemaMethod {
  std::string name;
  std::vector<SchemaField> fields;
  std::vector<TypeRef> returns;
  const SchemaField* field(std::string_view wanted) const;
};

/// The schema, parsed once on first use; lookups are by hashed name.
class Schema {
 public:
  static const Schema& get();

  const std::string& version() const { return version_; }
  /// The method named `name` in any letter case, nullptr when there is none.
  const SchemaMethod* method(std::string_view name) const;
  const SchemaType* type(std::string_view name) const;
  std::span<const SchemaMethod> methods() const { return methods_; }

 private:
  Schema();
  std::string version_;
  std::vector<SchemaMethod> methods_;
  std::vector<SchemaType> types_;
  std::unordered_map<std::string, std::size_t> method_index_;  // lower-cased name
  std::unordered_map<std::string, std::size_t> type_index_;
};

/// True for the four kinds of plain value.
bool isScalar(std::string_view base);

/// Checks a JSON value against `types` (any one alternative); "" when it matches, else what
/// does not, naming where (e.g. "field \"text\" of \"keyboard\"[0][1] is missing").
std::string checkJSON(const Schema& schema, const simdjson::dom::element& value, std::span<const TypeRef> types);

/// Fills a value of one record type from state; returns false to let the schema fill it.
using Filler = std::function<bool(JsonWriter& w, std::string_view type)>;

/// Writes a well-formed value of `type`: each required field with a value of its type, a
/// union as its first subtype, constants as declared; `fill` goes first for each record.
void writeSample(JsonWriter& w, const Schema& schema, const TypeRef& type, const Filler& fill, int depth = 0);

/// The declared type's text form: "Array of Message".
std::string typeText(const TypeRef& type);

}  // namespace larkwire::standin::detail
