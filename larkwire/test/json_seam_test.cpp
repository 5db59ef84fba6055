// The simdjson seam against simdjson's public DOM: the structural positions the
// walk reads and the tape JsonValue reads must describe the same values the DOM
// finds. A simdjson upgrade that changes either fails here first.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "json_reader.hpp"
#include "simdjson_seam.hpp"

namespace larkwire::test {
namespace {

using detail::JsonValue;

// Strings with every escape and a surrogate pair, raw UTF-8 of 2, 3 and 4 bytes,
// integers at the edges of 64 bits, doubles large and small, literals, empty
// containers, nesting, and white space of every kind between the tokens.
constexpr std::string_view kFixture =
    "{\"s\":\"plain\", \"e\" : \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\",\n"
    "\t\"u\":\"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80\",\r\n"
    " \"n\":[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615,1.5,-2.5e-300,1E308,0.1],"
    "\"t\":true,\"f\":false,\"z\":null,\"o\":{},\"a\":[ ],\"\":\"\","
    "\"d\":{\"x\":[[{\"y\":[1,{}]}]],\"k\\u00e9y\":-0.0}}";

// The positions the first stage should find, by JSON's grammar: each of {}[]:,
// and the first byte of each string, number and literal.
std::vector<std::uint32_t> expectedStructurals(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint32_t>(i));
    if (c == '"') {
      for (++i; text[i] != '"'; ++i) {
        i += text[i] == '\\' ? 1 : 0;
      }
      ++i;
    } else if (std::string_view("{}[]:,").find(c) != std::string_view::npos) {
      ++i;
    } else {
      while (i < text.size() && std::string_view("{}[]:, \t\n\r").find(text[i]) == std::string_view::npos) {
        ++i;
      }
    }
  }
  return out;
}

std::vector<std::uint32_t> indexed(const simdjson::padded_string& text) {
  detail::seam::Structurals found;
  if (!detail::seam::indexStructurals(text.data(), text.size(), found)) {
    ADD_FAILURE() << "the first stage refused the text";
    return {};
  }
  EXPECT_EQ(found.positions[found.count], text.size()) << "the position after the last is the text's length";
  return {found.positions, found.positions + found.count};
}

// What a token at a position is, by its first byte: '0' stands for a number.
char tokenKind(char first) { return first == '-' || (first >= '0' && first <= '9') ? '0' : first; }

// The kinds of the tokens the DOM holds, in text order, as tokenKind names them;
// numbers gets each number, to be read again from the text at its position.
void domTokens(simdjson::dom::element e, std::string& kinds, std::vector<simdjson::dom::element>& numbers) {
  switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
      kinds += '{';
      bool first = true;
      for (const simdjson::dom::key_value_pair member : simdjson::dom::object(e)) {
        kinds += first ? "\":" : ",\":";
        first = false;
        domTokens(member.value, kinds, numbers);
      }
      kinds += '}';
      return;
    }
    case simdjson::dom::element_type::ARRAY: {
      kinds += '[';
      bool first = true;
      for (const simdjson::dom::element item : simdjson::dom::array(e)) {
        if (!first) {
          kinds += ',';
        }
        first = false;
        domTokens(item, kinds, numbers);
      }
      kinds += ']';
      return;
    }
    case simdjson::dom::element_type::STRING:
      kinds += '"';
      return;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE:
      kinds += '0';
      numbers.push_back(e);
      return;
    case simdjson::dom::element_type::BOOL:
      kinds += bool(e) ? 't' : 'f';
      return;
    case simdjson::dom::element_type::NULL_VALUE:
      kinds += 'n';
      return;
  }
}

TEST(SimdjsonSeam, StructuralsAreWhereTheDomFindsItsTokens) {
  const simdjson::padded_string text(kFixture);
  const std::vector<std::uint32_t> positions = indexed(text);
  EXPECT_EQ(positions, expectedStructurals(kFixture));

  simdjson::dom::parser parser;
  simdjson::dom::element root;
  ASSERT_EQ(parser.parse(text).get(root), simdjson::SUCCESS);
  std::string want_kinds;
  std::vector<simdjson::dom::element> numbers;
  domTokens(root, want_kinds, numbers);
  std::string kinds;
  std::size_t number = 0;
  for (const std::uint32_t p : positions) {
    kinds += tokenKind(kFixture[p]);
    if (kinds.back() != '0' || number >= numbers.size()) {
      continue;
    }
    // The number's text from its position reads as the DOM's value.
    const simdjson::dom::element want = numbers[number++];
    const char* first = kFixture.data() + p;
    const char* last = kFixture.data() + kFixture.size();
    SCOPED_TRACE(std::string(first, std::min<std::size_t>(24, kFixture.size() - p)));
    if (want.is_int64()) {
      std::int64_t v = 0;
      EXPECT_EQ(std::from_chars(first, last, v).ec, std::errc{});
      EXPECT_EQ(v, std::int64_t(want));
    } else if (want.is_uint64()) {
      std::uint64_t v = 0;
      EXPECT_EQ(std::from_chars(first, last, v).ec, std::errc{});
      EXPECT_EQ(v, std::uint64_t(want));
    } else {
      double v = 0;
      EXPECT_EQ(std::from_chars(first, last, v).ec, std::errc{});
      EXPECT_EQ(v, double(want));
    }
  }
  EXPECT_EQ(kinds, want_kinds);
  EXPECT_EQ(number, numbers.size());
}

