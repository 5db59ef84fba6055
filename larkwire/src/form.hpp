// Form encoding of request fields (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "larkwire/configs.hpp"

namespace larkwire::detail {

/// Appends text with every byte but ASCII letters, digits and "-_.~" percent-escaped
/// in uppercase hex, and a space written as "+".
void appendFormEscaped(std::string& out, std::string_view text);

/// The length of text once appendFormEscaped has escaped it.
std::size_t formEscapedSize(std::string_view text);

/// Encodes the fields as name=value pairs joined by "&", names in byte order,
/// one pair per value in the order given.
std::string encodeForm(const Values& values);

/// The form fields of one request, gathered for encoding without building Values:
/// each name set once (a later set replaces its text). Names are borrowed and
/// must outlive the gathering: they are the configs' constant field names.
class FormFields {
 public:
  /// Sets the field to exactly one text, replacing what it held.
  void set(std::string_view name, std::string text);
  /// The fields encoded as encodeForm encodes the same names and texts.
  [[nodiscard]] std::string encode();

 private:
  struct Field {
    std::string_view name;
    std::string text;
  };
  std::vector<Field> fields_;
};

/// Appends one field as encodeForm writes it, with "&" before it unless out is empty.
void appendFormField(std::string& out, std::string_view name, std::string_view value);

}  // namespace larkwire::detail
