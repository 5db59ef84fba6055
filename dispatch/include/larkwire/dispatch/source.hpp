// larkwire/dispatch/source.hpp: where a dispatcher's updates come from.
//
// A Source hands updates to the dispatcher's Intake, each with an Ack the dispatcher calls
// once when it is done with that update. A source confirms to whoever sent the update (the
// service, a webhook's POST, a durable log) only what was acknowledged as finished, so an
// update taken but not finished at a stop or a crash comes again:
//
//   bool taken = intake.Offer(update, [entry](Finish f) { if (f != Finish::Returned) entry.Confirm(); },
//                             std::chrono::steady_clock::now() + 1s);
//   if (!taken) pushBack();  // full or stopping: nothing was taken, the ack is never called
//
// Threads: a source runs its own threads and may Offer from several at once. Acks are called
// on the dispatcher's worker threads, or on the thread that stops it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// How the dispatcher is done with an update it took.
enum class Finish {
  Handled,   ///< its handling ran to its end
  Failed,    ///< its handling ended with an exception (reported; the update is not handled again)
  Returned,  ///< it was not handled to its end (a stop came first): the source should deliver it again
};

/// Told once how the dispatcher is done with an update; called on a worker thread or the
/// stopping thread, so it must be quick and must not wait on the dispatcher.
using Ack = std::function<void(Finish)>;

/// The dispatcher's side that a Source hands updates to; valid from Source::Start until
/// Source::Stop has returned. Every member may be called from any thread.
class Intake {
 public:
  /// Hands update over, waiting until deadline for room: true when taken (ack is then called
  /// exactly once), false when the dispatcher stayed full until deadline or stops taking
  /// (nothing taken; ack is never called). A deadline already passed only looks for room now.
  virtual bool Offer(Update update, Ack ack, std::chrono::steady_clock::time_point deadline) = 0;
  /// How many more updates would be taken now without waiting.
  virtual std::size_t Room() const = 0;
  /// The bot the updates are handled for.
  virtual std::shared_ptr<BotAPI> Bot() const = 0;
  /// The update kinds to ask the service for, derived from what the handling handles.
  virtual std::vector<std::string> AllowedUpdates() const = 0;
  /// Checks a list of kinds the program chose itself: returns the kinds the handling handles
  /// that it leaves out, logs a warning naming them, and keeps them for MissingKinds().
  virtual std::vector<std::string> CheckAllowedUpdates(const std::vector<std::string>& kinds) = 0;

 protected:
  ~Intake() = default;
};

/// A supplier of updates: the dispatcher's own getUpdates loop, the webhook receiver, a
/// program's queue or a durable log. The dispatcher calls Start, later Stop, then Close, each
/// once, from one thread at a time.
class Source {
 public:
  virtual ~Source() = default;
  /// Begins handing updates to intake from the source's own threads; returns promptly.
  virtual Error Start(Intake& intake) = 0;
  /// Stops taking updates: no Offer is made once it returns. Acks of updates taken may still come.
  virtual void Stop() = 0;
  /// Called once every update the source handed over was acknowledged: confirms what finished
  /// where the source needs to (and only that), and lets go of what the source holds.
  virtual Error Close() = 0;
};

}  // namespace larkwire::dispatch
