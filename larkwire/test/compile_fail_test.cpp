// Misuses of the records that must stop the build with a message saying why.
// compile_fail_test.cmake compiles this file once per case (LARKWIRE_CASE set
// to the case's name) and checks that the compiler refuses it with the case's
// message; the case "fine" holds the right uses beside them and must compile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "larkwire/configs.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/types.hpp"
#include "record_encode.hpp"
#include "record_table.hpp"

namespace larkwire::test {

// A record of the test's own, for the table cases.
struct Probe {
  std::int64_t N = 0;
  std::string S{};
  std::optional<std::string> Maybe{};
};

}  // namespace larkwire::test

template <>
struct larkwire::detail::RecordTable<larkwire::test::Probe> {
  using P = larkwire::test::Probe;
  static constexpr std::string_view kName = "Probe";
#if defined(LARKWIRE_CASE_table_empty_key)
  static constexpr auto kFields = std::make_tuple(field("N", "", &P::N));
#elif defined(LARKWIRE_CASE_table_non_ascii_key)
  static constexpr auto kFields = std::make_tuple(field("N", "n\xC3\xA9", &P::N));
#elif defined(LARKWIRE_CASE_table_repeated_key)
  static constexpr auto kFields = std::make_tuple(field("N", "n", &P::N), field("S", "n", &P::S));
#elif defined(LARKWIRE_CASE_table_omit_never_absent)
  static constexpr auto kFields = std::make_tuple(field("S", "s", &P::S, Omit::WhenAbsent));
#elif defined(LARKWIRE_CASE_table_misnamed)
  static constexpr auto kFields = std::make_tuple(field("N", "n", &P::N), field("Text", "s", &P::S));
#else
  static constexpr auto kFields = std::make_tuple(field("N", "n", &P::N), field("S", "s", &P::S),
                                                  field("Maybe", "maybe", &P::Maybe, Omit::WhenAbsent));
#endif
};

namespace larkwire::test {

void uses(std::string_view text) {
  MessageConfig cfg = NewMessage(1, "hi");
#if defined(LARKWIRE_CASE_encodable_from_text)
  cfg.ReplyMarkup = std::string(R"({"remove_keyboard":true})");
#elif defined(LARKWIRE_CASE_from_json_into_int)
  int n = 0;
  static_cast<void>(FromJSON(text, n));
#elif defined(LARKWIRE_CASE_from_json_into_written_record)
  InlineKeyboardMarkup markup;
  static_cast<void>(FromJSON(text, markup));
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
#endif
  static_cast<void>(detail::encode(Probe{}));
}

}  // namespace larkwire::test
