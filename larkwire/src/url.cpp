#include "larkwire/url.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "ascii.hpp"
#include "json_writer.hpp"
#include "out_of_memory.hpp"

namespace larkwire {
namespace {

// The text handed to Parse may carry a bot token (file links do), so no error
// quotes it, not even in part: each names only the piece that is wrong.
Error urlError(std::string_view what) {
  std::string text = "url: ";
  text += what;
  return Error(std::move(text), ErrorKind::Invalid);
}

using detail::isAlnum;
using detail::isAlpha;
using detail::isDigit;
using detail::isHexDigit;

constexpr bool isUnreserved(char c) noexcept { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
constexpr bool isSubDelim(char c) noexcept {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// The ASCII bytes a component may hold besides unreserved ones, sub-delims and
// percent-escapes.
enum class Part { UserInfo, Host, Path, Query, Fragment };

constexpr bool extraAllowed(Part part, char c) noexcept {
  switch (part) {
    case Part::UserInfo:
      return c == ':';
    case Part::Host:
      return false;
    case Part::Path:
      return c == ':' || c == '@' || c == '/';
    case Part::Query:
    case Part::Fragment:
      return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

constexpr std::string_view partName(Part part) noexcept {
  switch (part) {
    case Part::UserInfo:
      return "user info";
    case Part::Host:
      return "host";
    case Part::Path:
      return "path";
    case Part::Query:
      return "query";
    case Part::Fragment:
      return "fragment";
  }
  return "url";
}

// Length of the non-ASCII character at s[i] when an IRI may hold it there: a
// well-formed UTF-8 sequence that is not a C1 control (U+0080..U+009F); else 0.
std::size_t iriCharLength(std::string_view s, std::size_t i) {
  std::size_t len = detail::utf8SequenceLength(s, i);
  if (len == 2 && static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return 0;
  return len;
}

// Checks the bytes of one component.
Error checkPart(std::string_view s, Part part) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) {
        return urlError("invalid percent-escape");
      }
      i += 3;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t len = iriCharLength(s, i);
      if (len == 0) return urlError("invalid byte in " + std::string(partName(part)));
      i += len;
    } else if (isUnreserved(c) || isSubDelim(c) || extraAllowed(part, c)) {
      ++i;
    } else {
      return urlError("invalid character in " + std::string(partName(part)));
    }
  }
  return {};
}

bool isScheme(std::string_view s) noexcept {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool isIPv4(std::string_view s) noexcept {
  int octets = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && s[start] == '0')) return false;
    if (++octets == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

// Groups of 1 to 4 hex digits separated by ":", with at most one "::" standing
// for one or more zero groups and an optional dotted IPv4 tail for the last two.
bool isIPv6(std::string_view s) noexcept {
  std::size_t gap = s.find("::");
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
  // Counts the groups of one side of the gap; -1 when malformed.
  auto groups = [](std::string_view side, bool ipv4_allowed) -> int {
    if (side.empty()) return 0;
    int count = 0;
    std::size_t i = 0;
    while (true) {
      std::size_t end = side.find(':', i);
      std::string_view piece = side.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (end == std::string_view::npos && ipv4_allowed && piece.find('.') != std::string_view::npos) {
        return isIPv4(piece) ? count + 2 : -1;
      }
      if (piece.empty() || piece.size() > 4) return -1;
      for (char c : piece) {
        if (!isHexDigit(c)) return -1;
      }
      ++count;
      if (end == std::string_view::npos) return count;
      i = end + 1;
    }
  };
  if (gap == std::string_view::npos) return groups(s, true) == 8;
  int before = groups(s.substr(0, gap), false);
  int after = groups(s.substr(gap + 2), true);
  return before >= 0 && after >= 0 && before + after <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view s) noexcept {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
  for (std::size_t i = 1; i < dot; ++i) {
    if (!isHexDigit(s[i])) return false;
  }
  for (std::size_t i = dot + 1; i < s.size(); ++i) {
    if (!isUnreserved(s[i]) && !isSubDelim(s[i]) && s[i] != ':') return false;
  }
  return true;
}

// The inside of "[...]": an IPv6 address, one with a zone ("%25" and a name), or
// a future form.
bool isIPLiteral(std::string_view s) noexcept {
  if (isIPvFuture(s)) return true;
  std::size_t zone = s.find('%');
  if (zone == std::string_view::npos) return isIPv6(s);
  std::string_view name = s.substr(zone);
  if (name.size() <= 3 || name.substr(0, 3) != "%25" || !isIPv6(s.substr(0, zone))) return false;
  name.remove_prefix(3);
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%') {
      if (i + 2 >= name.size() || !isHexDigit(name[i + 1]) || !isHexDigit(name[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(name[i])) {
      return false;
    }
  }
  return true;
}

bool isPort(std::string_view s) noexcept {
  long value = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;
  }
  return true;
}

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

// The text is split as RFC 3986 (appendix B) does, then each part is checked
// against its own grammar.
Result<URL> URL::Parse(std::string_view text) {
  return detail::guardMemory([text]() -> Result<URL> {
    URL url;
    std::size_t i = 0;
    const std::size_t end = text.size();

    std::size_t first_delim = text.find_first_of(":/?#");
    // A ":" before any "/", "?" or "#" ends a scheme; a relative reference may
    // not hold one there, so an empty or malformed scheme is refused.
    if (first_delim != kNone && text[first_delim] == ':') {
      if (first_delim == 0) return {{}, urlError("missing scheme")};
      if (!isScheme(text.substr(0, first_delim))) return {{}, urlError("invalid scheme")};
      url.scheme_ = {0, first_delim};
      i = first_delim + 1;
    }

    if (text.substr(i, 2) == "//") {
      std::size_t start = i + 2;
      std::size_t stop = text.find_first_of("/?#", start);
      if (stop == kNone) stop = end;
      std::string_view authority = text.substr(start, stop - start);
      std::size_t host_pos = start;
      if (std::size_t at = authority.rfind('@'); at != kNone) {
        if (Error err = checkPart(authority.substr(0, at), Part::UserInfo)) return {{}, err};
        url.user_info_ = {start, at};
        host_pos = start + at + 1;
      }
      std::string_view host_port = text.substr(host_pos, stop - host_pos);
      std::size_t host_len = 0;
      if (!host_port.empty() && host_port[0] == '[') {
        std::size_t close = host_port.find(']');
        if (close == kNone || !isIPLiteral(host_port.substr(1, close - 1))) {
          return {{}, urlError("invalid IP literal in host")};
        }
        host_len = close + 1;
        if (host_len < host_port.size() && host_port[host_len] != ':') return {{}, urlError("invalid host")};
      } else {
        host_len = host_port.find(':');
        if (host_len == kNone) host_len = host_port.size();
        if (Error err = checkPart(host_port.substr(0, host_len), Part::Host)) return {{}, err};
      }
      url.host_ = {host_pos, host_len};
      if (host_len < host_port.size()) {
        std::string_view port = host_port.substr(host_len + 1);
        if (!isPort(port)) return {{}, urlError("invalid port")};
        url.port_ = {host_pos + host_len + 1, port.size()};
      }
      i = stop;
    }

    std::size_t path_end = text.find_first_of("?#", i);
    if (path_end == kNone) path_end = end;
    std::string_view path = text.substr(i, path_end - i);
    if (Error err = checkPart(path, Part::Path)) return {{}, err};
    url.path_ = {i, path.size()};
    i = path_end;

    if (i < end && text[i] == '?') {
      std::size_t query_end = text.find('#', i);
      if (query_end == kNone) query_end = end;
      if (Error err = checkPart(text.substr(i + 1, query_end - i - 1), Part::Query)) return {{}, err};
      url.query_ = {i + 1, query_end - i - 1};
      i = query_end;
    }
    if (i < end && text[i] == '#') {
      if (Error err = checkPart(text.substr(i + 1), Part::Fragment)) return {{}, err};
      url.fragment_ = {i + 1, end - i - 1};
    }

    url.text_.assign(text);
    return {std::move(url), {}};
  });
}

std::string_view URL::Scheme() const noexcept { return part(scheme_); }
std::string_view URL::UserInfo() const noexcept { return part(user_info_); }
std::string_view URL::Host() const noexcept { return part(host_); }
std::string_view URL::Port() const noexcept { return part(port_); }
std::string_view URL::Path() const noexcept { return part(path_); }
std::string_view URL::Query() const noexcept { return part(query_); }
std::string_view URL::Fragment() const noexcept { return part(fragment_); }

}  // namespace larkwire
