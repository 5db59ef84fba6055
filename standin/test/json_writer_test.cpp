/*
 * Compares the text from appendJSONString and JsonWriter with the expected JSON, byte for byte.
 * The string test appends to an empty buffer and ties the result to isValidUTF8. The other tests
 * chain calls on one JsonWriter and read the result with text(); the calls name only keys, values
 * and containers, so the writer has to work out commas and colons from their order.
 */
#include "json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace larkwire::standin::detail {
namespace {

struct EscapeCase {
  std::string_view in, want;
};

TEST(StandinJsonWriter, EscapesQuotesControlBytesAndInvalidUTF8) {
  // Invalid input costs one U+FFFD (EF BF BD) per bad byte here: the overlong C0 AF gives two, the
  // surrogate ED A0 80 gives three. The literal "a\xff" "b" is split because b would otherwise be
  // read as a third hex digit.
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // é € 😀 unchanged
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                                       // stray byte
      {"\xc3", "\"\xEF\xBF\xBD\""},                                                  // truncated sequence
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong "/"
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    appendJSONString(out, c.in);
    EXPECT_EQ(out, c.want);
    // The replacement character appears exactly when the input is invalid. This holds only while
    // no input in the table contains U+FFFD itself.
    EXPECT_EQ(isValidUTF8(c.in), out.find("\xEF\xBF\xBD") == std::string::npos);
  }
}

TEST(StandinJsonWriter, PlacesCommasInNestedValues) {
  // The smallest 64-bit integer has no positive counterpart, so writing it by negating first would
  // overflow. The empty {} and [] check that a closed container counts as an element and the next
  // value gets its comma.
  JsonWriter w;
  w.beginObject()
      .key("ok")
      .boolean(true)
      .key("n")
      .integer(std::numeric_limits<std::int64_t>::min())
      .key("list")
      .beginArray()
      .integer(1)
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .string("x")
      .endArray()
      .key("raw")
      .raw(R"({"a":1})")
      .key("f")
      .boolean(false)
      .endObject();
  EXPECT_EQ(w.text(), R"({"ok":true,"n":-9223372036854775808,"list":[1,{},[],"x"],"raw":{"a":1},"f":false})");
}

TEST(StandinJsonWriter, WritesRealsShortestAndNonFiniteAsNull) {
  struct Case {
    double in;
    std::string_view want;
  };
  const Case cases[] = {
      {40.0, "40"},
      {-73.98, "-73.98"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    JsonWriter w;
    // Each number is written twice so the comma after it is checked too: 40.0 gives [40,40], and
    // NaN gives [null,null].
    w.beginArray().real(c.in).real(c.in).endArray();
    EXPECT_EQ(w.text(), "[" + std::string(c.want) + "," + std::string(c.want) + "]");
  }
}

}  // namespace
}  // namespace larkwire::standin::detail
