// The queue a webhook receiver fills: a poller with no thread behind it, and the
// decoding of one posted update straight from the body, with a getUpdates answer's rules.
#include "larkwire/updates_feed.hpp"

#include <algorithm>
#include <utility>

#include "poller.hpp"
#include "records.hpp"

namespace larkwire {
namespace detail {
namespace {

// One posted update, and whether it came from an object with an integer "update_id":
// what a getUpdates answer needs of each of its elements.
struct PostedUpdate {
  Update update;
  bool identified = false;
};

// Found by decode() for a PostedUpdate, as the batch's own decodeTop is for a batch.
template <class V>
void decodeTop(const V& value, PostedUpdate& out, DecodeState& state, std::string_view source) {
  if (value.kind() != JsonValue::Kind::Object) {
    return;
  }
  constexpr int kIDField = fieldIndex<Update>("update_id");
  static_assert(kIDField >= 0 && !kAnyUpperKey<Update>);
  static constexpr std::string_view kIDKey = kKeys<Update>[kIDField];
  // The last member for the key wins, as it does in decodeObject.
  decodeObject(value, out.update, state, source, [&](std::string_view key, const V& member) {
    const bool is_id = (key.size() == kIDKey.size() && sameBytes(key.data(), kIDKey.data(), key.size())) ||
                       (mayFold(key) && findField<Update>(key) == kIDField);
    if (is_id) {
      out.identified = member.kind() == JsonValue::Kind::Int64;
    }
  });
}

}  // namespace
}  // namespace detail

std::optional<Update> DecodeWebhookUpdate(std::string_view body) {
  detail::PostedUpdate posted;
  // A mismatch is no failure, as in GetUpdates; text that is not JSON leaves nothing identified.
  static_cast<void>(detail::decode(body, posted));
  if (!posted.identified) {
    return std::nullopt;
  }
  return std::move(posted.update);
}

UpdatesFeed::UpdatesFeed(std::size_t capacity)
    : poller_(detail::Poller::external(std::max<std::size_t>(capacity, 1))), channel_(poller_) {}

bool UpdatesFeed::TryPut(const Update& update) const {
  return poller_->offer(update, std::chrono::steady_clock::now());  // room is looked for once
}

bool UpdatesFeed::PutUntil(const Update& update, std::chrono::steady_clock::time_point deadline) const {
  return poller_->offer(update, deadline);
}

void UpdatesFeed::End() const { poller_->stop(); }

}  // namespace larkwire
