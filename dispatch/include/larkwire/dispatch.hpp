// larkwire/dispatch.hpp: the bot side of larkwire, all of it.
#pragma once

#include "larkwire/dispatch/callback_data.hpp"
#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/conversation.hpp"
#include "larkwire/dispatch/dispatcher.hpp"
#include "larkwire/dispatch/filters.hpp"
#include "larkwire/dispatch/generated/content.hpp"
#include "larkwire/dispatch/generated/kinds.hpp"
#include "larkwire/dispatch/handling.hpp"
#include "larkwire/dispatch/match.hpp"
#include "larkwire/dispatch/router.hpp"
#include "larkwire/dispatch/source.hpp"
#include "larkwire/dispatch/sources.hpp"
#include "larkwire/dispatch/state.hpp"
#include "larkwire/dispatch/update_parts.hpp"

/// The bot side: a router that hands each update to one handler (Router, filters), the context a
/// handler gets (Context), a dispatcher that runs handlers on a pool with each chat in order
/// (Dispatcher, sources), and conversation state kept in a store (StateStore, Conversation).
namespace larkwire::dispatch {}
