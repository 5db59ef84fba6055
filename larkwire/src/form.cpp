#include "form.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ascii.hpp"

namespace larkwire::detail {

namespace {

// True for the bytes that go into a form unescaped.
constexpr bool isPlain(char c) { return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

constexpr auto kPlainTable = [] {
  std::array<bool, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = isPlain(static_cast<char>(i));
  return table;
}();

}  // namespace

std::size_t formEscapedSize(std::string_view text) {
  std::size_t size = text.size();
  for (char c : text) {
    if (!kPlainTable[static_cast<unsigned char>(c)] && c != ' ') size += 2;
  }
  return size;
}

namespace {

// Writes text escaped as appendFormEscaped does; dst has room for formEscapedSize(text).
char* writeEscaped(char* dst, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (kPlainTable[byte]) {
      *dst++ = c;
    } else if (c == ' ') {
      *dst++ = '+';
    } else {
      *dst++ = '%';
      *dst++ = kHexDigitsUpper[byte >> 4];
      *dst++ = kHexDigitsUpper[byte & 0xf];
    }
  }
  return dst;
}

}  // namespace

void appendFormEscaped(std::string& out, std::string_view text) {
  // Sized exactly once, then written in place.
  const std::size_t start = out.size();
  out.resize(start + formEscapedSize(text));
  writeEscaped(out.data() + start, text);
}

void appendFormField(std::string& out, std::string_view name, std::string_view value) {
  if (!out.empty()) out += '&';
  appendFormEscaped(out, name);
  out += '=';
  appendFormEscaped(out, value);
}

namespace {

// Encodes the pairs that each_pair hands to its visitor, in that order: sized
// once for every byte escaped (three bytes each at most), written in place in
// one pass, then cut to what was written. Clearing the room costs less than
// reading every text twice.
template <class EachPair>
std::string encodePairs(const EachPair& each_pair) {
  std::size_t size = 0;
  each_pair([&size](std::string_view name, std::string_view value) { size += 3 * (name.size() + value.size()) + 2; });
  std::string out;
  out.resize(size);
  char* at = out.data();
  each_pair([&at, first = out.data()](std::string_view name, std::string_view value) {
    if (at != first) *at++ = '&';
    at = writeEscaped(at, name);
    *at++ = '=';
    at = writeEscaped(at, value);
  });
  out.resize(static_cast<std::size_t>(at - out.data()));  // the first pair has no "&"
  return out;
}

}  // namespace

std::string encodeForm(const Values& values) {
  // std::map orders names by std::string's comparison, which is byte order.
  return encodePairs([&values](const auto& visit) {
    for (const auto& [name, list] : values) {
      for (const auto& value : list) visit(name, value);
    }
  });
}

FormFields::Field& FormFields::put(std::string_view name) {
  for (std::size_t i = 0; i < count_; ++i) {
    Field& field = at(i);
    if (field.name == name) {
      field.holds = false;
      return field;
    }
  }
  if (count_ >= kInlineFields) extra_.emplace_back();
  Field& field = at(count_++);
  field.name = name;
  return field;
}

void FormFields::set(std::string_view name, std::string&& text) {
  Field& field = put(name);
  field.held = std::move(text);
  field.holds = true;
}

std::string FormFields::encode() const {
  // Names are unique, so sorting them gives byte order, as std::map's keys have;
  // an insertion sort of indices suits the few fields of a request.
  std::vector<std::size_t> spilled;
  std::array<std::size_t, kInlineFields> inline_order{};
  std::size_t* order = inline_order.data();
  if (count_ > kInlineFields) {
    spilled.resize(count_);
    order = spilled.data();
  }
  for (std::size_t i = 0; i < count_; ++i) {
    std::size_t j = i;
    for (; j > 0 && at(order[j - 1]).name > at(i).name; --j) order[j] = order[j - 1];
    order[j] = i;
  }
  return encodePairs([&](const auto& visit) {
    for (std::size_t i = 0; i < count_; ++i) {
      const Field& field = at(order[i]);
      visit(field.name, field.text());
    }
  });
}

}  // namespace larkwire::detail
