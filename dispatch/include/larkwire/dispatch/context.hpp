// larkwire/dispatch/context.hpp: what a handler is given for one update: the update, its typed
// object, the chat and user it concerns, and shortcuts that fill in what the update implies.
//
//   auto [msg, err] = ctx.Reply("Hello!");                         // to the update's chat and topic
//   ctx.Call(larkwire::SendDiceConfig{.Emoji = "🎲"});              // any config: chat, topic, ... filled
//   ctx.Call(larkwire::SendDiceConfig{.ChatID = other_chat_id});    // what the caller set is kept
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/dispatch/match.hpp"
#include "larkwire/dispatch/update_parts.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

namespace detail {

/// What an update implies for a config; read once per shortcut, holding views into the update.
struct Implied {
  std::string_view kind;                        ///< the update's kind, for error texts
  std::int64_t chat_id = 0;                     ///< the chat it concerns; 0 for none
  std::int64_t message_id = 0;                  ///< the message it is about; 0 for none
  std::string_view inline_message_id;           ///< the inline message it is about
  std::int64_t thread_id = 0;                   ///< the forum topic of its message; 0 for none
  std::int64_t direct_messages_topic_id = 0;    ///< the direct-messages topic of its message; 0 for none
  std::string_view business_connection_id;      ///< the business connection it came through
  std::string_view callback_query_id;           ///< the button press's id
  std::string_view inline_query_id;             ///< the inline query's id
  std::string_view shipping_query_id;           ///< the shipping query's id
  std::string_view pre_checkout_query_id;       ///< the pre-checkout query's id
  std::string_view guest_query_id;              ///< the guest message's query id
  std::string_view chat_join_request_query_id;  ///< the join request's query id
};

/// Reads what the update implies.
Implied implied(const Update& update);

/// The error of a shortcut that needs `what` (e.g. "chat") where the update implies none.
Error missing(const Implied& im, std::string_view what, std::string_view member);

/// True for a std::optional member.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

/// What "left unset" is for each kind of member: 0, "", an empty list, a chat reference holding
/// 0 or "", or an absent optional (whatever an optional would hold).
inline bool unset(std::int64_t v) { return v == 0; }
inline bool unset(const std::string& v) { return v.empty(); }
inline bool unset(const ChatRef& v) {
  const auto& held = static_cast<const std::variant<std::int64_t, std::string>&>(v);
  const auto* id = std::get_if<std::int64_t>(&held);
  return id != nullptr ? *id == 0 : std::get<std::string>(held).empty();
}
template <class T>
bool unset(const std::vector<T>& v) {
  return v.empty();
}
template <class T>
bool unset(const std::optional<T>& v) {
  return !v.has_value();
}

/// Sets a member to what the update implies (an optional one is made present).
inline void put(std::int64_t& m, std::int64_t v) { m = v; }
inline void put(ChatRef& m, std::int64_t v) { m = v; }
inline void put(std::vector<std::int64_t>& m, std::int64_t v) { m.assign(1, v); }
inline void put(std::string& m, std::string_view v) { m.assign(v); }
template <class T, class V>
void put(std::optional<T>& m, V v) {
  put(m.emplace(), v);
}

/// The chat a member names by number; 0 when unset or given as "@username".
inline std::int64_t chatNumber(std::int64_t v) { return v; }
inline std::int64_t chatNumber(const ChatRef& v) {
  const auto* id = std::get_if<std::int64_t>(&static_cast<const std::variant<std::int64_t, std::string>&>(v));
  return id != nullptr ? *id : 0;
}
template <class T>
std::int64_t chatNumber(const std::optional<T>& v) {
  return v ? chatNumber(*v) : 0;
}

/// True when the config's chat is left unset: its ChatID, and a channel's user name beside it.
template <class C>
bool chatUnset(const C& c) {
  if constexpr (requires { c.ChannelUsername; }) {
    if (!c.ChannelUsername.empty()) return false;
  }
  return unset(c.ChatID);
}

/// Fills a query id member from the update, or tells that the update has none.
template <class M>
Error fillQuery(M& member, std::string_view value, const Implied& im, std::string_view what, std::string_view name) {
  if (!unset(member)) return {};
  if (value.empty()) return missing(im, what, name);
  put(member, value);
  return {};
}

/// Fills the members of c that the caller left unset from what the update implies; the rules are
/// Context::Fill's. With reply, also names the update's message in c's ReplyParameters.
template <bool kReply, class C>
Error fill(C& c, const Implied& im) {
  const std::int64_t here = im.chat_id;
  constexpr bool kHasChat = requires { c.ChatID; };
  // A config that names a message either by chat and id or by an inline message id.
  constexpr bool kAddressed = requires {
    c.ChatID;
    c.MessageID;
    c.InlineMessageID;
  };
  constexpr bool kHasMessage = requires { c.MessageID; }
  || requires { c.MessageIDs; };
  constexpr bool kHasSource = kHasMessage && requires { c.FromChatID; };
  bool to_here = false;  // the config's target is the update's chat

  if constexpr (kAddressed) {
    if (unset(c.InlineMessageID)) {
      const bool chat_unset = chatUnset(c);
      const bool message_unset = unset(c.MessageID);
      if (chat_unset && message_unset) {
        if (!im.inline_message_id.empty()) {
          put(c.InlineMessageID, im.inline_message_id);
        } else if (here != 0 && im.message_id != 0) {
          put(c.ChatID, here);
          put(c.MessageID, im.message_id);
        } else {
          return missing(im, "message", "ChatID and MessageID, or InlineMessageID");
        }
      } else if (chat_unset) {
        if (here == 0) return missing(im, "chat", "ChatID");
        put(c.ChatID, here);
      } else if (message_unset && here != 0 && chatNumber(c.ChatID) == here) {
        if (im.message_id == 0) return missing(im, "message", "MessageID");
        put(c.MessageID, im.message_id);
      }
      to_here = here != 0 && chatNumber(c.ChatID) == here;
    }
  } else if constexpr (kHasChat) {
    // An optional chat outside message addressing means something when absent (the bot's
    // default menu button; a gift to the user given instead), so it is never filled.
    if constexpr (!kIsOptional<std::remove_cvref_t<decltype(c.ChatID)>>) {
      if (chatUnset(c)) {
        if (here == 0) return missing(im, "chat", "ChatID");
        put(c.ChatID, here);
      }
    }
    to_here = here != 0 && chatNumber(c.ChatID) == here;
  }

  // The source of a copy or a forward: the update's chat unless the caller named another; the
  // message then belongs to the source, the topic and the rest to the target.
  bool messages_here = to_here;
  if constexpr (kHasSource) {
    if (unset(c.FromChatID)) {
      if (here == 0) return missing(im, "chat", "FromChatID");
      put(c.FromChatID, here);
    }
    messages_here = here != 0 && chatNumber(c.FromChatID) == here;
  }
  if constexpr (requires { c.MessageID; } && !kAddressed) {
    // An optional message id outside message addressing means something when absent (unpin
    // the latest pinned message), so only a required one is filled.
    if constexpr (!kIsOptional<std::remove_cvref_t<decltype(c.MessageID)>>) {
      if (unset(c.MessageID) && messages_here) {
        if (im.message_id == 0) return missing(im, "message", "MessageID");
        put(c.MessageID, im.message_id);
      }
    }
  }
  if constexpr (requires { c.MessageIDs; }) {
    if (unset(c.MessageIDs) && messages_here) {
      if (im.message_id == 0) return missing(im, "message", "MessageIDs");
      put(c.MessageIDs, im.message_id);
    }
  }

  if constexpr (requires { c.MessageThreadID; }) {
    if (to_here && im.thread_id != 0 && unset(c.MessageThreadID)) put(c.MessageThreadID, im.thread_id);
  }
  if constexpr (requires { c.DirectMessagesTopicID; }) {
    if (to_here && im.direct_messages_topic_id != 0 && unset(c.DirectMessagesTopicID)) {
      put(c.DirectMessagesTopicID, im.direct_messages_topic_id);
    }
  }
  if constexpr (requires { c.BusinessConnectionID; }) {
    // Beside a chat, the connection belongs to the update's chat; without one it names the
    // business account a method acts on, filled where the method requires it.
    constexpr bool kRequired = !kIsOptional<std::remove_cvref_t<decltype(c.BusinessConnectionID)>>;
    const bool applies = kHasChat ? to_here : kRequired;
    if (applies && unset(c.BusinessConnectionID)) {
      if (!im.business_connection_id.empty()) {
        put(c.BusinessConnectionID, im.business_connection_id);
      } else if (kRequired) {
        return missing(im, "business connection", "BusinessConnectionID");
      }
    }
  }

  if constexpr (requires { c.CallbackQueryID; }) {
    if (auto err = fillQuery(c.CallbackQueryID, im.callback_query_id, im, "button press", "CallbackQueryID")) {
      return err;
    }
  }
  if constexpr (requires { c.InlineQueryID; }) {
    if (auto err = fillQuery(c.InlineQueryID, im.inline_query_id, im, "inline query", "InlineQueryID")) {
      return err;
    }
  }
  if constexpr (requires { c.ShippingQueryID; }) {
    if (auto err = fillQuery(c.ShippingQueryID, im.shipping_query_id, im, "shipping query", "ShippingQueryID")) {
      return err;
    }
  }
  if constexpr (requires { c.PreCheckoutQueryID; }) {
    if (auto err =
            fillQuery(c.PreCheckoutQueryID, im.pre_checkout_query_id, im, "pre-checkout query", "PreCheckoutQueryID")) {
      return err;
    }
  }
  if constexpr (requires { c.GuestQueryID; }) {
    if (auto err = fillQuery(c.GuestQueryID, im.guest_query_id, im, "guest query", "GuestQueryID")) return err;
  }
  if constexpr (requires { c.ChatJoinRequestQueryID; }) {
    if (auto err = fillQuery(c.ChatJoinRequestQueryID, im.chat_join_request_query_id, im, "join request query",
                             "ChatJoinRequestQueryID")) {
      return err;
    }
  }

  if constexpr (kReply) {
    bool replies = !unset(c.ReplyParameters);
    if constexpr (requires { c.ReplyToMessageID; }) replies = replies || c.ReplyToMessageID != 0;
    if (!replies) {
      if (here == 0 || im.message_id == 0) return missing(im, "message to reply to", "ReplyParameters");
      ReplyParameters reply{.MessageID = im.message_id};
      if (!to_here) reply.ChatID = here;  // a reply sent to another chat names the message's own
      c.ReplyParameters = std::move(reply);
    }
  }
  return {};
}

/// True for a config whose method sends messages: what Reply and ReplyTo take. The chat comes
/// first, so a value that is no config stops there.
template <class C>
concept SendsMessage = requires(C c) {
  c.ChatID;
}
&&(std::is_same_v<ResultOf<C>, Message> || std::is_same_v<ResultOf<C>, std::vector<Message>>);

/// False for every T; lets a static_assert wait until a template is used.
template <class T>
inline constexpr bool kNever = false;

/// True when kind I's record is a T.
template <class T, std::size_t I>
inline constexpr bool kKindHolds =
    std::is_same_v<typename KindTraits<static_cast<larkwire::dispatch::Kind>(I)>::Type, T>;

/// True when some kind of update holds a T.
template <class T, std::size_t... I>
constexpr bool someKindHolds(std::index_sequence<I...> /*kinds*/) {
  return (kKindHolds<T, I> || ...);
}
template <class T>
inline constexpr bool kIsUpdateObject = someKindHolds<T>(std::make_index_sequence<kKindCount>{});

/// The update's part of the first kind whose record is a T, or null.
template <class T, std::size_t... I>
const T* objectOf(const Update& update, std::index_sequence<I...> /*kinds*/) {
  const T* found = nullptr;
  (
      [&] {
        if constexpr (kKindHolds<T, I>) {
          if (found == nullptr) found = KindTraits<static_cast<larkwire::dispatch::Kind>(I)>::Get(update);
        }
      }(),
      ...);
  return found;
}

}  // namespace detail

