// larkwire/larkwire.hpp: the whole library in one include.
#pragma once

#include "larkwire/bot.hpp"
#include "larkwire/call_support.hpp"
#include "larkwire/configs.hpp"
#include "larkwire/error.hpp"
#include "larkwire/export.hpp"
#include "larkwire/files.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/http.hpp"
#include "larkwire/log.hpp"
#include "larkwire/methods/all.hpp"
#include "larkwire/retry.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"
#include "larkwire/updates_feed.hpp"
#include "larkwire/url.hpp"
