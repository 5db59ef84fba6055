// larkwire/dispatch/dispatcher.hpp: runs a Handling (a router) on a pool of threads.
//
// Updates with the same key (by default the chat, else the user) are handled one at a time in
// the order they arrived; different keys, and updates without a key, run concurrently. A bound
// on the updates in flight and waiting pushes back on the sources. Run returns on SIGINT,
// SIGTERM or Stop(), after the updates taken were finished (within a deadline) and only the
// finished ones were confirmed, so an update not finished comes again on the next start:
//
//   larkwire::dispatch::Router router;  // or any Handling
//   larkwire::dispatch::Dispatcher dispatcher(bot, router, {.Workers = 16});
//   if (larkwire::Error err = dispatcher.Run()) report(err);  // its own getUpdates loop
//
// Threads: Handle runs on the worker threads; Stop, Offer and Figures may be called from any
// thread, a handler included.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/dispatch/handling.hpp"
#include "larkwire/dispatch/source.hpp"
#include "larkwire/error.hpp"
#include "larkwire/types.hpp"

namespace larkwire::dispatch {

/// What keeps updates in order: those with the same key are handled one at a time, in arrival
/// order; an update without a key (nullopt) is ordered with nothing. Called on the sources'
/// threads, several at once.
using KeyFunction = std::function<std::optional<std::string>(const Update&)>;

/// The chat the update concerns; none when it concerns no chat.
std::optional<std::string> KeyByChat(const Update& update);
/// The user the update comes from; none when it names no user.
std::optional<std::string> KeyByUser(const Update& update);
/// The user within the chat: each user's updates in a group are ordered apart from the others'.
std::optional<std::string> KeyByChatAndUser(const Update& update);
/// The chat, else the user, else none: the dispatcher's default.
std::optional<std::string> KeyByChatOrUser(const Update& update);

/// How a dispatcher runs.
struct DispatcherOptions {
  /// The threads that run the handling.
  std::size_t Workers = 16;
  /// The most updates in flight and waiting together; a full dispatcher makes its sources
  /// wait (the poller stops polling, the webhook receiver answers 503).
  std::size_t MaxPending = 1024;
  /// The key that orders updates; empty means KeyByChatOrUser.
  KeyFunction Key{};
  /// At a stop, how long the updates already taken may take to finish; those that did not are
  /// given back to their sources unconfirmed.
  std::chrono::milliseconds StopDeadline{std::chrono::seconds{10}};
  /// Whether Run also returns on SIGINT and SIGTERM (Start never handles signals).
  bool HandleSignals = true;
  /// Whether a dispatcher started without a source added runs its own getUpdates loop; false
  /// for a program that hands every update over itself with Offer.
  bool PollWithoutSource = true;
};

/// What a dispatcher has done so far, as Figures() reads it.
struct DispatchFigures {
  std::uint64_t Handled = 0;   ///< updates whose handling ran to its end
  std::uint64_t Failed = 0;    ///< updates whose handling threw
  std::uint64_t Returned = 0;  ///< updates given back unfinished at a stop
  std::size_t InFlight = 0;    ///< updates being handled now
  std::size_t Waiting = 0;     ///< updates taken and waiting for a worker or for their key
  std::size_t DeepestKey = 0;  ///< the updates waiting behind the one key that has the most
};

/// Takes updates from its sources and runs a Handling on a pool of threads, each key in order.
class Dispatcher {
 public:
  /// A dispatcher that handles updates for bot with handling, which must outlive it.
  Dispatcher(std::shared_ptr<BotAPI> bot, Handling& handling, DispatcherOptions options = {});
  /// Refused: something that is not a Handling, or a temporary one (gone before the first update).
  template <class H>
  requires(!std::is_lvalue_reference_v<H> || !std::is_base_of_v<Handling, std::remove_cvref_t<H>>)
      Dispatcher(std::shared_ptr<BotAPI> /*bot*/, H&& /*handling*/, DispatcherOptions /*options*/ = {}) {
    static_assert(std::is_base_of_v<Handling, std::remove_cvref_t<H>>,
                  "a dispatcher runs a larkwire::dispatch::Handling, such as a Router");
    static_assert(std::is_lvalue_reference_v<H>,
                  "the dispatcher keeps a reference to its handling: pass a named router or Handling that outlives it");
  }
  /// Stops (as Stop does) and waits for every worker, a handler still running included.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /// Adds a source of updates, before Start or Run; without any, the dispatcher runs its own
  /// getUpdates loop (PollingSource with default options) unless PollWithoutSource is false.
  Error AddSource(std::shared_ptr<Source> source);

  /// Starts, then waits until Stop() is called (from any thread, a handler included) or, with
  /// HandleSignals, SIGINT or SIGTERM arrives; then stops as Stop does and returns its error.
  Error Run();
  /// Starts the workers and the sources, and returns; for a program with a main loop of its own.
  Error Start();
  /// Stops taking updates, lets those taken finish until StopDeadline, gives back the rest and
  /// has the sources confirm what finished; returns the error of that (a confirmation that
  /// failed, updates still running at the deadline). From a handler it only asks for the stop
  /// and returns at once (the stop goes on once the handler returns). Safe to call again.
  Error Stop();

  /// Hands over an update from the program itself, as a source does (see Intake::Offer):
  /// true when taken, false when still full at deadline or not running. ack may be empty.
  bool Offer(Update update, Ack ack, std::chrono::steady_clock::time_point deadline);

  /// What it has done so far.
  DispatchFigures Figures() const;
  /// The update kinds to ask the service for (allowed_updates), from what the handling handles;
  /// for a program that registers its webhook itself.
  std::vector<std::string> AllowedUpdates() const;
  /// Checks a list of kinds the program chose itself (for a poller or a webhook): returns, and
  /// logs a warning naming, the kinds the handling handles that the list leaves out.
  std::vector<std::string> CheckAllowedUpdates(const std::vector<std::string>& kinds);
  /// The kinds found missing by the checks so far (CheckAllowedUpdates, a source's own list).
  std::vector<std::string> MissingKinds() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace larkwire::dispatch
