// Parsing URL references: the parts of good ones, the refusal of bad ones, and
// the link of a message entity.
#include "larkwire/url.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "larkwire/types.hpp"
#include "test_support.hpp"

namespace larkwire::test {
namespace {

using larkwire::testing::HasError;

struct GoodCase {
  std::string_view text, scheme, user_info, host, port, path, query, fragment;
};
constexpr GoodCase kGoodCases[] = {
    {"https://api.example.org/bot123:ABC-def/getMe", "https", "", "api.example.org", "", "/bot123:ABC-def/getMe", "",
     ""},
    {"https://user:p%40ss@example.org:8443/a/b;c?x=1&y=%2F/?z#top/?", "https", "user:p%40ss", "example.org", "8443",
     "/a/b;c", "x=1&y=%2F/?z", "top/?"},
    {"HTTP://EXAMPLE.ORG", "HTTP", "", "EXAMPLE.ORG", "", "", "", ""},
    {"http://example.org:/", "http", "", "example.org", "", "/", "", ""},
    {"http://host:65535", "http", "", "host", "65535", "", "", ""},
    {"http://[::1]:8080/x", "http", "", "[::1]", "8080", "/x", "", ""},
    {"http://[2001:db8:0:0:0:0:2:1]/", "http", "", "[2001:db8:0:0:0:0:2:1]", "", "/", "", ""},
    {"http://[1:2:3:4:5:6:7::]/", "http", "", "[1:2:3:4:5:6:7::]", "", "/", "", ""},
    {"http://[::ffff:192.0.2.128]/", "http", "", "[::ffff:192.0.2.128]", "", "/", "", ""},
    {"http://[fe80::1%25eth0]/", "http", "", "[fe80::1%25eth0]", "", "/", "", ""},
    {"http://[v7.fe80::a+en1]/", "http", "", "[v7.fe80::a+en1]", "", "/", "", ""},
    {"http://192.0.2.1/", "http", "", "192.0.2.1", "", "/", "", ""},
    {"file:///etc/hosts", "file", "", "", "", "/etc/hosts", "", ""},
    {"mailto:someone@example.org", "mailto", "", "", "", "someone@example.org", "", ""},
    {"urn:isbn:0451450523", "urn", "", "", "", "isbn:0451450523", "", ""},
    {"tg://resolve?domain=larkbot", "tg", "", "resolve", "", "", "domain=larkbot", ""},
    {"https://ru.example.org/wiki/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "https", "", "ru.example.org", "",
     "/wiki/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "", ""},
    {"//example.org/x", "", "", "example.org", "", "/x", "", ""},
    {"/relative/path?q", "", "", "", "", "/relative/path", "q", ""},
    {"relative/a:b", "", "", "", "", "relative/a:b", "", ""},
    {"./a:b", "", "", "", "", "./a:b", "", ""},
    {"?only=query", "", "", "", "", "", "only=query", ""},
    {"#only-fragment", "", "", "", "", "", "", "only-fragment"},
    {"", "", "", "", "", "", "", ""},
};

TEST(URL, ParsesReferencesIntoParts) {
  for (const auto& c : kGoodCases) {
    SCOPED_TRACE(c.text);
    auto [url, err] = URL::Parse(c.text);
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(url.String(), c.text);
    EXPECT_EQ(url.Scheme(), c.scheme);
    EXPECT_EQ(url.IsAbsolute(), !c.scheme.empty());
    EXPECT_EQ(url.UserInfo(), c.user_info);
    EXPECT_EQ(url.Host(), c.host);
    EXPECT_EQ(url.Port(), c.port);
    EXPECT_EQ(url.Path(), c.path);
    EXPECT_EQ(url.Query(), c.query);
    EXPECT_EQ(url.Fragment(), c.fragment);
  }
}

struct BadCase {
  std::string_view text, error;
};
constexpr BadCase kBadCases[] = {
    {"https://api.example.org/bot123:SECRET token/getMe", "url: invalid character in path"},
    {"http://exa mple.org/", "url: invalid character in host"},
    {"http://example.org/a\nb", "url: invalid character in path"},
    {{"http://example.org/\0", 20}, "url: invalid character in path"},
    {"http://example.org/\x7f", "url: invalid character in path"},
    {"http://example.org/<b>", "url: invalid character in path"},
    {"http://example.org/{x}", "url: invalid character in path"},
    {"http://example.org/a^b", "url: invalid character in path"},
    {"http://example.org/a`b", "url: invalid character in path"},
    {"http://example.org/a|b", "url: invalid character in path"},
    {"http://example.org/a[1]", "url: invalid character in path"},
    {"http://example.org\\evil/", "url: invalid character in host"},
    {"http://example.org/?q=\"x\"", "url: invalid character in query"},
    {"http://example.org/#a#b", "url: invalid character in fragment"},
    {"http://us er@example.org/", "url: invalid character in user info"},
    {"http://a@b@example.org/", "url: invalid character in user info"},
    {"http://example.org/%zz", "url: invalid percent-escape"},
    {"http://example.org/%4", "url: invalid percent-escape"},
    {"http://example.org/?%", "url: invalid percent-escape"},
    {"http://\xC3x.org/", "url: invalid byte in host"},
    {"http://example.org/\xC2\x85", "url: invalid byte in path"},
    {"http://example.org/\xED\xA0\x80", "url: invalid byte in path"},
    {"http://example.org:80a/", "url: invalid port"},
    {"http://example.org:65536/", "url: invalid port"},
    {"http://example.org:99999999999999999999999/", "url: invalid port"},
    {"http://example.org:-1/", "url: invalid port"},
    {"http://a:b:c/", "url: invalid port"},
    {"http://[::1/", "url: invalid IP literal in host"},
    {"http://[]/", "url: invalid IP literal in host"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "url: invalid IP literal in host"},
    {"http://[1:2:3:4:5:6:7:8::]/", "url: invalid IP literal in host"},
    {"http://[:::1]/", "url: invalid IP literal in host"},
    {"http://[1::2::3]/", "url: invalid IP literal in host"},
    {"http://[12345::]/", "url: invalid IP literal in host"},
    {"http://[::g]/", "url: invalid IP literal in host"},
    {"http://[1.2.3.4]/", "url: invalid IP literal in host"},
    {"http://[::256.1.1.1]/", "url: invalid IP literal in host"},
    {"http://[::01.1.1.1]/", "url: invalid IP literal in host"},
    {"http://[fe80::1%eth0]/", "url: invalid IP literal in host"},
    {"http://[v.x]/", "url: invalid IP literal in host"},
    {"http://[::1]x/", "url: invalid host"},
    {"http://x]/", "url: invalid character in host"},
    {"1http://example.org/", "url: invalid scheme"},
    {"ht tp://example.org/", "url: invalid scheme"},
    {":no-scheme", "url: missing scheme"},
};

TEST(URL, RefusesMalformedReferencesWithoutQuotingThem) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.error);
    auto [url, err] = URL::Parse(c.text);
    EXPECT_THAT(err, HasError(c.error));
    EXPECT_EQ(err.kind(), ErrorKind::Invalid);
    EXPECT_EQ(url.String(), "");
    EXPECT_EQ(url.Host(), "");
  }
}

TEST(MessageEntity, ParseURLRefusesAnEmptyURLAndParsesAnyOther) {
  struct Case {
    MessageEntity entity;
    std::string_view url, host, error;
  };
  const Case kCases[] = {
      {{.Type = "text_link"}, "", "", "bad or empty url"},
      {{.Type = "text_link", .URL = "https://example.org/a?b"}, "https://example.org/a?b", "example.org", ""},
      {{.Type = "mention", .URL = "http://[::1]:88"}, "http://[::1]:88", "[::1]", ""},
      {{.URL = "relative/path"}, "relative/path", "", ""},
      {{.Type = "text_link", .URL = "http://a b/"}, "", "", "url: invalid character in host"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entity.URL);
    auto [url, err] = c.entity.ParseURL();
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err;
    } else {
      EXPECT_THAT(err, HasError(c.error));
    }
    EXPECT_EQ(url.String(), c.url);
    EXPECT_EQ(url.Host(), c.host);
  }
}

}  // namespace
}  // namespace larkwire::test
