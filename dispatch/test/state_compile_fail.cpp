// Misuses of conversations that must stop the build with a message saying why.
// state_compile_fail.cmake compiles this file once per case (LARKWIRE_CASE_<name> defined)
// and checks the compiler's message; the case "fine" holds the right uses and must compile.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "larkwire/dispatch/conversation.hpp"

namespace state_compile_fail {

using larkwire::dispatch::Conversation;
using larkwire::dispatch::Field;

enum class Step { One, Two };

struct Inner {
  std::int64_t N = 0;
  static auto Fields() { return std::tuple{Field("n", &Inner::N)}; }
};

struct Other {
  int X = 0;
};

struct Data {
  std::string Text;
  std::optional<Inner> Nested;
#if defined(LARKWIRE_CASE_member_of_no_kind)
  std::vector<int> List;
  static auto Fields() { return std::tuple{Field("text", &Data::Text), Field("list", &Data::List)}; }
#elif defined(LARKWIRE_CASE_member_of_another_struct)
  static auto Fields() { return std::tuple{Field("text", &Data::Text), Field("x", &Other::X)}; }
#else
  static auto Fields() { return std::tuple{Field("text", &Data::Text), Field("nested", &Data::Nested)}; }
#endif
};

[[maybe_unused]] void uses(larkwire::dispatch::StateStore& store, const larkwire::Update& update) {
#if defined(LARKWIRE_CASE_state_of_no_kind)
  Conversation<int, Data> talk{store, "t"};
#elif defined(LARKWIRE_CASE_data_of_no_kind)
  Conversation<Step, std::vector<int> > talk{store, "t"};
#else
  Conversation<Step, Data> talk{store, "t"};
  Conversation<std::string, std::optional<std::string> > named{store, "n"};
  static_cast<void>(named.Load(update));
#endif
  auto [session, err] = talk.Load(update);
  static_cast<void>(session.MoveTo({}));
}

}  // namespace state_compile_fail
