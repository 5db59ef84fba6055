#include "form.hpp"

namespace larkwire::detail {

void appendFormEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
}

std::string encodeForm(const Values& values) {
  std::string out;
  // std::map orders names by std::string's comparison, which is byte order.
  for (const auto& [name, list] : values) {
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      appendFormEscaped(out, name);
      out += '=';
      appendFormEscaped(out, value);
    }
  }
  return out;
}

}  // namespace larkwire::detail
