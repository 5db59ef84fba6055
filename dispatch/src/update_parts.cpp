// What an update is about. Covers the message kinds and button presses for now.
#include "larkwire/dispatch/update_parts.hpp"

namespace larkwire::dispatch {

namespace {

const Message* messageOf(const Update& u) {
  for (const auto* m : {&u.Message, &u.EditedMessage, &u.ChannelPost, &u.EditedChannelPost, &u.BusinessMessage,
                        &u.EditedBusinessMessage, &u.GuestMessage})
    if (*m) return m->get();
  return nullptr;
}

}  // namespace

std::string_view KindOf(const Update& u) {
  if (u.Message) return "message";
  if (u.EditedMessage) return "edited_message";
  if (u.ChannelPost) return "channel_post";
  if (u.EditedChannelPost) return "edited_channel_post";
  if (u.BusinessMessage) return "business_message";
  if (u.EditedBusinessMessage) return "edited_business_message";
  if (u.GuestMessage) return "guest_message";
  if (u.CallbackQuery) return "callback_query";
  return {};
}

const Chat* ChatOf(const Update& u) {
  if (const auto* m = messageOf(u)) return m->Chat.get();
  if (u.CallbackQuery && u.CallbackQuery->Message) return u.CallbackQuery->Message->Chat.get();
  return nullptr;
}

const User* UserOf(const Update& u) {
  if (const auto* m = messageOf(u)) return m->From.get();
  if (u.CallbackQuery) return u.CallbackQuery->From.get();
  return nullptr;
}

}  // namespace larkwire::dispatch
