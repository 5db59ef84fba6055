// larkwire/markup.hpp: the reply markup every config carries, one type for all of them.
//
//   cfg.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("Yes", "y")));
//   edit.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(NewInlineKeyboardButtonData("No", "n")));
//   cfg.ReplyMarkup = NewRemoveKeyboard();
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "larkwire/records/all.hpp"

namespace larkwire {

namespace detail {

/// True for the four records a reply markup can hold.
template <class T>
inline constexpr bool kIsMarkupKind =
    std::is_same_v<T, InlineKeyboardMarkup> || std::is_same_v<T, ReplyKeyboardMarkup> ||
    std::is_same_v<T, ReplyKeyboardRemove> || std::is_same_v<T, ForceReply>;

/// True for a shared pointer to one of the four records.
template <class T>
inline constexpr bool kIsMarkupPointer = false;
template <class K>
inline constexpr bool kIsMarkupPointer<std::shared_ptr<K>> = kIsMarkupKind<std::remove_const_t<K>>;

/// False for every T; lets a static_assert wait until a template is used.
template <class T>
inline constexpr bool kNeverMarkup = false;

}  // namespace detail

/// A reply markup: one of InlineKeyboardMarkup, ReplyKeyboardMarkup, ReplyKeyboardRemove and
/// ForceReply, or none, which is never sent. It holds its keyboard by value: a copy made at
/// assignment, so the keyboard a caller assigned stays the caller's.
struct Markup
    : std::variant<std::monostate, InlineKeyboardMarkup, ReplyKeyboardMarkup, ReplyKeyboardRemove, ForceReply> {
  /// No markup.
  Markup() noexcept = default;
  /// No markup, as a null keyboard pointer was.
  Markup(std::nullptr_t) noexcept {}  // NOLINT: implicit on purpose
  /// No markup.
  Markup(std::monostate) noexcept {}  // NOLINT: implicit on purpose
  /// An inline keyboard, under the message.
  Markup(InlineKeyboardMarkup keyboard) : variant(std::move(keyboard)) {}  // NOLINT: implicit on purpose
  /// A reply keyboard, in place of the user's keyboard.
  Markup(ReplyKeyboardMarkup keyboard) : variant(std::move(keyboard)) {}  // NOLINT: implicit on purpose
  /// The removal of a reply keyboard.
  Markup(ReplyKeyboardRemove removal) : variant(std::move(removal)) {}  // NOLINT: implicit on purpose
  /// A request that the user replies to the message.
  Markup(ForceReply force) : variant(std::move(force)) {}  // NOLINT: implicit on purpose
  /// A copy of the keyboard behind a pointer, as edit configs once held it; none when null.
  template <class P>
  requires detail::kIsMarkupPointer<P> Markup(const P& keyboard) {  // NOLINT: implicit on purpose
    if (keyboard) emplace<std::remove_const_t<typename P::element_type>>(*keyboard);
  }
  /// Anything else is refused with a message; asserted rather than constrained, as a failed
  /// constraint on a conversion only shows as a list of candidates that names no reason.
  template <class T>
  requires(!detail::kIsMarkupKind<std::remove_cvref_t<T>> && !detail::kIsMarkupPointer<std::remove_cvref_t<T>> &&
           !std::is_same_v<std::remove_cvref_t<T>, Markup> && !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t> &&
           !std::is_same_v<std::remove_cvref_t<T>, std::monostate>) Markup(T&& /*other*/) {  // NOLINT: implicit
    static_assert(detail::kNeverMarkup<T>,
                  "a reply markup holds an InlineKeyboardMarkup, ReplyKeyboardMarkup, ReplyKeyboardRemove or "
                  "ForceReply: write cfg.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(button)), "
                  "NewReplyKeyboard(NewKeyboardButtonRow(NewKeyboardButton(\"text\"))) or NewRemoveKeyboard()");
  }

  /// True when a keyboard is held.
  explicit operator bool() const noexcept { return index() != 0; }
  /// The held keyboard when it is a K, else null.
  template <class K>
  const K* As() const noexcept {
    static_assert(detail::kIsMarkupKind<K>,
                  "a reply markup holds an InlineKeyboardMarkup, ReplyKeyboardMarkup, ReplyKeyboardRemove or "
                  "ForceReply");
    return std::get_if<K>(static_cast<const variant*>(this));
  }
};

}  // namespace larkwire
