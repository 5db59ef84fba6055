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

/// The client library for the Telegram Bot API: the bot (BotAPI, made by NewBotAPI or
/// NewBotAPIWithClient), its HTTP client (HttpClient, HttpOptions), a config for every method
/// (larkwire/methods/) and a record for every type (larkwire/records/), the helpers that make
/// configs (NewMessage, NewUpdate, ...), errors as values (Error, ErrorKind), logging
/// (SetLogSink) and the update channel (UpdatesChannel).
namespace larkwire {}
