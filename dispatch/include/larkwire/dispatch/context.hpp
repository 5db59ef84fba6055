// larkwire/dispatch/context.hpp: what a handler is given for one update.
#pragma once

#include <utility>

#include "larkwire/bot.hpp"
#include "larkwire/dispatch/match.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// One update being handled, and the bot that handles it.
class Context {
 public:
  /// A context for the update, handled by the bot; both must outlive it.
  Context(const BotAPI& bot, const larkwire::Update& update) : bot_(&bot), update_(&update) {}

  /// The bot the update came to.
  const BotAPI& Bot() const { return *bot_; }
  /// The update being handled.
  const larkwire::Update& Update() const { return *update_; }

  /// What the router's filters found for the running handler: command, arguments, captures, fields.
  const Match& Matched() const { return match_; }
  /// Sets what the filters found; the router calls it before it runs a handler.
  void SetMatch(Match match) { match_ = std::move(match); }

 private:
  const BotAPI* bot_;
  const larkwire::Update* update_;
  Match match_;
};

}  // namespace larkwire::dispatch
