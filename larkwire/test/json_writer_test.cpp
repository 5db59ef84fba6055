// Writing JSON: string escaping, number forms, and records written from their
// field tables (member order, omission, nesting, custom member types).
#include "json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/types.hpp"
#include "record_desc.hpp"
#include "record_encode.hpp"

namespace larkwire::test {

// Keyboard-shaped records: optional texts left out when absent, rows that may be null.
struct Empty {};
// Text is listed with LARKWIRE_FIELD below, so its key is written for any value; the other three
// use LARKWIRE_OPTIONAL and lose their key when absent.
struct Button {
  std::string Text{};
  std::optional<std::string> URL{};
  std::optional<std::string> CallbackData{};
  std::shared_ptr<const Empty> Game{};
};
struct Keyboard {
  // Two levels can be absent, each apart from empty: no list gives null, an empty list [], a list
  // with one absent row [null], and a list with one empty row [[]].
  std::optional<std::vector<std::optional<std::vector<Button>>>> Rows{};
};

// Content that holds a button or nothing, written through its own codec.
struct Content {
  std::shared_ptr<const Button> Held{};
};

// One member for each kind of value a table can hold. C and Omitted share a type and differ only
// in their macro, so an empty Content shows as null for one and as a missing key for the other.
struct Mixed {
  std::int64_t N = 0;
  double X = 0;
  bool B = false;
  std::string S{};
  std::optional<std::string> OS{};
  std::vector<std::int64_t> L{};
  std::optional<std::vector<double>> OL{};
  std::shared_ptr<const Empty> P{};
  Empty Plain{};
  Content C{};
  Content Omitted{};
};

}  // namespace larkwire::test

namespace larkwire::detail {

// An explicit specialization has to be declared before anything instantiates the primary template
// for Content, so it stands ahead of the table of Mixed.
template <>
struct JsonCodec<test::Content> {
  static Error encode(JsonWriter& w, const test::Content& c) { return encodeValue(w, c.Held); }
  // Tells emptiness from a written null: encode alone would give null for an empty Content, which
  // is what the plain field C shows.
  static bool absent(const test::Content& c) { return c.Held == nullptr; }
};

// clang-format off
LARKWIRE_RECORD(test::Empty)
LARKWIRE_END_RECORD(test::Empty)

LARKWIRE_RECORD(test::Button)
LARKWIRE_FIELD(test::Button, Text, "text")
LARKWIRE_OPTIONAL(test::Button, URL, "url")
LARKWIRE_OPTIONAL(test::Button, CallbackData, "callback_data")
LARKWIRE_OPTIONAL(test::Button, Game, "callback_game")
LARKWIRE_END_RECORD(test::Button)

LARKWIRE_RECORD(test::Keyboard)
LARKWIRE_FIELD(test::Keyboard, Rows, "inline_keyboard")
LARKWIRE_END_RECORD(test::Keyboard)

LARKWIRE_RECORD(test::Mixed)
LARKWIRE_FIELD(test::Mixed, N, "n")
LARKWIRE_FIELD(test::Mixed, X, "x")
LARKWIRE_FIELD(test::Mixed, B, "b")
LARKWIRE_FIELD(test::Mixed, S, "s")
LARKWIRE_FIELD(test::Mixed, OS, "os")
LARKWIRE_FIELD(test::Mixed, L, "l")
LARKWIRE_FIELD(test::Mixed, OL, "ol")
LARKWIRE_FIELD(test::Mixed, P, "p")
LARKWIRE_FIELD(test::Mixed, Plain, "plain")
LARKWIRE_FIELD(test::Mixed, C, "c")
LARKWIRE_OPTIONAL(test::Mixed, Omitted, "omitted")
LARKWIRE_END_RECORD(test::Mixed)
// clang-format on

}  // namespace larkwire::detail