/// One update being handled, and the bot that handles it. Cheap to make: it holds two pointers
/// and reads the update only when asked; only a shortcut that sends allocates (its config).
/// A handler gets it from the router; it is used on the handler's thread only.
///
/// The shortcuts fill a config from the update only where the caller left a member unset (see
/// Fill), and return the call's Result, so any method of the API is a shortcut:
///   if (auto [ok, err] = ctx.AnswerCallback("Saved"); err) return err;
///   auto [msg, err] = ctx.Call(larkwire::SendPollConfig{.Question = "Tea?", .Options = options});
class Context {
 public:
  /// A context for the update, handled by the bot; both must outlive it.
  Context(const BotAPI& bot, const larkwire::Update& update) : bot_(&bot), update_(&update) {}

  /// The name of the update's kind as allowed_updates spells it ("message", "callback_query", ...).
  std::string_view Kind() const;
  /// The chat the update concerns, or null (an inline query, a poll).
  const larkwire::Chat* Chat() const;
  /// The user the update comes from or concerns, or null.
  const larkwire::User* User() const;
  /// The message the update is about: the message of a message kind, or the message a pressed
  /// button is on; null otherwise.
  const larkwire::Message* Message() const;
  /// The update's object when it is a T: `ctx.Object<larkwire::CallbackQuery>()`, the Message of
  /// any message kind, ...; null when the update holds no T.
  template <class T>
  const T* Object() const {
    static_assert(detail::kIsUpdateObject<T>,
                  "Object<T> gives the record of an update's kind: Message, CallbackQuery, InlineQuery, "
                  "ChatMemberUpdated, ...; the chat and the user are ctx.Chat() and ctx.User()");
    return detail::objectOf<T>(*update_, std::make_index_sequence<kKindCount>{});
  }
  /// The forum topic of the update's message (its message_thread_id when it is a topic
  /// message); 0 when none.
  std::int64_t ThreadID() const;
  /// The business connection the update came through; "" when none.
  std::string_view BusinessConnectionID() const;
  /// The inline message the update is about (a button pressed on one, a chosen inline result); "" when none.
  std::string_view InlineMessageID() const;

