// larkwire/dispatch/update_parts.hpp: what an update is about, whatever its kind: its kind, the chat,
// the user and the message it concerns, its topic and business connection. The router, the context
// and the dispatcher's keys read updates through these alone. The kinds and what each is about are
// generated from the schema (generated/kinds.hpp, src/generated/update_parts.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "larkwire/dispatch/generated/kinds.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// The update's kind; none for an update of a kind this version does not model. An update holds
/// one part; were it to hold several, every function here reads the first in Update's order.
std::optional<Kind> KindIndexOf(const Update& update) noexcept;

/// The name of the update's kind as allowed_updates spells it ("message", "callback_query", ...);
/// empty for an update of a kind this version does not model.
std::string_view KindOf(const Update& update) noexcept;

/// The chat the update concerns (for a button press, its message's chat), or null when it names
/// none (an inline query, a poll, a press on an inline message).
const Chat* ChatOf(const Update& update) noexcept;

/// The user the update comes from or concerns ("from", else "user"), or null when it names none
/// (a channel post, a poll, a vote of a chat, a boost).
const User* UserOf(const Update& update) noexcept;

/// The message the update carries: the message of a message kind, or the message a pressed
/// button belongs to; null for other kinds and for a press on an inline message.
const Message* MessageOf(const Update& update) noexcept;

/// The id of the message the update is about: MessageOf's, or a reaction's message; 0 when none.
std::int64_t MessageIDOf(const Update& update) noexcept;

/// The forum topic or thread of the update's message (message_thread_id), 0 when it has none.
std::int64_t ThreadOf(const Update& update) noexcept;

/// The business connection the update came through, "" when none.
std::string_view BusinessConnectionOf(const Update& update) noexcept;

}  // namespace larkwire::dispatch
