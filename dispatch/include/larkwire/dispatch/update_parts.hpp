// larkwire/dispatch/update_parts.hpp: what an update is about, whatever its kind: its kind's
// name, the chat and the user it concerns. The router, the context and the dispatcher's keys
// read updates through these alone.
#pragma once

#include <string_view>

#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// The name of the update's kind as allowed_updates spells it ("message", "callback_query", ...);
/// empty for an update of a kind this version does not model.
std::string_view KindOf(const Update& update);

/// The chat the update concerns, or null when it concerns none (an inline query, a poll).
const Chat* ChatOf(const Update& update);

/// The user the update comes from or concerns, or null when it names none.
const User* UserOf(const Update& update);

}  // namespace larkwire::dispatch
