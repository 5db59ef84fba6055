// larkwire/dispatch.hpp: the bot side of larkwire, all of it.
#pragma once

#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/conversation.hpp"
#include "larkwire/dispatch/handling.hpp"
#include "larkwire/dispatch/state.hpp"
#include "larkwire/dispatch/update_parts.hpp"
