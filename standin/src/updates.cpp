/*
 * Queues updates under rising ids and hands them out either to long polls or, while a webhook is
 * set, to whoever calls nextDelivery. An update stays queued after being handed out: a later
 * poll's offset or a successful delivered call removes it, so a lost answer can be repeated. One
 * mutex guards all state and one condition variable serves every kind of waiter, so changes use
 * notify_all and each waiter tests its own condition. A delivery goes through nextDelivery, then
 * delivered, with pauseDelivery available as a wait that a webhook change cuts short.
 */
#include "updates.hpp"

#include <simdjson.h>

#include <algorithm>

namespace larkwire::standin::detail {
namespace {

constexpr std::string_view kJSONSpace = " \t\r\n";

}  // namespace

std::int64_t UpdateDelivery::push(std::string_view object_json) {
  if (object_json.size() > kMaxUpdateBytes) {
    return -1;
  }
  // Parsing needs no shared state, so it is done before locking. `kind` points into the parser's
  // memory, so the parser must live until the function ends.
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (parser.parse(object_json.data(), object_json.size()).get(object) != simdjson::SUCCESS) {
    return -1;
  }
  bool empty = true;
  std::string_view kind;
  for (const simdjson::dom::key_value_pair member : object) {
    if (member.key == "update_id") {
      return -1;  // the service numbers updates itself
    }
    if (empty) {
      kind = member.key;
    }
    empty = false;
  }
  // The members are kept byte for byte as given; only the id goes in front of them.
  const std::size_t open = object_json.find_first_not_of(kJSONSpace);
  const std::size_t close = object_json.find_last_not_of(kJSONSpace);
  // For {"message":{}} `open` is 0 and `close` is 13, which leaves "message":{}; under id 7 the
  // result is {"update_id":7,"message":{}}.
  const std::string_view members = object_json.substr(open + 1, close - open - 1);

  std::lock_guard lock(mutex_);
  // Tested before an id is taken, so an update of an unwanted kind leaves no gap in the numbering.
  if (!allowsLocked(kind)) {
    return 0;
  }
  if (pending_.size() >= kMaxPending || pending_bytes_ + object_json.size() > kMaxPendingBytes) {
    return -1;
  }
  // Ids are taken and appended under one lock, so the queue stays sorted by id, which confirm
  // relies on.
  const std::int64_t id = next_id_++;
  std::string json = "{\"update_id\":" + std::to_string(id);
  // An empty object has no members to follow the id, and a comma would make the JSON invalid.
  if (!empty) {
    json += ',';
    json += members;
  }
  json += '}';
  pending_bytes_ += json.size();
  pending_.push_back({id, std::move(json)});
  cv_.notify_all();
  return id;
}

void UpdateDelivery::setAllowed(std::optional<std::vector<std::string>> kinds) {
  std::lock_guard lock(mutex_);
  // An empty list is stored as nullopt, so allowsLocked never meets a list that refuses
  // everything.
  allowed_ = kinds && !kinds->empty() ? std::move(kinds) : std::nullopt;
}

std::optional<std::vector<std::string>> UpdateDelivery::allowed() const {
  std::lock_guard lock(mutex_);
  return allowed_;
}

bool UpdateDelivery::allows(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  return allowsLocked(kind);
}

// Needs mutex_ held. push calls this and not allows, which would lock the same non-recursive mutex
// again.
bool UpdateDelivery::allowsLocked(std::string_view kind) const {
  if (allowed_) {
    return std::find(allowed_->begin(), allowed_->end(), kind) != allowed_->end();
  }
  return kind != "chat_member" && kind != "message_reaction" && kind != "message_reaction_count";
}

// With ids 5, 6 and 7 queued, offset 7 leaves 7, offset -2 leaves 6 and 7, and offset 0 changes
// nothing.
void UpdateDelivery::confirm(std::int64_t offset) {
  if (offset > 0) {
    while (!pending_.empty() && pending_.front().id < offset) {
      pending_bytes_ -= pending_.front().json.size();
      pending_.pop_front();
    }
  } else if (offset < 0) {
    // -N keeps the last N updates and forgets the others.
    const auto keep = static_cast<std::uint64_t>(-(offset + 1)) + 1;  // no overflow at INT64_MIN
    while (pending_.size() > keep) {
      pending_bytes_ -= pending_.front().json.size();
      pending_.pop_front();
    }
  }
}

// next_id_ is left alone, so dropped ids are not given out again.
void UpdateDelivery::dropAll() {
  pending_.clear();
  pending_bytes_ = 0;
}

PollResult UpdateDelivery::poll(const PollRequest& request) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    return {PollOutcome::Stopped, {}};
  }
  if (webhook_) {
    return {PollOutcome::Webhook, {}};
  }
  // Each poll takes a number; an older one sees that newest_poll_ has moved on and gives up, so
  // only the latest keeps waiting.
  const std::uint64_t mine = ++newest_poll_;
  cv_.notify_all();  // an older poll still waiting learns it was superseded
  confirm(request.offset);
  const auto ended = [&] { return stopping_ || webhook_ || newest_poll_ != mine || !pending_.empty(); };
  if (request.timeout.count() > 0 && !ended()) {
    ++waiting_;
    cv_.notify_all();  // for awaitPolls
    cv_.wait_for(lock, request.timeout, ended);
    --waiting_;
  }
  // The wait releases the lock, so everything is tested again. Reaching the end with nothing
  // queued means the time ran out, and the answer is "[]".
  if (stopping_) {
    return {PollOutcome::Stopped, {}};
  }
  if (newest_poll_ != mine) {
    return {PollOutcome::Superseded, {}};
  }
  if (webhook_) {
    return {PollOutcome::WebhookSet, {}};
  }
  std::string json = "[";
  // A limit below 1 counts as 1. The updates are copied, not removed.
  const auto count =
      std::min<std::size_t>(pending_.size(), static_cast<std::size_t>(std::max<std::int64_t>(request.limit, 1)));
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      json += ',';
    }
    json += pending_[i].json;
  }
  json += ']';
  return {PollOutcome::Updates, std::move(json)};
}

