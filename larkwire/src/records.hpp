// records.hpp: the field table of every record.
//
// One RecordTable specialisation per record, listing each field once, in
// declaration order: debug name, JSON key, member and (for members left out of
// the JSON when absent) Omit::WhenAbsent. Including this header gives the
// decode, encode and debugString templates for all of them.
#pragma once

#include <new>
#include <string_view>
#include <tuple>

#include "larkwire/types.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

// clang-format off: one field per line reads best.
template <>
struct RecordTable<User> {
  static constexpr std::string_view kName = "User";
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &User::ID),
      field("FirstName", "first_name", &User::FirstName),
      field("LastName", "last_name", &User::LastName),
      field("UserName", "username", &User::UserName));
};

template <>
struct RecordTable<Chat> {
  static constexpr std::string_view kName = "Chat";
  static constexpr auto kFields = std::make_tuple(
      field("ID", "id", &Chat::ID),
      field("Type", "type", &Chat::Type),
      field("Title", "title", &Chat::Title),
      field("UserName", "username", &Chat::UserName),
      field("FirstName", "first_name", &Chat::FirstName),
      field("LastName", "last_name", &Chat::LastName),
      field("AllMembersAreAdmins", "all_members_are_administrators", &Chat::AllMembersAreAdmins));
};

template <>
struct RecordTable<ResponseParameters> {
  static constexpr std::string_view kName = "ResponseParameters";
  static constexpr auto kFields = std::make_tuple(
      field("MigrateToChatID", "migrate_to_chat_id", &ResponseParameters::MigrateToChatID),
      field("RetryAfter", "retry_after", &ResponseParameters::RetryAfter));
};

template <>
struct RecordTable<APIResponse> {
  static constexpr std::string_view kName = "APIResponse";
  static constexpr auto kFields = std::make_tuple(
      field("Ok", "ok", &APIResponse::Ok),
      rawField("Result", "result", &APIResponse::Result),
      field("ErrorCode", "error_code", &APIResponse::ErrorCode),
      field("Description", "description", &APIResponse::Description),
      field("Parameters", "parameters", &APIResponse::Parameters));
};

// clang-format on

// Defined here because it reads the envelope's table.
template <class T>
Error decodeAnswer(std::string_view body, APIResponse& env, T* result) {
  env = APIResponse{};
  if (result != nullptr) *result = T{};
  try {
    ParsedJson parsed;
    if (Error err = parseJson(body, parsed)) return err;
    DecodeState state;
    state.numbers_marked = parsed.numbers_marked;
    decodeTop(parsed.root, env, state, body);
    if (result == nullptr || parsed.root.type() != simdjson::dom::element_type::OBJECT) return state.first;

    constexpr int kResultField = fieldIndex<APIResponse>("result");
    static_assert(kResultField >= 0);
    simdjson::dom::element value;
    bool found = false;
    simdjson::dom::object envelope = parsed.root.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair pair : envelope) {
      if (findField<APIResponse>(pair.key) == kResultField) {
        value = pair.value;
        found = true;
      }
    }
    if (found && value.type() != simdjson::dom::element_type::NULL_VALUE) {
      decodeTop(value, *result, state, env.Result);
    }
    return state.first;
  } catch (const std::bad_alloc&) {
    env = APIResponse{};
    if (result != nullptr) *result = T{};
    return outOfMemory(ErrorKind::Decode);
  }
}


}  // namespace larkwire::detail
