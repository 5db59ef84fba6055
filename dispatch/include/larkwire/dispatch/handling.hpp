// larkwire/dispatch/handling.hpp: what the dispatcher runs for each update it takes.
#pragma once

#include <string>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// Handles updates one by one; a router is one. The dispatcher calls Handle from its pool,
/// concurrently for updates of different keys.
class Handling {
 public:
  virtual ~Handling() = default;
  /// Handles one update to its end. Reports its own failures (a handler's error or
  /// exception) and never throws.
  virtual void Handle(const BotAPI& bot, const Update& update) = 0;
  /// The update kinds it handles, as allowed_updates names them; empty when it takes every kind.
  virtual std::vector<std::string> Kinds() const = 0;
};

}  // namespace larkwire::dispatch
