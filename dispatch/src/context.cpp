// The context of one update: what the update implies, and the shortcuts built on Call.
#include "larkwire/dispatch/context.hpp"

#include <string>
#include <utility>

#include "larkwire/dispatch/update_parts.hpp"

namespace larkwire::dispatch {

namespace {

// Only a topic message names a topic to send to: elsewhere message_thread_id marks a reply
// thread, which a message joins by replying, not by naming the thread.
std::int64_t threadOf(const larkwire::Message* m) { return m != nullptr && m->IsTopicMessage ? m->MessageThreadID : 0; }

// The result views a string inside the update and must not outlive it. It is empty when the update
// carries neither part.
std::string_view inlineMessageOf(const larkwire::Update& u) {
  if (u.CallbackQuery) return u.CallbackQuery->InlineMessageID;
  if (u.ChosenInlineResult) return u.ChosenInlineResult->InlineMessageID;
  return {};
}

}  // namespace

namespace detail {

// Gathers the ids that can be read off the update. A part the update lacks leaves 0 or an empty
// value, which stands for "not implied", so no caller has to test the pointers again.
Implied implied(const larkwire::Update& u) {
  const larkwire::Message* m = MessageOf(u);
  const larkwire::Chat* chat = ChatOf(u);
  Implied im{.kind = KindOf(u),
             .chat_id = chat != nullptr ? chat->ID : 0,
             .message_id = MessageIDOf(u),
             .inline_message_id = inlineMessageOf(u),
             .thread_id = threadOf(m),
             .direct_messages_topic_id = m != nullptr && m->DirectMessagesTopic ? m->DirectMessagesTopic->TopicID : 0,
             .business_connection_id = BusinessConnectionOf(u)};
  if (u.CallbackQuery) im.callback_query_id = u.CallbackQuery->ID;
  if (u.InlineQuery) im.inline_query_id = u.InlineQuery->ID;
  if (u.ShippingQuery) im.shipping_query_id = u.ShippingQuery->ID;
  if (u.PreCheckoutQuery) im.pre_checkout_query_id = u.PreCheckoutQuery->ID;
  if (u.GuestMessage) im.guest_query_id = u.GuestMessage->GuestQueryID;
  if (u.ChatJoinRequest) im.chat_join_request_query_id = u.ChatJoinRequest->QueryID;
  return im;
}

// Builds the error for a value the update cannot supply. For kind "inline_query", what "chat" and
// member "ChatID" it reads: an inline_query update implies no chat: set the config's ChatID.
Error missing(const Implied& im, std::string_view what, std::string_view member) {
  std::string text;
  if (im.kind.empty()) {
    text = "an update of a kind this version does not know";
  } else {
    // Reading front() is allowed only because the empty kind took the branch above. The article
    // follows the first letter: "an edited_message", "a message".
    text = std::string_view("aeiou").find(im.kind.front()) != std::string_view::npos ? "an " : "a ";
    text += im.kind;
    text += " update";
  }
  text += " implies no ";
  text += what;
  text += ": set the config's ";
  text += member;
  return Error(std::move(text), ErrorKind::Invalid);
}

}  // namespace detail

// These accessors keep nothing: each works its answer out from the update again. The pointers
// point into the update and are null when it names no such part.
std::string_view Context::Kind() const { return KindOf(*update_); }
const larkwire::Chat* Context::Chat() const { return ChatOf(*update_); }
const larkwire::User* Context::User() const { return UserOf(*update_); }
const larkwire::Message* Context::Message() const { return MessageOf(*update_); }
// Gives 0 for a message in a reply thread outside a topic, where ThreadOf would give the thread's
// id.
std::int64_t Context::ThreadID() const { return threadOf(MessageOf(*update_)); }
std::string_view Context::BusinessConnectionID() const { return BusinessConnectionOf(*update_); }
std::string_view Context::InlineMessageID() const { return inlineMessageOf(*update_); }

// Only the text is set; the config names no chat or thread itself, and goes to Call that way.
Result<larkwire::Message> Context::Reply(std::string text) const {
  MessageConfig config;
  config.Text = std::move(text);
  return Call(std::move(config));
}

// Wraps the text in a config and leaves the replying to the overload that takes one, so both forms
// behave alike.
Result<larkwire::Message> Context::ReplyTo(std::string text) const {
  MessageConfig config;
  config.Text = std::move(text);
  return ReplyTo(std::move(config));
}

Result<bool> Context::AnswerCallback(std::string text) const {
  AnswerCallbackQueryConfig config;
  // An empty text leaves the field unset, but the query is still answered, which ends the progress
  // indicator on the pressed button.
  if (!text.empty()) config.Text = std::move(text);
  return Call(std::move(config));
}

Result<bool> Context::AnswerCallbackAlert(std::string text) const {
  return Call(AnswerCallbackQueryConfig{.Text = std::move(text), .ShowAlert = true});
}

// The result is a message or a bool because the service returns the edited message for an ordinary
// one, but just true for an inline message.
Result<MessageOrBool> Context::EditText(std::string text) const {
  EditMessageTextConfig config;
  config.Text = std::move(text);
  return Call(std::move(config));
}

Result<MessageOrBool> Context::EditText(std::string text, InlineKeyboardMarkup keyboard) const {
  EditMessageTextConfig config;
  config.Text = std::move(text);
  config.ReplyMarkup = std::move(keyboard);
  return Call(std::move(config));
}

// Sends the keyboard alone, so the message's text need not be known or repeated.
Result<MessageOrBool> Context::EditMarkup(InlineKeyboardMarkup keyboard) const {
  EditMessageReplyMarkupConfig config;
  config.ReplyMarkup = std::move(keyboard);
  return Call(std::move(config));
}

Result<bool> Context::React(std::string emoji) const {
  SetMessageReactionConfig config;
  // The list must be present even when it stays empty: an empty emoji sends an empty list, which
  // takes the bot's reaction away.
  config.Reaction.emplace();
  if (!emoji.empty()) config.Reaction->push_back(ReactionTypeEmoji{.Emoji = std::move(emoji)});
  return Call(std::move(config));
}

}  // namespace larkwire::dispatch
