// larkwire/dispatch/callback_data.hpp: typed callback data for inline buttons. A packer turns a
// struct into a button's data, "prefix:field:field", and back; the prefix tells packers apart.
//
//   struct Vote { std::string Choice; std::int64_t Poll = 0; };
//   const CallbackPacker<Vote> kVote("vote", &Vote::Choice, &Vote::Poll);
//   auto [data, err] = kVote.Pack({"yes", 7});         // "vote:yes:7"
//   router.OnCallback(kVote, [](Context& ctx, const Vote& v) { ... });
//
// A field is a text, a bool ("1"/"0"), an integer or an enum (its number). Data longer than the 64
// bytes a button holds, or a text field holding the separator, is refused with an error; data of
// another prefix, of another number of fields or with a field that does not read is an error on
// the way back, and the packer's filter does not pass it.
#pragma once

#include <charconv>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "larkwire/dispatch/filters.hpp"
#include "larkwire/error.hpp"

namespace larkwire::dispatch {

/// The separator between the prefix and the fields of packed callback data.
inline constexpr char kCallbackSeparator = ':';
/// The most bytes a button's callback data holds.
inline constexpr std::size_t kMaxCallbackData = 64;

namespace detail {
larkwire::Error CheckPrefix(std::string_view prefix);
larkwire::Error JoinFields(std::string_view prefix, const std::vector<std::string>& fields, std::string& out);
larkwire::Error SplitFields(std::string_view prefix, std::size_t count, std::string_view data,
                            std::vector<std::string_view>& out);
larkwire::Error FieldError(std::string_view prefix, std::size_t index, std::string_view what);
Filter PackedFilter(std::string prefix, std::function<bool(std::string_view data, Match& match)> reads);

template <class V>
inline constexpr bool kPackable =
    std::is_same_v<V, std::string> || std::is_same_v<V, bool> || std::is_integral_v<V> || std::is_enum_v<V>;

template <class V>
std::string writeField(const V& v) {
  if constexpr (std::is_same_v<V, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<V, bool>) {
    return v ? "1" : "0";
  } else if constexpr (std::is_enum_v<V>) {
    return std::to_string(static_cast<std::underlying_type_t<V>>(v));
  } else {
    return std::to_string(v);
  }
}

template <class V>
bool readField(std::string_view text, V& v) {
  if constexpr (std::is_same_v<V, std::string>) {
    v.assign(text);
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (text != "0" && text != "1") {
      return false;
    }
    v = text == "1";
    return true;
  } else if constexpr (std::is_enum_v<V>) {
    std::underlying_type_t<V> n{};
    if (!readField(text, n)) {
      return false;
    }
    v = static_cast<V>(n);
    return true;
  } else {
    if (text.empty() || text.front() == '+') {
      return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size();
  }
}
}  // namespace detail

/// Packs a T into callback data and unpacks it, field by field, in the order the members are given.
template <class T>
class CallbackPacker {
 public:
  /// A packer of the prefix (not empty, without ':') and the members, each a text, bool, integer
  /// or enum member of T. A bad prefix makes every Pack and Unpack fail with its error.
  template <class... V>
  explicit CallbackPacker(std::string prefix, V T::*... members) {
    static_assert(std::is_default_constructible_v<T>, "CallbackPacker<T>: T must be default-constructible");
    static_assert((detail::kPackable<V> && ...),
                  "CallbackPacker: each member must be a std::string, a bool, an integer or an enum");
    auto core = std::make_shared<Core>();
    core->prefix = std::move(prefix);
    core->error = detail::CheckPrefix(core->prefix);
    (core->writers.push_back([members](const T& t) { return detail::writeField(t.*members); }), ...);
    (core->readers.push_back([members](std::string_view s, T& t) { return detail::readField(s, t.*members); }), ...);
    core_ = std::move(core);
  }

  /// The data of value: the prefix and each field, ':' between them; an error when a text field
  /// holds ':' or the whole is longer than 64 bytes.
  Result<std::string> Pack(const T& value) const {
    Result<std::string> out;
    if (core_->error) {
      out.error = core_->error;
      return out;
    }
    std::vector<std::string> fields;
    fields.reserve(core_->writers.size());
    for (const auto& write : core_->writers) {
      fields.push_back(write(value));
    }
    out.error = detail::JoinFields(core_->prefix, fields, out.value);
    if (out.error) {
      out.value.clear();
    }
    return out;
  }

  /// The value packed into data; an error for data of another prefix or shape, or whose field does
  /// not read as its member's type.
  Result<T> Unpack(std::string_view data) const {
    Result<T> out;
    std::vector<std::string_view> fields;
    out.error = unpack(data, out.value, fields);
    if (out.error) {
      out.value = T{};
    }
    return out;
  }

  /// The filter passing button presses whose data this packer unpacks; it sets Match::Fields.
  Filter Presses() const {
    return detail::PackedFilter(core_->prefix, [core = core_](std::string_view data, Match& match) {
      T value{};
      std::vector<std::string_view> fields;
      if (unpackWith(*core, data, value, fields)) {
        return false;
      }
      match.Fields = std::move(fields);
      return true;
    });
  }

  /// The prefix the packer's data starts with.
  const std::string& Prefix() const noexcept { return core_->prefix; }

 private:
  struct Core {
    std::string prefix;
    larkwire::Error error;
    std::vector<std::function<std::string(const T&)>> writers;
    std::vector<std::function<bool(std::string_view, T&)>> readers;
  };

  static larkwire::Error unpackWith(const Core& core, std::string_view data, T& value,
                                    std::vector<std::string_view>& fields) {
    if (core.error) {
      return core.error;
    }
    if (auto err = detail::SplitFields(core.prefix, core.readers.size(), data, fields)) {
      return err;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!core.readers[i](fields[i], value)) {
        return detail::FieldError(core.prefix, i + 1, "does not read: \"" + std::string(fields[i]) + "\"");
      }
    }
    return {};
  }

  larkwire::Error unpack(std::string_view data, T& value, std::vector<std::string_view>& fields) const {
    return unpackWith(*core_, data, value, fields);
  }

  std::shared_ptr<const Core> core_;
};

}  // namespace larkwire::dispatch
