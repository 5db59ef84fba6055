// larkwire/record_support.hpp: the vocabulary every record header shares.
//
// What a record is to the library (RecordUse and the concepts), the operations
// on records (ToJSON, FromJSON, DebugString), and the member types records hold
// besides plain values: Encodable, LocalTime, UnknownMember and ChatRef.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"

namespace larkwire {

namespace detail {

/// What the library does with a record; the list at the end of this header
/// gives each record's use.
enum class RecordUse {
  None,         ///< not a record
  Written,      ///< written as JSON and rendered: a record programs send
  Read,         ///< also read from JSON: a record the service sends
  ReadInLists,  ///< also read as a list of them
};

/// The use of T; RecordUse::None unless T is listed at the end of this header.
template <class T>
inline constexpr RecordUse kRecordUse = RecordUse::None;

/// True for a list of records that the service sends in lists.
template <class T>
inline constexpr bool kIsRecordList = false;
template <class T>
inline constexpr bool kIsRecordList<std::vector<T>> = kRecordUse<T> == RecordUse::ReadInLists;

}  // namespace detail

/// A record of the library: what ToJSON writes, DebugString renders and Encodable holds.
template <class T>
concept Record = (detail::kRecordUse<T> != detail::RecordUse::None);

/// A list of records the service sends in lists, such as std::vector<Update>.
template <class T>
concept RecordList = detail::kIsRecordList<T>;

/// What FromJSON reads: a record the service sends, or a RecordList.
template <class T>
concept ReadableRecord = (detail::kRecordUse<T> >= detail::RecordUse::Read) || RecordList<T>;

/// Writes a record as compact JSON in its field order; fails on NaN or infinities.
template <Record T>
LARKWIRE_EXPORT Result<std::string> ToJSON(const T& value);

/// Not a record: there is no JSON form to write.
template <class T>
Result<std::string> ToJSON(const T& /*value*/) {
  static_assert(Record<T>, "ToJSON writes a record of the library (larkwire/types.hpp), nothing else");
  return {};
}

/// Renders a record or a RecordList with its field names, the way the debug log shows it.
template <class T>
requires Record<T> || RecordList<T> LARKWIRE_EXPORT std::string DebugString(const T& value);

/// Neither a record nor a RecordList: there is no debug rendering.
template <class T>
std::string DebugString(const T& /*value*/) {
  static_assert(Record<T> || RecordList<T>,
                "DebugString renders a record of the library, or a list FromJSON reads (larkwire/types.hpp)");
  return {};
}

/// Decodes json into out by the library's reading rules (out is reset first).
/// A member of the wrong kind leaves its field empty and gives a Decode error
/// naming the first mismatch, beside the partly filled record.
template <ReadableRecord T>
LARKWIRE_EXPORT Error FromJSON(std::string_view json, T& out);

/// Not a record the service sends: there is nothing to read it with.
template <class T>
Error FromJSON(std::string_view /*json*/, T& /*out*/) {
  static_assert(ReadableRecord<T>,
                "FromJSON reads a record the service sends, or a list of them (larkwire/types.hpp), nothing else");
  return {};
}

/// A moment together with its reading in the process's local time zone.
struct LocalTime {
  std::chrono::sys_seconds Instant{};  ///< the moment, as seconds since the Unix epoch
  std::tm Local{};                     ///< its broken-down local time, as localtime_r gives it
  std::chrono::seconds UTCOffset{};    ///< offset of the local zone from UTC at that moment
  std::string Zone{};                  ///< abbreviation of the local zone at that moment, e.g. "CET"
};

/// A member of a union (ChatMember, MessageOrigin, ...) that no listed kind
/// matched, as a newer service may send; never fails the record around it.
struct UnknownMember {
  std::string JSON{};  ///< the member's JSON text as received; empty for an empty union
};

/// A chat given by its identifier or by its "@username" (JSON: a number or a string).
struct ChatRef : std::variant<std::int64_t, std::string> {
  using variant::variant;
  using variant::operator=;
};

/// Any record the library can write as JSON (a keyboard, a keyboard removal,
/// inline message content), held by value and shared by copies; empty when absent.
///   cfg.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(button));
class LARKWIRE_EXPORT Encodable {
 public:
  /// The absent value.
  Encodable() = default;
  /// Holds a copy of value; T is one of the library's records.
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Encodable>>>
  Encodable(T value)
      : holder_(std::make_shared<const Model<std::decay_t<T>>>(std::move(value))) {  // NOLINT: implicit on purpose
    // Asserted rather than constrained: a failed constraint on a conversion
    // only shows as "no match for operator=", which names no reason.
    static_assert(Record<std::decay_t<T>>,
                  "Encodable holds a record of the library (a keyboard, a keyboard removal, inline message "
                  "content), not JSON text or any other value");
  }

  /// True when a value is held.
  explicit operator bool() const noexcept { return holder_ != nullptr; }
  /// The held value's JSON text; "null" when absent; an Encode error for NaN or infinities.
  Result<std::string> ToJSON() const;
  /// The held value when it is a T, else null.
  template <class T>
  const T* As() const noexcept {
    const auto* model = dynamic_cast<const Model<T>*>(holder_.get());
    return model != nullptr ? &model->value : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual Result<std::string> encode() const = 0;
  };
  template <class T>
  struct Model final : Concept {
    explicit Model(T v) : value(std::move(v)) {}
    Result<std::string> encode() const override;
    T value;
  };
  std::shared_ptr<const Concept> holder_;
};

template <class T>
Result<std::string> Encodable::Model<T>::encode() const {
  return larkwire::ToJSON(value);
}

}  // namespace larkwire
