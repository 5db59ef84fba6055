// Keeps a two-step conversation for the user of a posted update in the in-memory state store,
// as a bot's handlers would, and reads it back.
#include <iostream>
#include <string>
#include <tuple>

#include "larkwire/dispatch.hpp"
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
      R"("from":{"id":9,"is_bot":false,"first_name":"Ann"},"text":"Ann"}})");
  if (!update) {
    std::cerr << "the update did not decode\n";
    return 1;
  }
  larkwire::dispatch::MemoryStateStore store;
  larkwire::dispatch::Conversation<Step, Person> signup{store, "signup"};
  auto [talk, err] = signup.Load(*update);
  if (err || talk.Active()) {
    std::cerr << "a fresh conversation did not load: " << err << '\n';
    return 1;
  }
  talk.Data().Name = update->Message->Text;
  if (auto [moved, move_err] = talk.MoveTo(Step::Age); !moved) {
    std::cerr << "the step was not stored: " << move_err << '\n';
    return 1;
  }
  auto [again, again_err] = signup.Load(*update);
  if (again_err || !again.Active() || again.State() != Step::Age || again.Data().Name != "Ann") {
    std::cerr << "the stored step did not read back: " << again_err << '\n';
    return 1;
  }
  std::cout << "larkwire::dispatch works: " << again.Key() << " asks for the age of " << again.Data().Name << '\n';
  return 0;
}
