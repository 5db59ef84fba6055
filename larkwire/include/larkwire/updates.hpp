// larkwire/updates.hpp: the receiving side of a background update poller.
//
// GetUpdatesChan starts a poller thread that long-polls "getUpdates", moves its
// offset past every update it delivers and puts the updates on a bounded
// blocking queue. Copies of an UpdatesChannel share one queue and one poller;
// dropping them does not stop the poller: call Stop for that.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "larkwire/types.hpp"

namespace larkwire {

namespace detail {
class Poller;
}  // namespace detail

/// The receiving side of a poller's queue of updates.
class UpdatesChannel {
 public:
  /// A channel with no poller: every receive gives nothing at once.
  UpdatesChannel() = default;
  /// Used by GetUpdatesChan.
  explicit UpdatesChannel(std::shared_ptr<detail::Poller> poller) : poller_(std::move(poller)) {}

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
  void Stop() const;

 private:
  std::shared_ptr<detail::Poller> poller_;
};

}  // namespace larkwire
