#include "form.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace larkwire::detail {

namespace {

// True for the bytes that go into a form unescaped.
constexpr bool isPlain(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '_' || byte == '.' || byte == '~';
}

constexpr auto kPlainTable = [] {
  std::array<bool, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = isPlain(static_cast<unsigned char>(i));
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
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (kPlainTable[byte]) {
      *dst++ = c;
    } else if (c == ' ') {
      *dst++ = '+';
    } else {
      *dst++ = '%';
      *dst++ = kHex[byte >> 4];
      *dst++ = kHex[byte & 0xf];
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
// once for every pair, then written in place.
template <class EachPair>
std::string encodePairs(const EachPair& each_pair) {
  std::size_t size = 0;
  each_pair([&size](std::string_view name, std::string_view value) {
    size += formEscapedSize(name) + formEscapedSize(value) + 2;
  });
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

void FormFields::set(std::string_view name, std::string text) {
  for (Field& field : fields_) {
    if (field.name == name) {
      field.text = std::move(text);
      return;
    }
  }
  // Room for the most fields any config sends (a venue's nine).
  constexpr std::size_t kUsualFields = 10;
  if (fields_.empty()) fields_.reserve(kUsualFields);
  fields_.push_back({name, std::move(text)});
}

std::string FormFields::encode() {
  // Names are unique, so any sort gives byte order, as std::map's keys have.
  std::sort(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) { return a.name < b.name; });
  return encodePairs([this](const auto& visit) {
    for (const Field& field : fields_) visit(field.name, field.text);
  });
}

}  // namespace larkwire::detail