  /// Fills into config what the update implies, for each member the caller left unset
  /// (0, "", an empty list or variant, std::nullopt), and nothing else:
  /// - ChatID: the update's chat. An optional ChatID is filled only where it names a message
  ///   together with MessageID, as an alternative to InlineMessageID; elsewhere its absence has
  ///   a meaning of its own (the bot's default menu button) and is kept.
  /// - ChatID, MessageID and InlineMessageID of a config that edits or scores a message: the
  ///   update's inline message when it has one, else its chat and message; a MessageID alone
  ///   gets the update's chat beside it.
  /// - FromChatID (copies and forwards): the update's chat; MessageID(s) belong to the source.
  /// - MessageID, MessageIDs: the update's message, when they belong to the update's chat. An
  ///   optional MessageID outside message addressing is kept (unpinning without one unpins the latest).
  /// - MessageThreadID, DirectMessagesTopicID: the update's topic, only when the target is the
  ///   update's chat.
  /// - BusinessConnectionID: the update's, when the target is the update's chat, or, in a config
  ///   without a chat, when the method requires one.
  /// - CallbackQueryID, InlineQueryID, ShippingQueryID, PreCheckoutQueryID, GuestQueryID,
  ///   ChatJoinRequestQueryID: the update's query of that kind.
  /// Never filled: UserID and the other chats a config names (SenderChatID, ActorChatID,
  /// NewOwnerChatID, ...): whom a ban or a gift concerns is never guessed from the update.
  /// A member the method requires that the update cannot fill gives an error naming it.
  template <class C>
  Error Fill(C& config) const {
    return detail::fill<false>(config, detail::implied(*update_));
  }

