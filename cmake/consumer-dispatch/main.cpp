// Routes two updates as a bot's router would (a command, and a text matched by a regular
// expression, so RE2 is linked) and keeps a step of a conversation in the in-memory state store.
// No request is made: the handlers only look at what they were given.
#include <iostream>
#include <string>
#include <tuple>

#include "larkwire/dispatch.hpp"
#include "larkwire/larkwire.hpp"
#include "larkwire/updates_feed.hpp"

namespace {

enum class Step { Name, Age };

struct Person {
  std::string Name;
  std::int64_t Age = 0;
  static auto Fields() {
    return std::tuple{larkwire::dispatch::Field("name", &Person::Name), larkwire::dispatch::Field("age", &Person::Age)};
  }
};

}  // namespace

int main() {
  const auto update = larkwire::DecodeWebhookUpdate(
      R"({"update_id":7,"message":{"message_id":1,"date":1700000000,"chat":{"id":5,"type":"private"},)"
      R"("from":{"id":9,"is_bot":false,"first_name":"Ann"},"text":"my name is Ann"}})");
  const auto command = larkwire::DecodeWebhookUpdate(
      R"({"update_id":8,"message":{"message_id":2,"date":1700000000,"chat":{"id":5,"type":"private"},)"
      R"("from":{"id":9,"is_bot":false,"first_name":"Ann"},"text":"/start go","entities":[{"type":"bot_command","offset":0,"length":6}]}})");
  if (!update || !command) {
    std::cerr << "the updates did not decode\n";
    return 1;
  }
  larkwire::dispatch::MemoryStateStore store;
  larkwire::dispatch::Conversation<Step, Person> signup{store, "signup"};
  std::string started;
  larkwire::Error failure;
  larkwire::dispatch::Router router(larkwire::dispatch::RouterOptions{.BotUserName = "consumer_bot"});
  router.OnCommand("start", [&](larkwire::dispatch::Context& ctx) { started = ctx.Matched().Args; });
  router.On(larkwire::dispatch::TextRegex("^my name is (\\w+)$"),
            [&](larkwire::dispatch::Context& ctx) -> larkwire::Error {
              auto [talk, err] = signup.Load(ctx.Update());
              if (err) return err;
              talk.Data().Name = std::string(ctx.Matched().Captures.at(1));
              return talk.MoveTo(Step::Age).error;
            });
  router.OnError([&](larkwire::dispatch::Context&, const larkwire::Error& err) { failure = err; });
  // A bot client that is never asked to call the service.
  larkwire::BotAPI bot("", std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{}));
  router.Handle(bot, *command);
  router.Handle(bot, *update);
  if (failure) {
    std::cerr << "a handler failed: " << failure << '\n';
    return 1;
  }
  auto [again, again_err] = signup.Load(*update);
  if (started != "go" || again_err || !again.Active() || again.State() != Step::Age || again.Data().Name != "Ann") {
    std::cerr << "the router or the store did not do their part: " << again_err << '\n';
    return 1;
  }
  std::cout << "larkwire::dispatch works: /start " << started << ", then " << again.Key() << " asks for the age of "
            << again.Data().Name << '\n';
  return 0;
}
