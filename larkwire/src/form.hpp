// Form encoding of request fields (application/x-www-form-urlencoded).
#pragma once

#include <array>
#include <cstddef>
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
  /// Sets the field to text, borrowed: text must outlive the gathering (a member
  /// of the config being sent).
  void set(std::string_view name, const std::string& text) { put(name).borrowed = text; }
  /// Sets the field to text, held.
  void set(std::string_view name, std::string&& text);
  /// The fields encoded as encodeForm encodes the same names and texts.
  [[nodiscard]] std::string encode() const;

 private:
  struct Field {
    std::string_view name;
    std::string_view borrowed;  // the text, unless held
    std::string held;
    bool holds = false;
    [[nodiscard]] std::string_view text() const noexcept { return holds ? std::string_view(held) : borrowed; }
  };
  // Room for the most fields any config sends (a venue's nine); more go to extra_.
  static constexpr std::size_t kInlineFields = 10;

  Field& at(std::size_t i) noexcept { return i < kInlineFields ? inline_[i] : extra_[i - kInlineFields]; }
  const Field& at(std::size_t i) const noexcept { return i < kInlineFields ? inline_[i] : extra_[i - kInlineFields]; }
  // The field of that name, added empty when new.
  Field& put(std::string_view name);

  std::array<Field, kInlineFields> inline_{};
  std::vector<Field> extra_;
  std::size_t count_ = 0;
};

/// Appends one field as encodeForm writes it, with "&" before it unless out is empty.
void appendFormField(std::string& out, std::string_view name, std::string_view value);

}  // namespace larkwire::detail