  /// Calls the method of config, filled as Fill says, and returns the call's result.
  ///   auto [ok, err] = ctx.Call(larkwire::PinChatMessageConfig{});  // pins the update's message
  template <class C>
  Result<ResultOf<C>> Call(C config) const {
    if (auto err = Fill(config)) return {{}, std::move(err)};
    return bot_->Call(config);
  }

  /// Sends text to the update's chat (and topic, and business connection).
  Result<larkwire::Message> Reply(std::string text) const;
  /// Sends a message config (MessageConfig, PhotoConfig, SendPollConfig, ...) as Call does.
  template <class C>
  requires(!std::is_convertible_v<C, std::string_view>) auto Reply(C config) const {
    if constexpr (detail::SendsMessage<C>) {
      return Call(std::move(config));
    } else {
      static_assert(detail::kNever<C>,
                    "Reply sends a message: give it a text or the config of a method that sends one (MessageConfig, "
                    "PhotoConfig, SendPollConfig, ...); other methods go through ctx.Call(config)");
      return Result<bool>{};
    }
  }
  /// Sends text as a reply to the update's message (its reply parameters name that message).
  Result<larkwire::Message> ReplyTo(std::string text) const;
  /// Sends a message config as a reply to the update's message, unless the caller set its
  /// ReplyParameters (or ReplyToMessageID) already.
  template <class C>
  requires(!std::is_convertible_v<C, std::string_view>) auto ReplyTo(C config) const {
    if constexpr (detail::SendsMessage<C> && requires { config.ReplyParameters; }) {
      if (auto err = detail::fill<true>(config, detail::implied(*update_))) {
        return Result<ResultOf<C>>{{}, std::move(err)};
      }
      return bot_->Call(config);
    } else {
      static_assert(detail::kNever<C>,
                    "ReplyTo sends a message in reply: give it a text or the config of a method that sends one "
                    "with ReplyParameters (MessageConfig, PhotoConfig, SendPollConfig, ...)");
      return Result<bool>{};
    }
  }

