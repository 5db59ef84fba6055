// larkwire/types.hpp: the records the service's JSON answers decode into.
//
// Records are plain values. Optional parts are shared pointers to const records
// (absent when null); copies of a record may share them. FromJSON, ToJSON and
// DebugString work on every record declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "larkwire/error.hpp"

namespace larkwire {

/// A user or bot account.
struct User {
  std::int64_t ID = 0;       ///< the account's identifier
  std::string FirstName{};   ///< first name
  std::string LastName{};    ///< last name; may be empty
  std::string UserName{};    ///< user name; may be empty

  /// The display text: UserName when set, else FirstName and LastName.
  std::string String() const;
};

/// A private chat, group, supergroup or channel.
struct Chat {
  std::int64_t ID = 0;               ///< the chat's identifier
  std::string Type{};                ///< "private", "group", "supergroup" or "channel"
  std::string Title{};               ///< the chat's title
  std::string UserName{};            ///< the chat's user name
  std::string FirstName{};           ///< first name
  std::string LastName{};            ///< last name
  bool AllMembersAreAdmins = false;  ///< whether all members are administrators

  /// True when Type is "private".
  bool IsPrivate() const noexcept;
  /// True when Type is "group".
  bool IsGroup() const noexcept;
  /// True when Type is "supergroup".
  bool IsSuperGroup() const noexcept;
  /// True when Type is "channel".
  bool IsChannel() const noexcept;
};

/// Hints the service attaches to some failures.
struct ResponseParameters {
  std::int64_t MigrateToChatID = 0;  ///< the chat a group moved to
  std::int64_t RetryAfter = 0;       ///< seconds to wait before asking again
};

/// The envelope of every answer of the service.
struct APIResponse {
  bool Ok = false;            ///< true when the service carried out the method
  std::string Result{};       ///< the raw JSON text of "result", exactly as received; "" when absent
  std::int64_t ErrorCode = 0; ///< the service's error code when Ok is false
  std::string Description{};  ///< the service's explanation
  std::shared_ptr<const ResponseParameters> Parameters{};  ///< absent when the answer had none
};

/// Decodes json into out by the library's reading rules (out is reset first).
/// A member of the wrong kind leaves its field empty and gives a Decode error
/// naming the first mismatch, beside the partly filled record.
template <class T>
Error FromJSON(std::string_view json, T& out);

/// Writes a record as compact JSON in its field order; fails on NaN or infinities.
template <class T>
Result<std::string> ToJSON(const T& value);

/// Renders a record with its field names, the way the debug log shows it.
template <class T>
std::string DebugString(const T& value);

}  // namespace larkwire
