// larkwire/updates_feed.hpp: an update queue that a program fills itself.
//
// A webhook receiver (larkwire::webhook, or a server of the program's own) decodes each posted
// body with DecodeWebhookUpdate and puts the update on an UpdatesFeed; the bot reads the feed's
// Channel() with the same code as the channel GetUpdatesChan gives:
//
//   larkwire::UpdatesFeed feed(100);
//   if (auto update = larkwire::DecodeWebhookUpdate(body); update && feed.TryPut(*update)) answer(200);
//   while (auto u = feed.Channel().Receive()) handle(*u);
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "larkwire/export.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"

namespace larkwire {

/// Decodes a body posted to a webhook: one JSON object with an integer "update_id", read by the
/// rules of a getUpdates answer (a member of the wrong kind leaves its field empty and the update
/// is kept); nothing when the body is not such an object.
LARKWIRE_EXPORT std::optional<Update> DecodeWebhookUpdate(std::string_view body);
/// DecodeWebhookUpdate that, when it gives nothing, sets *refused (unless null) to why: an
/// error of kind Memory when the update would take more memory than decoding allows, else
/// one of kind Decode.
LARKWIRE_EXPORT std::optional<Update> DecodeWebhookUpdate(std::string_view body, Error* refused);

/// A bounded queue of updates filled by the program and drained through an UpdatesChannel;
/// copies share one queue, and every member may be called from any thread.
class LARKWIRE_EXPORT UpdatesFeed {
 public:
  /// A feed that holds at most capacity updates (at least one).
  explicit UpdatesFeed(std::size_t capacity);

  /// The receiving side; Stop on it ends the feed, and Confirm sends nothing.
  const UpdatesChannel& Channel() const noexcept { return channel_; }
  /// Queues update if there is room now; false, with nothing queued, when full or ended.
  bool TryPut(const Update& update) const;
  /// Queues update, waiting until deadline for room; false, with nothing queued, at the
  /// deadline or once the feed has ended.
  bool PutUntil(const Update& update, std::chrono::steady_clock::time_point deadline) const;
  /// Ends the feed: puts fail from now on and waiting ones return; what is queued can still
  /// be received, and Receive gives nothing once it is drained.
  void End() const;

 private:
  std::shared_ptr<detail::Poller> poller_;
  UpdatesChannel channel_;
};

}  // namespace larkwire
