// ASCII byte tests, case folding and trimming for the stand-in's readers. They never look at
// the locale: a byte past 0x7F is no letter, digit or space, so UTF-8 text passes unchanged.
// The library has its own; the stand-in shares no code with what it judges.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace larkwire::standin::detail {

/// True for '0' to '9'.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
/// True for an ASCII letter of either case.
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// True for an ASCII letter or digit.
constexpr bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
/// True for what C's isspace takes: space, \t, \n, \v, \f and \r.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
/// True for a space or a tab, HTTP's optional white space.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
/// True for a control byte: below 0x20, or DEL.
constexpr bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }
/// True for a visible ASCII character: no space, control byte or byte past 0x7F.
constexpr bool isVisible(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > ' ' && b < 0x7F;
}

/// The value of a hex digit of either case, -1 for any other byte.
constexpr int hexValue(char c) {
  if (isDigit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

/// `c` lower-cased when it is 'A' to 'Z', else unchanged.
constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// `s` with 'A' to 'Z' lower-cased and every other byte unchanged.
inline std::string lowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return toLower(c); });
  return out;
}

/// True when `a` and `b` are the same but for the case of ASCII letters.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

/// `s` without the spaces and tabs at either end.
constexpr std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace larkwire::standin::detail
