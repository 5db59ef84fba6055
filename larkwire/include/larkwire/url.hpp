// larkwire/url.hpp: a parsed URL reference.
//
// URL::Parse splits a URL reference into its parts (RFC 3986) and refuses text
// that is not one; String() gives the text form back exactly as it was given.
// Non-ASCII bytes are accepted where an IRI allows them, when they are valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"

namespace larkwire {

/// A parsed URL reference with a text form.
class LARKWIRE_EXPORT URL {
 public:
  /// The empty URL.
  URL() = default;

  /// Parses a URL reference; fails on bytes no URL may hold, a bad percent-escape,
  /// a bad port or IP literal. The error never quotes the text (it may hold a token).
  static Result<URL> Parse(std::string_view text);

  /// The text form, as parsed.
  const std::string& String() const noexcept { return text_; }
  /// The scheme without ":", e.g. "https"; "" for a relative reference.
  std::string_view Scheme() const noexcept;
  /// The user information before "@" in the authority, "" when none.
  std::string_view UserInfo() const noexcept;
  /// The host as written, e.g. "example.org" or "[::1]"; "" when there is no authority.
  std::string_view Host() const noexcept;
  /// The port text, "" when none.
  std::string_view Port() const noexcept;
  /// The path, e.g. "/a/b".
  std::string_view Path() const noexcept;
  /// The query without "?", "" when none.
  std::string_view Query() const noexcept;
  /// The fragment without "#", "" when none.
  std::string_view Fragment() const noexcept;
  /// True when a scheme is present.
  bool IsAbsolute() const noexcept { return !Scheme().empty(); }

 private:
  struct Span {
    std::size_t pos = 0, len = 0;
  };
  std::string_view part(Span s) const noexcept { return std::string_view(text_).substr(s.pos, s.len); }
  std::string text_;
  Span scheme_, user_info_, host_, port_, path_, query_, fragment_;
};

}  // namespace larkwire
