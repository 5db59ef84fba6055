// The queue a webhook receiver fills: a poller with no thread behind it, and the
// decoding of one posted update straight from the body, with a getUpdates answer's rules.
#include "larkwire/updates_feed.hpp"

#include <algorithm>
#include <utility>

#include "answer_decode.hpp"
#include "poller.hpp"

namespace larkwire {

std::optional<Update> DecodeWebhookUpdate(std::string_view body) { return DecodeWebhookUpdate(body, nullptr); }

std::optional<Update> DecodeWebhookUpdate(std::string_view body, Error* refused) {
  Update update;
  bool identified = false;
  // A mismatch is no failure, as in GetUpdates; text that is not JSON leaves nothing identified.
  Error err = detail::decodePostedUpdate(body, update, identified);
  if (err.kind() == ErrorKind::Memory) identified = false;  // nothing was decoded
  if (!identified) {
    if (refused != nullptr) {
      *refused =
          err.kind() == ErrorKind::Memory ? std::move(err) : Error("the body is not an update", ErrorKind::Decode);
    }
    return std::nullopt;
  }
  return update;
}

UpdatesFeed::UpdatesFeed(std::size_t capacity)
    : poller_(detail::Poller::external(std::max<std::size_t>(capacity, 1))),
      channel_(detail::ChannelAccess::make(poller_)) {}

bool UpdatesFeed::TryPut(const Update& update) const {
  return poller_->offer(update, std::chrono::steady_clock::now());  // room is looked for once
}

bool UpdatesFeed::PutUntil(const Update& update, std::chrono::steady_clock::time_point deadline) const {
  return poller_->offer(update, deadline);
}

void UpdatesFeed::End() const { poller_->stop(); }

}  // namespace larkwire
