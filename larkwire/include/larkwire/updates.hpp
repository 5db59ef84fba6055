// larkwire/updates.hpp: the receiving side of a background update poller.
//
// GetUpdatesChan starts a poller thread that long-polls "getUpdates", moves its
// offset past every update it delivers and puts the updates on a bounded
// blocking queue. Copies of an UpdatesChannel share one queue and one poller;
// dropping them does not stop the poller: call Stop for that.
//
// What the service is told: each poll asks for the updates after the last one
// put on the queue, which confirms that one and all before it, queued or taken.
// A graceful stop ends polling, leaves what is queued for Receive to drain, and
// then Confirm tells the service offset = highest id received (or cleared) + 1,
// so a new poller, in this process or the next, starts right after the last
// update the program handled:
//
//   updates.Stop();
//   while (auto u = updates.TryReceive()) handle(*u);  // nothing queued is lost
//   if (auto err = updates.Confirm()) report(err);     // nothing handled comes again
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "larkwire/error.hpp"
#include "larkwire/export.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

namespace detail {
class Poller;
struct ChannelAccess;
}  // namespace detail

/// How a poller's polls have been going, as UpdatesChannel::Health() reads it.
struct PollHealth {
  /// Failed polls since the last one that succeeded; 0 while polls succeed.
  std::uint64_t ConsecutiveFailures = 0;
  /// The error of the latest failed poll, kept after later polls succeed; absent before any failure.
  Error LastError;
};

/// The receiving side of a poller's queue of updates.
class LARKWIRE_EXPORT UpdatesChannel {
 public:
  /// A channel with no poller: every receive gives nothing at once.
  UpdatesChannel() = default;

  /// Waits for the next update; nothing once the poller is stopped and the queue drained.
  std::optional<Update> Receive() const;
  /// Waits at most timeout for the next update.
  std::optional<Update> ReceiveFor(std::chrono::milliseconds timeout) const;
  /// The next update if one is waiting, without blocking.
  std::optional<Update> TryReceive() const;
  /// How many updates are waiting.
  std::size_t Size() const;
  /// Drops every update waiting in the queue, for good: the poller has already moved past them.
  void Clear() const;
  /// Stops the poller: a poll in flight is abandoned, none is started again,
  /// and updates already queued can still be received. Blocks until it ended.
  /// Updates an abandoned poll brought were never confirmed: the service keeps them.
  void Stop() const;
  /// After Stop: tells the service, with one short getUpdates on this thread,
  /// that every update received or cleared so far is handled (offset = highest
  /// such id + 1); sends nothing when there is nothing new to confirm. Updates
  /// still queued are not confirmed by it; receive them first. Fails, sending
  /// nothing, while the poller runs or once nothing holds its client any more;
  /// fails too when the service leaves it unanswered past the client's timeout, or
  /// its HttpOptions::PollGrace without one (call it again later: nothing was confirmed).
  Error Confirm() const;
  /// Stop, then Confirm: what was received so far is confirmed, the queue stays
  /// to be drained (call Confirm again after draining it).
  Error StopAndConfirm() const;
  /// How the poller's polls have been going: the count of failures in a row (each
  /// one logged and followed by a pause, after which the poller polls again) and
  /// the latest poll error. A program that waits with ReceiveFor can look here
  /// and give up, or say why no update comes. All zero for a channel without a poller.
  PollHealth Health() const;

 private:
  friend struct detail::ChannelAccess;  // the library makes a channel of each poller it starts
  explicit UpdatesChannel(std::shared_ptr<detail::Poller> poller) : poller_(std::move(poller)) {}
  std::shared_ptr<detail::Poller> poller_;
};

}  // namespace larkwire
