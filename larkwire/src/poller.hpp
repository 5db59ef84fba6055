// poller.hpp: the background update poller and the queue it feeds.
//
// A Poller owns a bounded blocking queue of updates and the state of one thread
// that long-polls "getUpdates" into it. The thread is detached and holds shared
// ownership of the poller and of its client, so neither can die under it, and a
// process may exit while it runs. The queue is the only state shared between
// the poller thread and the takers: one mutex, one condition variable for
// takers and one for the poller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "answer_decode.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/configs.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"

namespace larkwire::detail {

/// The pauses of a poller; tests shorten or lengthen them.
struct PollerTiming {
  /// The pause after a failed poll.
  std::chrono::milliseconds RetryPause{std::chrono::seconds{3}};
  /// The pause after a short poll (Timeout <= 0) that found nothing, so an idle
  /// bot does not ask the service again and again at once.
  std::chrono::milliseconds IdlePause{std::chrono::seconds{1}};
};

/// The error text of a poll whose answer held updates none of which the poller
/// could deliver and move its offset past.
inline constexpr std::string_view kCannotMovePast = "getUpdates answered updates the poller cannot move past";

/// The form values of one poll.
Values updateValues(const UpdateConfig& config);

/// The request timeout of a poll, so that the service's wait never counts against
/// the exchange: with an overall timeout of the client's, that timeout plus the
/// wait (zero, the client's own, for a short poll); without one, the wait plus the
/// client's PollGrace (zero, no limit, when the grace is zero).
std::chrono::milliseconds pollTimeout(const BotAPI& bot, const UpdateConfig& config);

/// The most updates the service sends for config: the limit it asks for, which
/// the service keeps within 1..100, and 100 when it asks for none.
std::size_t mostUpdates(const UpdateConfig& config);

/// GetUpdates with the flag per update that the poller needs, abandoned when
/// *cancel (if given) is raised. An answer of more updates than mostUpdates(config)
/// fails (an answer above kCountFirstBytes before it is decoded), as does one
/// that outlasts pollTimeout.
Result<UpdateBatch> getUpdates(const BotAPI& bot, const UpdateConfig& config, const std::atomic<bool>* cancel);

/// A poller thread and its queue.
class Poller {
 public:
  /// A poller that has not started; use start().
  Poller(std::size_t capacity, PollerTiming timing) : capacity_(capacity), timing_(timing) {}
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  /// Makes a poller over bot and starts its thread with its own copy of config.
  /// The queue holds capacity updates; with 0 every put waits for a taker.
  static Result<std::shared_ptr<Poller>> start(std::shared_ptr<const BotAPI> bot, UpdateConfig config,
                                               std::size_t capacity, PollerTiming timing = {});

  /// A queue with no thread and no client, filled through offer() from outside
  /// (the webhook receiver); stop() ends it at once and confirm() sends nothing.
  static std::shared_ptr<Poller> external(std::size_t capacity);
  /// Puts update on the queue of an external poller, waiting until deadline for
  /// room; false, with nothing queued, once stopped or at the deadline.
  bool offer(const Update& update, std::chrono::steady_clock::time_point deadline);

  /// Waits for the next update until deadline (for ever when absent); nothing
  /// once the poller has stopped and the queue is empty, or at the deadline.
  std::optional<Update> receive(std::optional<std::chrono::steady_clock::time_point> deadline);
  /// The next update if one is waiting.
  std::optional<Update> tryReceive();
  /// How many updates are waiting.
  std::size_t size() const;
  /// Drops the waiting updates; their offsets are already passed, so they are gone for good.
  void clear();
  /// Stops the poller: wakes every wait, abandons a poll in flight, and waits
  /// until the thread has left its loop (unless called on that thread).
  void stop();
  /// Once stopped: tells the service that every update taken or cleared so far
  /// is handled, with one getUpdates whose offset is the highest such id + 1, on
  /// the caller's thread. Sends nothing when that offset was confirmed already.
  Error confirm();

  /// Polls answered so far, failed ones included (for tests).
  std::uint64_t polls() const noexcept { return polls_.load(); }
  /// The failures in a row and the latest poll error.
  PollHealth health() const;
  /// Failed polls so far (for tests).
  std::uint64_t failures() const noexcept { return failures_.load(); }
  /// Pauses after idle short polls so far (for tests).
  std::uint64_t idlePauses() const noexcept { return idle_pauses_.load(); }

 private:
  void run(const BotAPI& bot, UpdateConfig config);
  void pollOnce(const BotAPI& bot, UpdateConfig& config);
  void failed(const Error& err, std::string_view logged) noexcept;
  void failed(const char* text) noexcept;  // a poll that threw, with the exception's text
  bool put(const Update& update);
  std::optional<Update> takeLocked();
  bool pause(std::chrono::milliseconds length) noexcept;
  bool stopping() const;
  void finish();

  const std::size_t capacity_;
  const PollerTiming timing_;

  mutable std::mutex mutex_;
  std::condition_variable takers_;  // an update arrived, the poller stopped or finished
  std::condition_variable poller_;  // room in the queue, an update taken, or stop
  std::deque<Update> queue_;
  std::uint64_t taken_ = 0;              // updates taken so far, for puts that wait for their taker
  std::uint64_t put_ = 0;                // updates put so far
  std::int64_t handled_offset_ = 0;      // highest id taken or cleared + 1; 0 before any
  std::int64_t confirmed_offset_ = 0;    // the offset confirm() last told the service
  std::uint64_t failures_in_a_row_ = 0;  // failed polls since the last that succeeded
  Error last_error_;                     // of the latest failed poll
  bool stopping_ = false;
  bool finished_ = false;
  std::thread::id thread_id_;
  // Set before the thread starts, for confirm(); weak, so a stopped poller does not keep its client alive.
  std::weak_ptr<const BotAPI> bot_;
  bool polls_service_ = false;  // false for a queue fed from outside, which has no offset to confirm

  std::atomic<bool> cancel_{false};  // read by the transport of the poll in flight
  std::atomic<std::uint64_t> polls_{0};
  std::atomic<std::uint64_t> failures_{0};
  std::atomic<std::uint64_t> idle_pauses_{0};
};

/// Makes the channel of a poller; UpdatesChannel's constructor from one is the library's alone.
struct ChannelAccess {
  static UpdatesChannel make(std::shared_ptr<Poller> poller) { return UpdatesChannel(std::move(poller)); }
};

}  // namespace larkwire::detail