  /// Answers the button press with no notice, or with text shown as a short notice.
  Result<bool> AnswerCallback(std::string text = {}) const;
  /// Answers the button press with text shown as an alert the user dismisses.
  Result<bool> AnswerCallbackAlert(std::string text) const;
  /// Replaces the text of the message the update is about (a pressed button's message, or an
  /// inline message), with no keyboard.
  Result<MessageOrBool> EditText(std::string text) const;
  /// Replaces the text of that message and its inline keyboard.
  Result<MessageOrBool> EditText(std::string text, InlineKeyboardMarkup keyboard) const;
  /// Replaces the inline keyboard of that message.
  Result<MessageOrBool> EditMarkup(InlineKeyboardMarkup keyboard) const;
  /// Sets the bot's reaction to the update's message to one emoji ("" takes it away).
  Result<bool> React(std::string emoji) const;

  /// The bot the update came to.
  const BotAPI& Bot() const { return *bot_; }
  /// The update being handled.
  const larkwire::Update& Update() const { return *update_; }

  /// What the router's filters found for the running handler: command, arguments, captures, fields.
  const Match& Matched() const { return match_; }
  /// Sets what the filters found; the router calls it before it runs a handler.
  void SetMatch(Match match) { match_ = std::move(match); }

 private:
  const BotAPI* bot_;
  const larkwire::Update* update_;
  Match match_;
};

}  // namespace larkwire::dispatch