TEST(SimdjsonSeam, TheFirstStageRefusesBadBytesAndGrowsForLargeTexts) {
  struct Case {
    const char* name;
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"valid", "[\"a\\u0001\",1]", true},
      {"bad UTF-8 in a string", "[\"a\xFF\"]", false},
      {"bad UTF-8 outside strings", "[1,\xC3]", false},
      {"overlong UTF-8", "[\"\xC0\xAF\"]", false},
      {"unclosed string", "[\"abc]", false},
      {"control byte in a string", "[\"a\x01z\"]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const simdjson::padded_string text(c.text);
    detail::seam::Structurals found;
    EXPECT_EQ(detail::seam::indexStructurals(text.data(), text.size(), found), c.accepted);
  }
  // Past the first capacity, past the capacity kept between texts, and small again.
  for (const std::size_t items : {std::size_t{3000}, std::size_t{3} << 20, std::size_t{2}}) {
    SCOPED_TRACE(items);
    std::string array = "[";
    for (std::size_t i = 0; i < items; ++i) {
      array += i == 0 ? "7" : ",7";
    }
    array += ']';
    const simdjson::padded_string text(array);
    const std::vector<std::uint32_t> positions = indexed(text);
    ASSERT_EQ(positions.size(), 2 * items + 1);
    EXPECT_EQ(positions[2 * items - 1], array.size() - 2) << "the last item";
  }
}

// Compares a value read off the tape with the DOM's reading of it.
void expectSameValue(JsonValue v, simdjson::dom::element e, const std::string& path) {
  SCOPED_TRACE(path);
  switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
      ASSERT_EQ(v.kind(), JsonValue::Kind::Object);
      std::vector<std::pair<std::string_view, JsonValue>> members;
      detail::forEachMember(v, [&](std::string_view key, JsonValue value) { members.emplace_back(key, value); });
      const simdjson::dom::object object(e);
      ASSERT_EQ(members.size(), object.size());
      EXPECT_EQ(v.count(), object.size());
      std::size_t i = 0;
      for (const simdjson::dom::key_value_pair member : object) {
        EXPECT_EQ(members[i].first, member.key);
        expectSameValue(members[i].second, member.value, path + "." + std::string(member.key));
        ++i;
      }
      return;
    }
    case simdjson::dom::element_type::ARRAY: {
      ASSERT_EQ(v.kind(), JsonValue::Kind::Array);
      std::vector<JsonValue> items;
      detail::forEachItem(v, [&](JsonValue item) { items.push_back(item); });
      const simdjson::dom::array array(e);
      ASSERT_EQ(items.size(), array.size());
      EXPECT_EQ(v.count(), array.size());
      std::size_t i = 0;
      for (const simdjson::dom::element item : array) {
        expectSameValue(items[i], item, path + "[" + std::to_string(i) + "]");
        ++i;
      }
      return;
    }
    case simdjson::dom::element_type::STRING:
      ASSERT_EQ(v.kind(), JsonValue::Kind::String);
      EXPECT_EQ(v.string(), std::string_view(e));
      return;
    case simdjson::dom::element_type::INT64:
      ASSERT_EQ(v.kind(), JsonValue::Kind::Int64);
      EXPECT_EQ(v.number<std::int64_t>(), std::int64_t(e));
      return;
    case simdjson::dom::element_type::UINT64:
      ASSERT_EQ(v.kind(), JsonValue::Kind::Uint64);
      EXPECT_EQ(v.number<std::uint64_t>(), std::uint64_t(e));
      return;
    case simdjson::dom::element_type::DOUBLE: {
      ASSERT_EQ(v.kind(), JsonValue::Kind::Double);
      const double want = double(e);
      const double got = v.number<double>();
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << got << " vs " << want;
      return;
    }
    case simdjson::dom::element_type::BOOL:
      EXPECT_EQ(v.kind(), bool(e) ? JsonValue::Kind::True : JsonValue::Kind::False);
      EXPECT_EQ(v.boolean(), bool(e));
      return;
    case simdjson::dom::element_type::NULL_VALUE:
      EXPECT_EQ(v.kind(), JsonValue::Kind::Null);
      return;
  }
}

TEST(SimdjsonSeam, TheTapeHoldsWhatTheDomReads) {
  const simdjson::padded_string text(kFixture);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  ASSERT_EQ(parser.parse(text).get(root), simdjson::SUCCESS);
  expectSameValue(JsonValue(detail::seam::parsedTape(parser), detail::seam::kRootValue), root, "parsed");

  // A document of the caller's own: the tape lies in it, not in the parser.
  simdjson::dom::document doc;
  simdjson::dom::element own_root;
  ASSERT_EQ(parser.parse_into_document(doc, text).get(own_root), simdjson::SUCCESS);
  const simdjson::padded_string other(std::string_view("[7]"));
  ASSERT_EQ(parser.parse(other).error(), simdjson::SUCCESS);
  expectSameValue(JsonValue(doc, detail::seam::kRootValue), own_root, "document");
}

}  // namespace
}  // namespace larkwire::test
