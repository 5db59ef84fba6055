/*
 * Runs parseForm over two tables of URL-encoded text. One pairs good text with the ordered name
 * and value pairs it must yield, the other pairs malformed text with the exact error message. The
 * test owns the ParsedForm that parseForm fills, and the returned Error, which tests false on
 * success, tells the two outcomes apart.
 */
#include "form.hpp"

#include <gtest/gtest.h>

namespace larkwire::standin::detail {
namespace {

struct FormGoodCase {
  const char* name;
  std::string_view text;
  ParsedForm want;
};

TEST(StandinForm, DecodesEveryEncodingTheClientMayUse) {
  // The value decoded from "%00%FF%0D%0A" is built with an explicit length of 4, because a plain
  // literal would end at its leading NUL byte.
  const FormGoodCase cases[] = {
      {"empty text has no fields", "", {}},
      {"plain pairs keep their order", "b=2&a=1", {{"b", "2"}, {"a", "1"}}},
      {"plus is a space", "text=hello+world", {{"text", "hello world"}}},
      {"escapes take either case", "x=%41%2a%2A%7e", {{"x", "A**~"}}},
      {"escaped plus and percent stay literal", "x=%2B%25", {{"x", "+%"}}},
      {"escaped bytes may be anything", "x=%00%FF%0D%0A", {{"x", std::string("\0\xff\r\n", 4)}}},
      {"repeated names keep every value", "a=1&a=2&b=3&a=4", {{"a", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}}},
      {"empty value", "a=&b=", {{"a", ""}, {"b", ""}}},
      {"only the first = splits", "a=b=c", {{"a", "b=c"}}},
      {"names are decoded too", "chat%5Fid+x=1", {{"chat_id x", "1"}}},
      {"UTF-8 passes through", "t=%C3%A9\xc3\xa9", {{"t", "\xc3\xa9\xc3\xa9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedForm got;
    EXPECT_FALSE(parseForm(c.text, got));
    EXPECT_EQ(got, c.want);
  }
}

struct FormBadCase {
  std::string_view text;
  const char* want;
};

TEST(StandinForm, RefusesMalformedTextWithoutTouchingTheFields) {
  constexpr const char* kEscape = "Bad Request: invalid form body: \"%\" not followed by two hex digits";
  const FormBadCase cases[] = {
      {"a=%", kEscape},
      {"a=%4", kEscape},
      {"a=%4g", kEscape},
      {"a=%G1", kEscape},
      {"a=% 1", kEscape},
      {"%=1", kEscape},
      {"a=1&b=%%41", kEscape},
      {"a=1&", "Bad Request: invalid form body: empty field"},
      {"&a=1", "Bad Request: invalid form body: empty field"},
      {"a=1&&b=2", "Bad Request: invalid form body: empty field"},
      {"a=1&b", "Bad Request: invalid form body: field without \"=\""},
      {"=1", "Bad Request: invalid form body: empty field name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The output starts with a field in it, so a parser that cleared it or appended as it went
    // would fail the last check. In "a=1&b" the first field is good, yet it must not show up once
    // the second is refused.
    ParsedForm got{{"kept", "1"}};
    Error err = parseForm(c.text, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(got, (ParsedForm{{"kept", "1"}}));
  }
}

}  // namespace
}  // namespace larkwire::standin::detail
