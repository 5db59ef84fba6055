/*
 * Checks how formatText turns a message's text and parse mode into plain text plus entities, or
 * into the error a bot would be sent. One table holds input that must parse, the other input that
 * must be refused, and a loop runs every row through the same call. Entities are compared as the
 * JSON that writeEntities produces, so their order, their field order and the absence of unused
 * fields are all part of what is checked.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace larkwire::standin::detail {
namespace {

struct FormatCase {
  const char* name;
  // Matched without regard to case, as the rows with "MARKDOWN", "markdownv2" and "html" show. An
  // empty mode leaves markup alone, but bot commands are still found.
  std::string_view mode;
  std::string_view in;
  std::string_view want_text;
  std::string_view want_entities;  // JSON; "[]" for none
};

// Gives the entities as one JSON array, "[]" when there are none, so a row can state its
// expectation as a single string.
std::string entities(const FormattedText& t) {
  JsonWriter w;
  writeEntities(w, t.entities);
  return w.take();
}

TEST(StandinText, TurnsMarkupIntoTextAndEntities) {
  // Offsets and lengths count UTF-16 units of the resulting text, not bytes of the input. In the
  // emoji row the emoji takes 2 units, the space 1, the accented letter 1 and the next space 1, so
  // x is at 5; counting UTF-8 bytes would give 8. Where entities nest, the outer comes first: "*b
  // _i_*" becomes "b i" with bold at 0, length 3, then italic at 2, length 1.
  const FormatCase cases[] = {
      {"plain text keeps its markup", "", "*a* _b_", "*a* _b_", "[]"},
      {"a command at the start", "", "/start now", "/start now", R"([{"offset":0,"length":6,"type":"bot_command"}])"},
      {"a command naming the bot, later in the text", "", "hi /help@standin_bot", "hi /help@standin_bot",
       R"([{"offset":3,"length":17,"type":"bot_command"}])"},
      {"a slash inside a word is no command", "", "a/b and/or", "a/b and/or", "[]"},
      {"the scenario text in lower-case markdown", "markdown", "A test message from the test library in larkwire-kit",
       "A test message from the test library in larkwire-kit", "[]"},
      {"Markdown entities", "Markdown", "*bold* _it_ `c` [site](https://example.com)", "bold it c site",
       R"([{"offset":0,"length":4,"type":"bold"},{"offset":5,"length":2,"type":"italic"},)"
       R"({"offset":8,"length":1,"type":"code"},{"offset":10,"length":4,"type":"text_link","url":"https://example.com"}])"},
      {"Markdown pre with a language", "MARKDOWN", "```cpp\nint x;```", "int x;",
       R"([{"offset":0,"length":6,"type":"pre","language":"cpp"}])"},
      {"Markdown escapes", "markdown", R"(\*not bold\* a\_b)", "*not bold* a_b", "[]"},
      {"offsets count UTF-16 units", "markdown", "\xF0\x9F\x98\x80 \xC3\xA9 *x*", "\xF0\x9F\x98\x80 \xC3\xA9 x",
       R"([{"offset":5,"length":1,"type":"bold"}])"},
      {"MarkdownV2 nesting and escapes", "MarkdownV2", R"(*b _i_* __u__ ~s~ ||p|| a\.b)", "b i u s p a.b",
       R"([{"offset":0,"length":3,"type":"bold"},{"offset":2,"length":1,"type":"italic"},)"
       R"({"offset":4,"length":1,"type":"underline"},{"offset":6,"length":1,"type":"strikethrough"},)"
       R"({"offset":8,"length":1,"type":"spoiler"}])"},
      {"MarkdownV2 link and code", "markdownv2", R"([x](https://e.org/a\)b) `c\`d`)", "x c`d",
       R"([{"offset":0,"length":1,"type":"text_link","url":"https://e.org/a)b"},{"offset":2,"length":3,"type":"code"}])"},
      {"HTML tags and references", "HTML", R"(<b>b <i>i</i></b> &lt;&amp;&#33;&#x21; <a href="http://e.org">l</a>)",
       "b i <&!! l",
       R"([{"offset":0,"length":3,"type":"bold"},{"offset":2,"length":1,"type":"italic"},)"
       R"({"offset":9,"length":1,"type":"text_link","url":"http://e.org"}])"},
      {"an HTML link to an unsupported scheme keeps only its text", "html", R"(<a href="javascript:x">l</a>)", "l",
       "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes first and the mode second; both are string views, so swapping them would still
    // compile.
    auto [t, err] = formatText(c.in, c.mode);
    // An unexpected error ends the whole test here, since the text and entities are only worth
    // comparing after a successful parse.
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(t.text, c.want_text);
    EXPECT_EQ(entities(t), c.want_entities);
  }
}

struct ErrorCase {
  std::string_view mode;
  std::string_view in;
  const char* want;
};

TEST(StandinText, RefusesUnknownModesAndBrokenMarkup) {
  // Offsets in these messages count bytes of the raw input, markup included: in "*a _b* c_" the
  // underscore is byte 3. That row also shows that the innermost entity must close first, so the
  // star met inside the italic does not end the bold.
  const ErrorCase cases[] = {
      {"markdown2", "x", "Bad Request: unsupported parse_mode"},
      {"text", "x", "Bad Request: unsupported parse_mode"},
      {"Markdown", "a *b", "Bad Request: can't parse entities: Can't find end of the entity starting at byte offset 2"},
      {"Markdown", "[x](http://e.org",
       "Bad Request: can't parse entities: Can't find end of the entity starting at byte offset 0"},
      {"MarkdownV2", "larkwire-kit",
       R"(Bad Request: can't parse entities: Character '-' is reserved and must be escaped with the preceding '\')"},
      {"MarkdownV2", "*a _b* c_",
       "Bad Request: can't parse entities: Can't find end of Italic entity at byte offset 3"},
      {"MarkdownV2", "`code", "Bad Request: can't parse entities: Can't find end of Code entity at byte offset 0"},
      {"HTML", "<b>x", "Bad Request: can't parse entities: Can't find end tag corresponding to start tag \"b\""},
      {"HTML", "<b>x</i>",
       "Bad Request: can't parse entities: Unmatched end tag at byte offset 4, expected \"</b>\", found \"</i>\""},
      {"HTML", "<blink>x</blink>",
       "Bad Request: can't parse entities: Unsupported start tag \"blink\" at byte offset 0"},
      {"HTML", "a < b", "Bad Request: can't parse entities: Unclosed start tag at byte offset 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto [t, err] = formatText(c.in, c.mode);
    EXPECT_EQ(err.message(), c.want);
    // Every refusal is a 400, whether the mode or the markup is at fault.
    EXPECT_EQ(err.status(), 400);
  }
}

}  // namespace
}  // namespace larkwire::standin::detail
