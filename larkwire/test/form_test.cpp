/*
 * Checks the form encoding in two layers. The first test pins encodeForm to literal strings; the
 * others then use encodeForm as the yardstick, comparing it with FormFields and with the forms
 * written directly from configs. A wrong escape or order should therefore be sought in the first
 * test before the later ones are trusted. The last test covers configs for which no direct form
 * may be written.
 */
#include "form.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "larkwire/helpers.hpp"
#include "text_forms.hpp"

namespace larkwire::detail {
namespace {

struct FormCase {
  const char* name;
  Values values;
  std::string want;
};

TEST(FormEncoding, EncodesNamesInByteOrderWithExactEscapes) {
  // Names are sorted by their raw bytes, before escaping. In the last case the name starts with
  // byte C3, which comes after "z" (7A); sorted by the escaped text, its "%" (25) would have put
  // it first.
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

// Past its inline room, in any order, with replaced, borrowed and held texts.
TEST(FormFieldsEncoding, MatchesTheValuesOfTheSameFields) {
  // Strictly descending in byte order, so every field added belongs before all earlier ones and
  // encode() cannot pass by keeping the order of the calls.
  const std::string names[] = {"m", "l", "k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a b", "A"};
  // Declared outside the loop so that it outlives every FormFields that may refer to it.
  const std::string borrowed = "kept & borrowed";
  for (std::size_t count = 0; count <= std::size(names); ++count) {
    SCOPED_TRACE(count);
    FormFields fields;
    Values values;
    for (std::size_t i = 0; i < count; ++i) {
      // Each name is set twice; the second text must replace the first, not add a second pair.
      fields.set(names[i], std::string("first"));
      if (i % 2 == 0) {
        fields.set(names[i], borrowed);
        values[names[i]] = {borrowed};
      } else {
        // This text is a temporary, gone before encode() runs, so the fields must keep it
        // themselves. With count 2 the result is "l=held+1&m=kept+%26+borrowed".
        fields.set(names[i], "held " + std::to_string(i));
        values[names[i]] = {"held " + std::to_string(i)};
      }
    }
    EXPECT_EQ(fields.encode(), encodeForm(values));
  }
}

// The form of one of the library's configs, as a send posts it.
std::optional<Result<std::string>> ownForm(const Chattable& c) {
  // An empty optional means that the chat forms do not cover this config, and only then are the
  // edit forms asked. A form that carries an error is still an answer and is returned as it is.
  auto form = chatConfigForm(c);
  return form ? form : editConfigForm(c);
}

// Keeps the concrete type on the heap, so configs of different kinds fit in one list without being
// sliced.
template <class Config>
std::unique_ptr<Chattable> held(Config c) {
  return std::make_unique<Config>(std::move(c));
}

// A send posts what the config's values() encode to, byte for byte, for every
// config kind with its optional fields unset and set.
TEST(OwnConfigForms, AreTheEncodingOfTheirValues) {
  auto full_message = NewMessage(-1001234567890, "a & b\n\xc3\xa9 + more than fifteen bytes");
  full_message.ChannelUsername = "@channel";
  full_message.ReplyToMessageID = 35;
  full_message.ParseMode = "HTML";
  full_message.DisableNotification = true;
  full_message.DisableWebPagePreview = true;
  full_message.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y")));
  auto venue = NewVenue(42, "Tower", "Main st. 1", 48.858093, -2.294694);
  venue.FoursquareID = "4b0588";
  auto contact = NewContact(42, "+123", "Ann");
  contact.LastName = "Lee";
  auto edit = NewEditMessageText(42, 35, "*new*");
  edit.ParseMode = "Markdown";
  // Given by pointer here and by value in full_message, so both ways of setting a keyboard reach
  // the comparison.
  edit.ReplyMarkup = std::make_shared<const InlineKeyboardMarkup>(
      NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("No", "n"))));
  auto inline_edit = NewEditMessageCaption(0, 0, "caption");
  inline_edit.InlineMessageID = "inline-7";
  DeleteMessageConfig deletion;
  deletion.ChatID = 42;
  deletion.MessageID = 35;

  std::vector<std::unique_ptr<Chattable>> configs;
  configs.push_back(held(NewMessage(42, "hi")));
  configs.push_back(held(full_message));
  configs.push_back(held(NewForward(42, 7, 35)));
  // An infinite longitude checks that both roads write a non-finite number alike.
  configs.push_back(held(NewLocation(42, 1.5, -std::numeric_limits<double>::infinity())));
  configs.push_back(held(NewVenue(42, "Tower", "Main st. 1", 0, 0)));
  configs.push_back(held(venue));
  configs.push_back(held(NewContact(42, "+123", "Ann")));
  configs.push_back(held(contact));
  configs.push_back(held(NewChatAction(42, "typing")));
  configs.push_back(held(NewEditMessageText(42, 35, "t")));
  configs.push_back(held(edit));
  configs.push_back(held(inline_edit));
  configs.push_back(held(NewEditMessageReplyMarkup(42, 35, InlineKeyboardMarkup{})));
  configs.push_back(held(deletion));
  for (const auto& config : configs) {
    auto [values, values_err] = config->values();
    SCOPED_TRACE(config->method() + " " + encodeForm(values));
    ASSERT_FALSE(values_err) << values_err;
    auto form = ownForm(*config);
    // Guards the dereferences below, and fails if a listed config kind stops having a direct form.
    ASSERT_TRUE(form.has_value());
    ASSERT_FALSE(form->error) << form->error;
    EXPECT_EQ(form->value, encodeForm(values));
  }
}

TEST(OwnConfigForms, GiveTheErrorOfTheirValuesAndLeaveSubclassesToThem) {
  auto unwritable = NewMessage(42, "hi");
  unwritable.ReplyToMessageID = 35;  // and by ReplyParameters: refused
  unwritable.ReplyParameters = ReplyParameters{.MessageID = 35};
  auto form = ownForm(unwritable);
  ASSERT_TRUE(form.has_value());
  ASSERT_TRUE(form->error);
  // Both roads must refuse with the same words, so a caller cannot tell which one wrote the form.
  EXPECT_EQ(form->error.message(), unwritable.values().error.message());

  // A subclass may render its own values, so it is not written for it.
  struct OwnValues : MessageConfig {
    Result<Values> values() const override { return {{{"chat_id", {"7"}}}, {}}; }
  };
  // OwnValues is a MessageConfig by inheritance, so a check that accepts derived types would write
  // the base's fields and lose its chat_id of 7. It must get no form here, as must the photo
  // share, which neither function covers.
  EXPECT_FALSE(ownForm(OwnValues{}).has_value());
  EXPECT_FALSE(ownForm(NewPhotoShare(42, "stored")).has_value());
}

}  // namespace
}  // namespace larkwire::detail
