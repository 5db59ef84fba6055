// examples/dispatch_bot/handlers.hpp: the handlers of the dispatch bot, apart from its start-up
// so that a test can run the same handlers against the stand-in.
#pragma once

#include <string>

#include "larkwire/dispatch.hpp"
#include "larkwire/larkwire.hpp"

namespace example {

/// Registers the bot's handlers on router; its conversations live in store and its album shows
/// the stored photo photo_file_id twice. store must outlive the router.
void AddHandlers(larkwire::dispatch::Router& router, larkwire::dispatch::StateStore& store,
                 const std::string& photo_file_id);

}  // namespace example
