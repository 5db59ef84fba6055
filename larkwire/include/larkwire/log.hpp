// larkwire/log.hpp: the one shared logger.
//
// Every line the library logs goes through it as "YYYY/MM/DD HH:MM:SS message"
// in local time, to standard error unless a program installs its own sink.
// Bot tokens of live clients are masked in every line before it reaches the sink.
#pragma once

#include <functional>
#include <string_view>

namespace larkwire {

/// Receives each finished log line, date and time included, ending in a line feed.
using LogSink = std::function<void(std::string_view line)>;

/// Replaces the shared logger's sink; an empty sink restores standard error.
void SetLogSink(LogSink sink);

/// Logs one message through the shared logger; a line feed is added unless it ends in one.
void Log(std::string_view message);

}  // namespace larkwire