void UpdateDelivery::stop() {
  {
    // Setting the flag under the lock keeps a waiter from missing it between testing its condition
    // and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
}

bool UpdateDelivery::awaitPolls(std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, within, [&] { return waiting_ >= count || stopping_; }) && !stopping_;
}

std::vector<std::int64_t> UpdateDelivery::pendingIDs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> ids;
  ids.reserve(pending_.size());
  for (const Pending& p : pending_) {
    ids.push_back(p.id);
  }
  return ids;
}

std::optional<WebhookRecord> UpdateDelivery::webhook() const {
  std::lock_guard lock(mutex_);
  return webhook_;
}

bool UpdateDelivery::setWebhook(WebhookRecord record, bool drop_pending) {
  std::lock_guard lock(mutex_);
  if (drop_pending) {
    dropAll();
  }
  // Compared before `record` is moved from. The file name, `deliver` and the last error do not
  // count as a difference.
  const bool same = webhook_ && webhook_->url == record.url && webhook_->max_connections == record.max_connections &&
                    webhook_->has_certificate == record.has_certificate &&
                    webhook_->certificate == record.certificate && webhook_->secret_token == record.secret_token;
  webhook_ = std::move(record);
  ++webhook_generation_;
  cv_.notify_all();
  return !same;
}

bool UpdateDelivery::deleteWebhook(bool drop_pending) {
  std::lock_guard lock(mutex_);
  if (drop_pending) {
    dropAll();
  }
  const bool had = webhook_.has_value();
  webhook_.reset();
  ++webhook_generation_;
  cv_.notify_all();
  return had;
}

std::optional<WebhookDelivery> UpdateDelivery::nextDelivery() {
  std::unique_lock lock(mutex_);
  // Everything the POST needs is copied, so it can run without the lock. The update stays at the
  // front, and calling again before it is removed returns the same one.
  cv_.wait(lock, [&] { return stopping_ || (webhook_ && webhook_->deliver && !pending_.empty()); });
  if (stopping_) {
    return std::nullopt;
  }
  return WebhookDelivery{.id = pending_.front().id,
                         .json = pending_.front().json,
                         .url = webhook_->url,
                         .secret_token = webhook_->secret_token,
                         .certificate = webhook_->certificate};
}

void UpdateDelivery::delivered(const WebhookDelivery& job, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (!error.empty()) {
    // The webhook may have changed during the POST; an error from another URL is not recorded
    // against the new one.
    if (webhook_ && webhook_->url == job.url) {
      webhook_->last_error = error;
      webhook_->last_error_date =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    return;
  }
  if (webhook_ && webhook_->url == job.url) {
    webhook_->last_error.clear();
    webhook_->last_error_date = 0;
  }
  // The front may have been dropped or confirmed meanwhile, so the id is matched before anything
  // is removed.
  if (!pending_.empty() && pending_.front().id == job.id) {
    pending_bytes_ -= pending_.front().json.size();
    pending_.pop_front();
  }
}

bool UpdateDelivery::pauseDelivery(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  // Even setting an identical webhook raises the generation and ends the pause.
  const std::uint64_t generation = webhook_generation_;
  cv_.wait_for(lock, pause, [&] { return stopping_ || webhook_generation_ != generation; });
  return !stopping_;
}

}  // namespace larkwire::standin::detail