namespace larkwire::test {
namespace {

using detail::encode;

struct EscapeCase {
  std::string_view in, want;
};
// The NUL case passes its length, since a view built from a bare literal would end at the first
// zero byte. The \xFF literal is split because b is a hex digit and would join the escape. Each
// byte of a malformed sequence gets its own replacement: the cut-off E2 82 gives two, the encoded
// surrogate ED A0 80 three. U+2028 and U+2029 are valid yet still escaped.
constexpr EscapeCase kEscapeCases[] = {
    {"", R"("")"},
    {"plain text", R"("plain text")"},
    {"a\"b\\c/d", R"("a\"b\\c/d")"},
    {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
    {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
    {"\x7f<>&", "\"\x7f<>&\""},
    {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    {"a\xFF"
     "b",
     R"("a\ufffdb")"},
    {"\xE2\x82", R"("\ufffd\ufffd")"},
    {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
    {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"("x\u2028y\u2029z")"},
};

TEST(JsonWriter, EscapesStrings) {
  for (const auto& c : kEscapeCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(detail::escapeJSON(c.in), c.want);
  }
}

struct NumberCase {
  double in;
  std::string_view want;
};
// The form changes at both ends: 1e20 is written out and 1e21 takes an exponent; 1e-6 is written
// out and 1e-7 takes one. Negative zero loses its sign. 9007199254740993 is 2^53 + 1, which a
// double cannot hold, so the literal itself rounds to the even neighbour ending in 2.
constexpr NumberCase kNumberCases[] = {
    {40, "40"},
    {-0.0, "0"},
    {0.1, "0.1"},
    {-1.5, "-1.5"},
    {1e21, "1e+21"},
    {1e20, "100000000000000000000"},
    {123456789012345680000.0, "123456789012345680000"},
    {9007199254740993.0, "9007199254740992"},
    {1e-6, "0.000001"},
    {1.234e-6, "0.000001234"},
    {1e-7, "1e-7"},
    {-1.5e-7, "-1.5e-7"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {0.30000000000000004, "0.30000000000000004"},
};

TEST(JsonWriter, WritesRealsInTheirShortestPlainOrExponentForm) {
  for (const auto& c : kNumberCases) {
    SCOPED_TRACE(c.want);
    detail::JsonWriter w;
    ASSERT_FALSE(w.value(c.in));
    EXPECT_EQ(w.str(), c.want);
  }
}

TEST(JsonWriter, RefusesNaNAndInfinities) {
  struct Case {
    double in;
    std::string_view error;
  };
  const Case kCases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    Mixed m;
    // The bad real comes second in a list, behind members that encode well, so the failure arises
    // midway through the record and has to travel out through list and record.
    m.OL.emplace({1.0, c.in});
    auto [json, err] = encode(m);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(err.kind(), ErrorKind::Encode);
    // A failed encode hands back no partial text, only the error.
    EXPECT_EQ(json, "");
  }
}

// The calls name only values, keys and brackets; commas and colons must come from the writer.
// Empty containers inside the array check that a closed one counts as an item, so that the next
// gets its comma.
TEST(JsonWriter, PlacesSeparators) {
  detail::JsonWriter w;
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.value(std::int64_t{-1});
  w.value(std::uint64_t{18446744073709551615u});
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.null();
  w.endArray();
  w.key("b");
  // A string literal converts to bool more readily than to a string_view, so the expected "x" also
  // pins which overload takes it.
  w.value("x");
  w.key("c");
  w.raw(R"({"y":[1]})");
  w.key("d");
  w.value(true);
  w.endObject();
  EXPECT_EQ(w.take(), R"({"a":[-1,18446744073709551615,{},[],null],"b":"x","c":{"y":[1]},"d":true})");
}

// Without data the optional stays absent and the key is left out; an empty string is present and
// is written.
Button button(std::string text, std::optional<std::string> data = std::nullopt) {
  return Button{.Text = std::move(text), .CallbackData = std::move(data)};
}

TEST(JsonWriter, WritesRecordsFromTheirTables) {
  struct Case {
    const char* name;
    Result<std::string> got;
    std::string_view want;
  };
  // OS and OL are present but empty, to be written as "" and []; the default Mixed{} case has them
  // absent and expects null.
  Mixed full{.N = -3, .X = 0.5, .B = true, .S = "s", .OS = "", .L = {1, 2}, .OL = std::vector<double>{}};
  full.P = std::make_shared<Empty>();
  full.C.Held = std::make_shared<Button>(button("b"));
  full.Omitted.Held = full.C.Held;
  // Each encode runs while this array is built, so full must have all its members set before here.
  // The raw member keeps its inner space, {"id": 1}, which shows it is copied as it stands and not
  // parsed and rewritten.
  const Case kCases[] = {
      {"absent optional parts left out", encode(button("test")), R"({"text":"test"})"},
      {"present empty optional text written", encode(button("t", "")), R"({"text":"t","callback_data":""})"},
      {"all optional parts present",
       encode(Button{.Text = "t", .URL = "u", .CallbackData = "d", .Game = std::make_shared<Empty>()}),
       R"({"text":"t","url":"u","callback_data":"d","callback_game":{}})"},
      {"record without fields", encode(Empty{}), "{}"},
      {"absent list is null", encode(Keyboard{}), R"({"inline_keyboard":null})"},
      {"present empty list", encode(Keyboard{.Rows = std::vector<std::optional<std::vector<Button>>>{}}),
       R"({"inline_keyboard":[]})"},
      {"absent row is null", encode(Keyboard{.Rows = std::vector<std::optional<std::vector<Button>>>{std::nullopt}}),
       R"({"inline_keyboard":[null]})"},
      {"rows of buttons",
       encode(Keyboard{.Rows =
                           std::vector<std::optional<std::vector<Button>>>{
                               std::vector<Button>{button("Test", "testdata")}, std::vector<Button>{}}}),
       R"({"inline_keyboard":[[{"text":"Test","callback_data":"testdata"}],[]]})"},
      {"every kind empty", encode(Mixed{}),
       R"({"n":0,"x":0,"b":false,"s":"","os":null,"l":[],"ol":null,"p":null,"plain":{},"c":null})"},
      {"every kind present", encode(full),
       R"({"n":-3,"x":0.5,"b":true,"s":"s","os":"","l":[1,2],"ol":[],"p":{},"plain":{},"c":{"text":"b"},)"
       R"("omitted":{"text":"b"}})"},
      {"raw JSON member", ToJSON(APIResponse{.Ok = true, .Result = R"({"id": 1})"}),
       R"({"ok":true,"result":{"id": 1},"error_code":0,"description":"","parameters":null})"},
      {"records of the library", ToJSON(User{.ID = 1, .FirstName = "A\""}),
       R"({"id":1,"first_name":"A\"","last_name":"","username":""})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.got.error) << c.got.error;
    EXPECT_EQ(c.got.value, c.want);
  }
}

}  // namespace
}  // namespace larkwire::test
