#include "ascii.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace larkwire::standin::detail {
namespace {

// The process never calls setlocale, so <cctype> answers for the "C" locale: the ASCII rules.
TEST(StandinAscii, AgreesWithTheCLocaleOnEveryByte) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(isDigit(c), std::isdigit(i) != 0);
    EXPECT_EQ(isAlpha(c), std::isalpha(i) != 0);
    EXPECT_EQ(isAlnum(c), std::isalnum(i) != 0);
    EXPECT_EQ(isSpace(c), std::isspace(i) != 0);
    EXPECT_EQ(isBlank(c), std::isblank(i) != 0);
    EXPECT_EQ(isControl(c), std::iscntrl(i) != 0);
    EXPECT_EQ(isVisible(c), std::isgraph(i) != 0);
    EXPECT_EQ(toLower(c), static_cast<char>(std::tolower(i)));
    EXPECT_EQ(hexValue(c), std::isxdigit(i) != 0 ? std::stoi(std::string(1, c), nullptr, 16) : -1);
  }
}

TEST(StandinAscii, ComparesAndLowersOnlyASCIILetters) {
  EXPECT_TRUE(equalsNoCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equalsNoCase("Content-Type", "Content-Typ"));
  EXPECT_FALSE(equalsNoCase("\xc3\xa9", "\xc3\x89"));  // é and É differ: UTF-8 is left alone
  EXPECT_FALSE(equalsNoCase("[", "{"));                // 0x5B and 0x7B are not a case pair
  EXPECT_EQ(lowerCase("MarkdownV2 \xc3\x89"), "markdownv2 \xc3\x89");
}

TEST(StandinAscii, TrimsSpacesAndTabsOnly) {
  EXPECT_EQ(trimBlanks(" \t value \t "), "value");
  EXPECT_EQ(trimBlanks("\r value\r"), "\r value\r");  // a CR stays, as in header values
  EXPECT_EQ(trimBlanks(" \t "), "");
  EXPECT_EQ(trimBlanks(""), "");
}

}  // namespace
}  // namespace larkwire::standin::detail
