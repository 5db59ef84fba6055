// larkwire/dispatch.hpp: the bot side of larkwire, all of it.
#pragma once

#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/dispatcher.hpp"
#include "larkwire/dispatch/handling.hpp"
#include "larkwire/dispatch/source.hpp"
#include "larkwire/dispatch/sources.hpp"
#include "larkwire/dispatch/update_parts.hpp"
