// How updates reach the bot: the queue that getUpdates reads with real long polls, and the
// webhook registration that turns polling off while it is set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkwire::standin::detail {

/// What one getUpdates call asks for, already clamped to the service's ranges.
struct PollRequest {
  std::int64_t offset = 0;  // > 0 confirms every smaller id; < 0 keeps only the last -offset
  std::int64_t limit = 100;
  std::chrono::milliseconds timeout{0};
};

/// How a poll ended.
enum class PollOutcome {
  Updates,     // json holds the array of updates (maybe "[]")
  Superseded,  // a newer poll of the same bot started while this one waited
  Webhook,     // a webhook is set
  WebhookSet,  // a webhook was set while this poll waited
  Stopped,     // the service is stopping
};

/// A poll's outcome and, for Updates, the JSON array to answer.
struct PollResult {
  PollOutcome outcome = PollOutcome::Updates;
  std::string json;
};

/// The registered webhook.
struct WebhookRecord {
  std::string url;  // as the bot sent it; it may hold the token, so it is never logged
  std::int64_t max_connections = 40;
  bool has_certificate = false;
  std::string certificate;           // the uploaded bytes
  std::string certificate_name;      // the part's file name as sent
  std::string secret_token;          // sent back in X-Telegram-Bot-Api-Secret-Token; never logged
  bool deliver = false;              // a loopback URL the service pushes updates to
  std::string last_error;            // why the last delivery failed, "" after a success
  std::int64_t last_error_date = 0;  // when it failed, seconds since the epoch
};

/// One update due at the webhook, with what its POST needs.
struct WebhookDelivery {
  std::int64_t id = 0;
  std::string json;
  std::string url;
  std::string secret_token;
  std::string certificate;  // PEM to trust, "" for none
};

/// The update queue, its long polls and the webhook; safe for concurrent use.
class UpdateDelivery {
 public:
  /// The most updates kept waiting, and their total size.
  static constexpr std::size_t kMaxPending = 100000;
  static constexpr std::size_t kMaxPendingBytes = std::size_t{64} << 20;
  /// The largest update accepted.
  static constexpr std::size_t kMaxUpdateBytes = std::size_t{1} << 20;

  /// Queues one update given as a JSON object without "update_id", assigns the next id and
  /// wakes a waiting poll. Returns the id; 0 when the bot's allowed kinds leave out the
  /// update's kind (its first member), so it is never made; -1 when `object_json` is not a
  /// JSON object, holds "update_id", is larger than kMaxUpdateBytes, or the queue is full.
  std::int64_t push(std::string_view object_json);

  /// The kinds of update the bot asked for (allowed_updates), nullopt for the service's
  /// default: every kind but chat_member, message_reaction and message_reaction_count. An
  /// empty list is the default. It holds for the updates made from now on.
  void setAllowed(std::optional<std::vector<std::string>> kinds);
  std::optional<std::vector<std::string>> allowed() const;
  /// True when an update of `kind` is made for the bot.
  bool allows(std::string_view kind) const;

  /// Confirms what `request.offset` confirms, then answers at once when updates wait, else
  /// waits up to `request.timeout` for one. A newer poll ends an older waiting one.
  PollResult poll(const PollRequest& request);

  /// Ends every waiting poll with Stopped and refuses new ones; for the service's stop.
  void stop();

  /// Waits until at least `count` polls wait for updates; false when `within` passed first
  /// or the service stops.
  bool awaitPolls(std::size_t count, std::chrono::milliseconds within) const;

  /// The ids of the updates not yet confirmed, oldest first.
  std::vector<std::int64_t> pendingIDs() const;

  /// The webhook in effect, nullopt when none is set.
  std::optional<WebhookRecord> webhook() const;
  /// Sets the webhook (waiting polls end with Webhook); false when the very same one was set.
  bool setWebhook(WebhookRecord record, bool drop_pending);
  /// Removes the webhook; false when none was set.
  bool deleteWebhook(bool drop_pending);

  /// Waits until an update is due at a webhook that takes deliveries; nullopt once stopping.
  std::optional<WebhookDelivery> nextDelivery();
  /// The outcome of delivering `job`: "" takes it off the queue, anything else is kept as
  /// the webhook's last error and the update waits for the next try.
  void delivered(const WebhookDelivery& job, const std::string& error);
  /// Waits `pause`, less when the webhook changes; false once stopping.
  bool pauseDelivery(std::chrono::milliseconds pause);

 private:
  struct Pending {
    std::int64_t id;
    std::string json;
  };

  void confirm(std::int64_t offset);  // with mutex_ held
  void dropAll();                     // with mutex_ held
  bool allowsLocked(std::string_view kind) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::deque<Pending> pending_;
  std::size_t pending_bytes_ = 0;
  std::int64_t next_id_ = 1;
  std::uint64_t newest_poll_ = 0;  // the number of the poll that arrived last
  std::size_t waiting_ = 0;        // polls waiting now
  bool stopping_ = false;
  std::optional<WebhookRecord> webhook_;
  std::optional<std::vector<std::string>> allowed_;
  std::uint64_t webhook_generation_ = 0;  // counts setWebhook and deleteWebhook
};

}  // namespace larkwire::standin::detail
