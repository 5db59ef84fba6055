#include "form.hpp"

#include <gtest/gtest.h>

namespace larkwire::detail {
namespace {

struct FormCase {
  const char* name;
  Values values;
  std::string want;
};

TEST(FormEncoding, EncodesNamesInByteOrderWithExactEscapes) {
  const FormCase cases[] = {
      {"empty", {}, ""},
      {"one", {{"chat_id", {"12"}}}, "chat_id=12"},
      {"sorted by bytes, uppercase first", {{"b", {"1"}}, {"a", {"2"}}, {"B", {"3"}}}, "B=3&a=2&b=1"},
      {"several values keep their order", {{"x", {"2", "1", "3"}}}, "x=2&x=1&x=3"},
      {"name with no values gives no pair", {{"a", {}}, {"b", {"1"}}}, "b=1"},
      {"space is plus", {{"text", {"hello world"}}}, "text=hello+world"},
      {"unreserved bytes stay", {{"t", {"AZaz09-_.~"}}}, "t=AZaz09-_.~"},
      {"reserved bytes escaped uppercase", {{"t", {"a+b&c=d/e?f#g%h*"}}}, "t=a%2Bb%26c%3Dd%2Fe%3Ff%23g%25h%2A"},
      {"control bytes and UTF-8", {{"t", {"\n\x01\xc3\xa9"}}}, "t=%0A%01%C3%A9"},
      {"names are escaped too", {{"a b", {"c"}}}, "a+b=c"},
      {"empty value", {{"caption", {""}}}, "caption="},
      {"non-ASCII names sort after ASCII", {{"\xc3\xa9", {"1"}}, {"z", {"2"}}}, "z=2&%C3%A9=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeForm(c.values), c.want);
  }
}

}  // namespace
}  // namespace larkwire::detail
