// Misuses of the context that must stop the build with a message saying why.
// context_compile_fail_test.cmake compiles this file once per case (LARKWIRE_CASE set to the
// case's name) and checks the compiler's message; the case "fine" holds the right uses.
#include <string>

#include "larkwire/dispatch/context.hpp"

namespace larkwire::dispatch::context_compile_fail_test {

void uses(const Context& ctx) {
#if defined(LARKWIRE_CASE_reply_with_a_config_that_sends_nothing)
  static_cast<void>(ctx.Reply(ChatActionConfig{}));
#elif defined(LARKWIRE_CASE_reply_with_a_number)
  static_cast<void>(ctx.Reply(42));
#elif defined(LARKWIRE_CASE_reply_to_with_a_config_that_sends_nothing)
  static_cast<void>(ctx.ReplyTo(SetChatTitleConfig{}));
#elif defined(LARKWIRE_CASE_object_of_no_kind)
  static_cast<void>(ctx.Object<Chat>());
#else
  static_cast<void>(ctx.Reply("text"));
  static_cast<void>(ctx.Reply(std::string("text")));
  static_cast<void>(ctx.Reply(SendDiceConfig{}));
  static_cast<void>(ctx.Reply(MessageConfig{}));
  static_cast<void>(ctx.ReplyTo(SendMediaGroupConfig{}));
  static_cast<void>(ctx.Call(ChatActionConfig{}));
  static_cast<void>(ctx.Call(SetChatTitleConfig{}));
  static_cast<void>(ctx.Object<CallbackQuery>());
  static_cast<void>(ctx.Object<ChatMemberUpdated>());
#endif
}

}  // namespace larkwire::dispatch::context_compile_fail_test
