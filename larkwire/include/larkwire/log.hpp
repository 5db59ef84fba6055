// larkwire/log.hpp: the one shared logger.
//
// Every line the library logs goes through it as "YYYY/MM/DD HH:MM:SS message"
// in local time, to standard error unless a program installs its own sink.
// Bot tokens of live clients are masked in every line before it reaches the sink.
// A program can replace the sink, drop lines below a level, or silence it.
#pragma once

#include <functional>
#include <string_view>

#include "larkwire/export.hpp"

namespace larkwire {

/// How much a log line matters; lines below the logger's level are dropped.
enum class LogLevel {
  Debug,  ///< request and answer traffic of a client whose Debug flag is on
  Info,   ///< a line logged without a level
  Error,  ///< a failure nobody else hears of: a failed poll and its retry notice
  Off,    ///< as a level: nothing at all reaches the sink
};

/// Receives each finished log line, date and time included, ending in a line feed.
using LogSink = std::function<void(std::string_view line)>;

/// A sink that is also told each line's level, to hand it to a program's own logger.
using LevelLogSink = std::function<void(LogLevel level, std::string_view line)>;

/// Replaces the shared logger's sink; an empty sink restores standard error.
///   larkwire::SetLogSink([](std::string_view line) { my_log << line; });
LARKWIRE_EXPORT void SetLogSink(LogSink sink);

/// Replaces the shared logger's sink with one that is told each line's level;
/// an empty sink restores standard error.
LARKWIRE_EXPORT void SetLevelLogSink(LevelLogSink sink);

/// Sets the least level that is logged (Debug, all of them, at start); Off silences the logger.
LARKWIRE_EXPORT void SetLogLevel(LogLevel level);

/// The least level that is logged.
LARKWIRE_EXPORT LogLevel GetLogLevel();

/// Logs one message at Info; a line feed is added unless it ends in one.
LARKWIRE_EXPORT void Log(std::string_view message);

/// Logs one message at the given level, when the logger's level lets it through.
LARKWIRE_EXPORT void Log(LogLevel level, std::string_view message);

}  // namespace larkwire
