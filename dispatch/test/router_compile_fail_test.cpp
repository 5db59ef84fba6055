// Misuses of the router that must stop the build with a message saying why.
// router_compile_fail_test.cmake compiles this file once per case (LARKWIRE_CASE_<name> set) and
// checks that the compiler refuses it with the case's message; the case "fine" holds the right
// uses beside them and must compile.
#include <memory>
#include <string>

#include "larkwire/dispatch.hpp"

namespace larkwire::dispatch::compile_fail {

struct Vote {
  std::string Choice;
  double Share = 0;
};

void uses(Router& router) {
#if defined(LARKWIRE_CASE_fine)
  router.OnCallbackQuery([](Context&, const CallbackQuery&) {});
  router.OnMessage(Text("x"), [](Context&) { return larkwire::Error(); });
  router.On(Text("x"), [](Context&, const Message&) { return Outcome::Pass(); });
  router.OnCommand("start", [](Context&, const Message&) {});
  router.Use([](Context&, Next next) { next(); });
  router.Use([](Context&, Next next) -> larkwire::Error {
    next();
    return {};
  });
  router.Fallback([](Context&) {});
  const CallbackPacker<Vote> packer("vote", &Vote::Choice);
  router.OnCallback(packer, [](Context&, const Vote&) {});
#elif defined(LARKWIRE_CASE_kind_handler_of_another_record)
  router.OnCallbackQuery([](Context&, const Message&) {});
#elif defined(LARKWIRE_CASE_handler_returning_a_number)
  router.On(Text("x"), [](Context&) { return 5; });
#elif defined(LARKWIRE_CASE_handler_not_copyable)
  router.On(Text("x"), [p = std::make_unique<int>(1)](Context&) {});
#elif defined(LARKWIRE_CASE_middleware_without_next)
  router.Use([](Context&) {});
#elif defined(LARKWIRE_CASE_fallback_taking_a_record)
  router.Fallback([](Context&, const Message&) {});
#elif defined(LARKWIRE_CASE_packer_of_a_double)
  const CallbackPacker<Vote> packer("vote", &Vote::Share);
#endif
}

}  // namespace larkwire::dispatch::compile_fail
