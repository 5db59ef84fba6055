// Misuses of the records that must stop the build with a message saying why.
// compile_fail_test.cmake compiles this file once per case (LARKWIRE_CASE set
// to the case's name) and checks that the compiler refuses it with the case's
// message; the case "fine" holds the right uses beside them and must compile.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/methods/messages.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"
#include "record_desc.hpp"
#include "record_encode.hpp"

namespace larkwire::test {

// A member type with a JSON form of its own that cannot tell when it is absent.
struct Opaque {};

// A record of the test's own, for the table cases.
struct Probe {
  std::int64_t N = 0;
  std::string S{};
  std::optional<std::string> Maybe{};
  ResponseParameters Plain{};
#if defined(LARKWIRE_CASE_member_of_no_kind)
  int Small = 0;
#elif defined(LARKWIRE_CASE_member_list_of_flags)
  std::vector<bool> Flags{};
#elif defined(LARKWIRE_CASE_table_omit_codec_without_absent)
  Opaque Blob{};
#elif defined(LARKWIRE_CASE_table_not_standard_layout)

 private:
  std::int64_t hidden_ = 0;
#endif
};

// A union of the test's own: UnknownMember comes first.
#if defined(LARKWIRE_CASE_union_unknown_not_first)
struct Either : std::variant<Probe, UnknownMember> {
#else
struct Either : std::variant<UnknownMember, Probe> {
#endif
  using variant::variant;
};

}  // namespace larkwire::test

namespace larkwire::detail {

template <>
struct JsonCodec<test::Opaque> {
  static Error encode(JsonWriter& w, const test::Opaque& /*value*/) {
    w.null();
    return {};
  }
};

template <>
inline constexpr RecordUse kRecordUse<test::Probe> = RecordUse::Written;

// clang-format off
LARKWIRE_RECORD(test::Probe)
#if defined(LARKWIRE_CASE_table_empty_key)
LARKWIRE_FIELD(test::Probe, N, "")
#elif defined(LARKWIRE_CASE_table_non_ascii_key)
LARKWIRE_FIELD(test::Probe, N, "n\xC3\xA9")
#elif defined(LARKWIRE_CASE_table_repeated_key)
LARKWIRE_FIELD(test::Probe, N, "n")
LARKWIRE_FIELD(test::Probe, S, "n")
#elif defined(LARKWIRE_CASE_table_omit_record_by_value)
LARKWIRE_OPTIONAL(test::Probe, Plain, "plain")
#elif defined(LARKWIRE_CASE_table_quiet_record_by_value)
LARKWIRE_QUIET(test::Probe, Plain, "plain")
#elif defined(LARKWIRE_CASE_table_omit_codec_without_absent)
LARKWIRE_OPTIONAL(test::Probe, Blob, "blob")
#elif defined(LARKWIRE_CASE_table_out_of_order)
LARKWIRE_FIELD(test::Probe, S, "s")
LARKWIRE_FIELD(test::Probe, N, "n")
#elif defined(LARKWIRE_CASE_table_alias_of_unlisted)
LARKWIRE_FIELD(test::Probe, N, "n")
LARKWIRE_ALIAS(test::Probe, S, "text")
#elif defined(LARKWIRE_CASE_table_raw_not_text)
LARKWIRE_RAW(test::Probe, N, "n")
#elif defined(LARKWIRE_CASE_member_of_no_kind)
LARKWIRE_FIELD(test::Probe, Small, "small")
#elif defined(LARKWIRE_CASE_member_list_of_flags)
LARKWIRE_FIELD(test::Probe, Flags, "flags")
#else
LARKWIRE_FIELD(test::Probe, N, "n")
LARKWIRE_FIELD(test::Probe, S, "s")
LARKWIRE_ALIAS(test::Probe, S, "text")
LARKWIRE_OPTIONAL(test::Probe, Maybe, "maybe")
LARKWIRE_FIELD(test::Probe, Plain, "plain")
#endif
LARKWIRE_END_RECORD(test::Probe)
#if defined(LARKWIRE_CASE_keep_unknown_not_text)
LARKWIRE_KEEP_UNKNOWN(test::Probe, N)
#else
LARKWIRE_KEEP_UNKNOWN(test::Probe, S)
#endif
#if defined(LARKWIRE_CASE_registered_with_another_use)
LARKWIRE_READ(test::Probe)
#else
LARKWIRE_WRITTEN(test::Probe)
#endif

LARKWIRE_UNION(test::Either, "kind")
LARKWIRE_MEMBER(test::Either, test::Probe, "probe")
LARKWIRE_END_UNION(test::Either)
// clang-format on

}  // namespace larkwire::detail

namespace larkwire::test {

void uses(std::string_view text) {
  MessageConfig cfg = NewMessage(1, "hi");
  EditMessageTextConfig edit = NewEditMessageText(1, 2, "hi");
#if defined(LARKWIRE_CASE_encodable_from_text)
  InlineQueryResultArticle article;
  article.InputMessageContent = std::string(R"({"message_text":"hi"})");
#elif defined(LARKWIRE_CASE_markup_from_text)
  cfg.ReplyMarkup = std::string(R"({"remove_keyboard":true})");
#elif defined(LARKWIRE_CASE_markup_from_row)
  cfg.ReplyMarkup = NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y"));
#elif defined(LARKWIRE_CASE_markup_of_another_record)
  cfg.ReplyMarkup = Location{};
#elif defined(LARKWIRE_CASE_edit_markup_from_buttons)
  edit.ReplyMarkup = std::vector<InlineKeyboardButton>{NewInlineKeyboardButtonData("Yes", "y")};
#elif defined(LARKWIRE_CASE_channel_from_poller)
  UpdatesChannel channel(std::shared_ptr<detail::Poller>{});
#elif defined(LARKWIRE_CASE_generated_markup_from_text)
  SendDiceConfig dice{.ChatID = 1, .ReplyMarkup = "{}"};
#elif defined(LARKWIRE_CASE_from_json_into_int)
  int n = 0;
  static_cast<void>(FromJSON(text, n));
#elif defined(LARKWIRE_CASE_from_json_into_written_record)
  InlineKeyboardMarkup markup;
  static_cast<void>(FromJSON(text, markup));
#elif defined(LARKWIRE_CASE_from_json_into_own_written_record)
  Probe probe;
  static_cast<void>(FromJSON(text, probe));
#elif defined(LARKWIRE_CASE_to_json_of_text)
  static_cast<void>(ToJSON(std::string(text)));
#elif defined(LARKWIRE_CASE_debug_string_of_int)
  static_cast<void>(DebugString(7));
#else
  cfg.ReplyMarkup = ReplyKeyboardRemove{.RemoveKeyboard = true};
  std::vector<User> users;
  static_cast<void>(FromJSON(text, users));
  static_cast<void>(DebugString(users));
  static_cast<void>(ToJSON(NewInlineKeyboardMarkup()));
  static_cast<void>(ToJSON(Probe{}));
  static_cast<void>(DebugString(Probe{}));
  // One markup type for every config: by value, or behind a pointer as edits once took it.
  cfg.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y")));
  cfg.ReplyMarkup = NewReplyKeyboard(NewKeyboardButtonRow(NewKeyboardButton("Yes"), NewKeyboardButton("No")));
  cfg.ReplyMarkup = ForceReply{.Force = true};
  cfg.ReplyMarkup = {};
  edit.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y")));
  edit.ReplyMarkup = std::make_shared<const InlineKeyboardMarkup>(NewInlineKeyboardGrid({}, 2));
  edit.ReplyMarkup = nullptr;
  SendDiceConfig dice{.ChatID = 1, .ReplyMarkup = NewRemoveKeyboard()};
  dice.ReplyMarkup = edit.ReplyMarkup;
  InlineQueryResultArticle article;
  article.InputMessageContent = InputTextMessageContent{.Text = "hi"};
#endif
  static_cast<void>(detail::encode(Probe{}));
  static_cast<void>(detail::encode(Either{}));
}

}  // namespace larkwire::test
