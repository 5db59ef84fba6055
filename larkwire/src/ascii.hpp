// ascii.hpp: classes of ASCII bytes, case folding and hex digits.
//
// Wire texts (URLs, tokens, form fields, header values, JSON) are read byte by
// byte in ASCII terms whatever the C locale says, so none of these goes through
// <cctype>; a byte of 0x80 and above is in no class.
#pragma once

namespace larkwire::detail {

/// '0' to '9'.
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
/// 'a' to 'z' and 'A' to 'Z'.
constexpr bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// A letter or a digit.
constexpr bool isAlnum(char c) noexcept { return isAlpha(c) || isDigit(c); }
/// A hex digit in either case.
constexpr bool isHexDigit(char c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
/// A control byte: below 0x20, or DEL.
constexpr bool isControl(char c) noexcept { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
/// A visible character: 0x21 ('!') to 0x7e ('~'); not the space.
constexpr bool isGraph(char c) noexcept { return c > 0x20 && c < 0x7f; }
/// c with 'A' to 'Z' folded to lower case; every other byte unchanged.
constexpr char toLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The hex digits of 0 to 15, lower case.
inline constexpr char kHexDigits[] = "0123456789abcdef";
/// The hex digits of 0 to 15, upper case.
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";

}  // namespace larkwire::detail
