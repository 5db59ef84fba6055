// What an update is about: the parts that follow from others. The rest is generated per kind
// (src/generated/update_parts.cpp).
#include "larkwire/dispatch/update_parts.hpp"

namespace larkwire::dispatch {

std::int64_t ThreadOf(const Update& update) noexcept {
  const Message* message = MessageOf(update);
  return message ? message->MessageThreadID : 0;
}

}  // namespace larkwire::dispatch
