// Misuses of the dispatcher that the compiler refuses; dispatcher_compile_fail.cmake compiles
// this file once per case (LARKWIRE_CASE_<name>) and checks the message.
#include "larkwire/dispatch/dispatcher.hpp"

namespace {

class Echo final : public larkwire::dispatch::Handling {
 public:
  void Handle(const larkwire::BotAPI& /*bot*/, const larkwire::Update& /*update*/) override {}
  std::vector<std::string> Kinds() const override { return {}; }
};

[[maybe_unused]] void use(const std::shared_ptr<larkwire::BotAPI>& bot) {
#if defined(LARKWIRE_CASE_fine)
  Echo echo;
  larkwire::dispatch::Dispatcher dispatcher(bot, echo, {.Workers = 4});
  const Echo& named = echo;
  static_cast<void>(named);
#elif defined(LARKWIRE_CASE_temporary_handling)
  larkwire::dispatch::Dispatcher dispatcher(bot, Echo{});
#elif defined(LARKWIRE_CASE_not_a_handling)
  auto handler = [](const larkwire::Update&) {};
  larkwire::dispatch::Dispatcher dispatcher(bot, handler);
#endif
}

}  // namespace
