#include "form.hpp"

#include <array>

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

std::string encodeForm(const Values& values) {
  // Sized once for every field, then written in place.
  std::size_t size = 0;
  for (const auto& [name, list] : values) {
    for (const auto& value : list) size += formEscapedSize(name) + formEscapedSize(value) + 2;
  }
  std::string out;
  out.resize(size);
  char* at = out.data();
  // std::map orders names by std::string's comparison, which is byte order.
  for (const auto& [name, list] : values) {
    for (const auto& value : list) {
      if (at != out.data()) *at++ = '&';
      at = writeEscaped(at, name);
      *at++ = '=';
      at = writeEscaped(at, value);
    }
  }
  out.resize(static_cast<std::size_t>(at - out.data()));  // the first field has no "&"
  return out;
}

}  // namespace larkwire::detail
