// Fetching updates once, and the background poller that streams them into a queue.
//
// The poller moves its offset past an update only once the update is on the
// queue, so a stop or a failed poll never loses one; it pauses after a failed
// poll, after an idle short poll and after an answer it cannot move past, so it
// never spins against the service.
#include "larkwire/updates.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "engine.hpp"
#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "larkwire/log.hpp"
#include "log.hpp"
#include "out_of_memory.hpp"
#include "poller.hpp"
#include "text_forms.hpp"

namespace larkwire {
namespace detail {

Values updateValues(const UpdateConfig& config) {
  Values v;
  if (config.Offset != 0) setField(v, "offset", integerForm(config.Offset));
  if (config.Limit > 0) setField(v, "limit", integerForm(config.Limit));
  if (config.Timeout > 0) setField(v, "timeout", integerForm(config.Timeout));
  if (config.AllowedUpdates) setField(v, "allowed_updates", jsonTextList(*config.AllowedUpdates));
  return v;
}

std::chrono::milliseconds pollTimeout(const BotAPI& bot, const UpdateConfig& config) {
  if (!bot.Client) {
    return {};
  }
  const HttpOptions& options = bot.Client->Options();
  // The service waits at most a few minutes; a day keeps the sum from overflowing.
  constexpr std::int64_t kLongestWait = std::int64_t{24} * 60 * 60;
  const std::chrono::seconds wait{std::clamp<std::int64_t>(config.Timeout, 0, kLongestWait)};
  if (options.Timeout > std::chrono::milliseconds::zero()) {
    return wait.count() > 0 ? options.Timeout + wait : std::chrono::milliseconds{};  // a short poll: the client's own
  }
  // Without a limit of the client's, a connection that went dead mid-poll (a
  // half-open one, say) would hold the poll for ever.
  if (options.PollGrace <= std::chrono::milliseconds::zero()) {
    return {};
  }
  return wait + options.PollGrace;
}

std::size_t mostUpdates(const UpdateConfig& config) {
  constexpr std::int64_t kServiceMost = 100;
  return static_cast<std::size_t>(config.Limit >= 1 && config.Limit <= kServiceMost ? config.Limit : kServiceMost);
}

Result<UpdateBatch> getUpdates(const BotAPI& bot, const UpdateConfig& config, const std::atomic<bool>* cancel) {
  const Values v = updateValues(config);
  const std::size_t most = mostUpdates(config);
  auto result = decodeRequest<UpdateBatch>(bot, "getUpdates", v, cancel, pollTimeout(bot, config), most);
  if (result.error) return {{}, result.error};
  // A large answer was counted before it was decoded; a small one is counted now.
  if (result.value.updates.size() > most) {
    return {{}, tooManyItems("getUpdates", most)};
  }
  debugLog(bot, "getUpdates", &v, result.value.updates);
  return result;
}

Result<std::shared_ptr<Poller>> Poller::start(std::shared_ptr<const BotAPI> bot, UpdateConfig config,
                                              std::size_t capacity, PollerTiming timing) {
  auto poller = std::make_shared<Poller>(capacity, timing);
  poller->bot_ = bot;
  poller->polls_service_ = true;
  try {
    // The thread owns what it uses; nothing it touches dies before it ends.
    std::thread thread([poller, bot = std::move(bot), config] { poller->run(*bot, config); });
    thread.detach();
  } catch (const std::system_error& e) {
    return {nullptr,
            Error(std::string("GetUpdatesChan: cannot start the poller thread: ") + e.what(), ErrorKind::Invalid)};
  }
  return {std::move(poller), {}};
}

std::shared_ptr<Poller> Poller::external(std::size_t capacity) {
  auto poller = std::make_shared<Poller>(capacity, PollerTiming{});
  poller->finished_ = true;  // no thread to wait for
  return poller;
}

bool Poller::offer(const Update& update, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Nobody waits here for a taker: the sender is answered once the update is queued.
  const std::size_t room = capacity_ == 0 ? 1 : capacity_;
  if (!poller_.wait_until(lock, deadline, [&] { return stopping_ || queue_.size() < room; }) || stopping_) {
    return false;
  }
  queue_.push_back(update);
  ++put_;
  takers_.notify_one();
  return true;
}

void Poller::run(const BotAPI& bot, UpdateConfig config) {
  {
    std::lock_guard lock(mutex_);
    thread_id_ = std::this_thread::get_id();
  }
  while (!stopping()) {
    try {
      pollOnce(bot, config);
    } catch (const std::bad_alloc& e) {
      // Out of memory, or a log sink that threw: a failed poll like any other,
      // never the end of the process.
      failed(outOfMemory(), e.what());
    } catch (const std::exception& e) {
      failed(e.what());
    }
  }
  finish();
}

void Poller::failed(const char* text) noexcept {
  Error err = outOfMemory();
  try {
    err = Error(text, ErrorKind::Invalid);
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory for the text, kept as out of memory
  }
  failed(err, text);
}

void Poller::failed(const Error& err, std::string_view logged) noexcept {
  failures_.fetch_add(1);
  Error kept = outOfMemory();
  try {
    kept = err;
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory to copy the error: the count is kept all the same
  }
  {
    std::lock_guard lock(mutex_);
    ++failures_in_a_row_;
    last_error_ = std::move(kept);
  }
  try {
    // One line whatever the service put into the text; the logger masks the token.
    Log(LogLevel::Error, escapeControlBytes(logged));
    Log(LogLevel::Error, "Failed to get updates, retrying in 3 seconds...");
  } catch (...) {  // NOLINT(bugprone-empty-catch): nowhere left to report to
  }
  pause(timing_.RetryPause);
}

void Poller::pollOnce(const BotAPI& bot, UpdateConfig& config) {
  // Not a structured binding: the lambda below reads the batch.
  Result<UpdateBatch> polled = getUpdates(bot, config, &cancel_);
  const UpdateBatch& batch = polled.value;
  Error& err = polled.error;
  if (stopping()) return;  // a poll cut short by stop() is no failure
  polls_.fetch_add(1);

  // An answer with updates but none that can be delivered would be asked for
  // again at once, for ever: it counts as a failed poll.
  auto deliverable = [&](std::size_t i) {
    const std::int64_t id = batch.updates[i].UpdateID;
    return batch.identified[i] && id >= config.Offset && id < std::numeric_limits<std::int64_t>::max();
  };
  if (!err && !batch.updates.empty()) {
    bool any = false;
    for (std::size_t i = 0; i < batch.updates.size() && !any; ++i) any = deliverable(i);
    if (!any) err = Error(std::string(kCannotMovePast), ErrorKind::Decode);
  }
  if (err) {
    failed(err, err.message());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    failures_in_a_row_ = 0;
  }

  for (std::size_t i = 0; i < batch.updates.size(); ++i) {
    if (!deliverable(i)) continue;  // below the offset, or no update at all: dropped silently
    if (!put(batch.updates[i])) return;
    config.Offset = batch.updates[i].UpdateID + 1;
  }
  if (batch.updates.empty() && config.Timeout <= 0) {
    idle_pauses_.fetch_add(1);
    pause(timing_.IdlePause);
  }
}

bool Poller::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool Poller::put(const Update& update) {
  std::unique_lock lock(mutex_);
  const std::size_t room = capacity_ == 0 ? 1 : capacity_;
  poller_.wait(lock, [&] { return stopping_ || queue_.size() < room; });
  if (stopping_) return false;
  queue_.push_back(update);
  const std::uint64_t mine = ++put_;
  takers_.notify_one();
  if (capacity_ == 0) {
    // No buffer: the put ends when a taker has the update. Stopped before that,
    // the update stays queued for a taker to drain.
    poller_.wait(lock, [&] { return stopping_ || taken_ >= mine; });
    return !stopping_;
  }
  return true;
}

bool Poller::pause(std::chrono::milliseconds length) noexcept {
  std::unique_lock lock(mutex_);
  return !poller_.wait_for(lock, length, [&] { return stopping_; });
}

void Poller::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  takers_.notify_all();
}

std::optional<Update> Poller::receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return !queue_.empty() || stopping_; };
  if (deadline) {
    takers_.wait_until(lock, *deadline, ready);
  } else {
    takers_.wait(lock, ready);
  }
  return takeLocked();
}

std::optional<Update> Poller::takeLocked() {
  if (queue_.empty()) return std::nullopt;
  Update update = std::move(queue_.front());
  queue_.pop_front();
  ++taken_;
  // Queued ids only grow, and none is the largest integer (see deliverable).
  handled_offset_ = std::max(handled_offset_, update.UpdateID + 1);
  poller_.notify_one();
  return update;
}

std::optional<Update> Poller::tryReceive() {
  std::lock_guard lock(mutex_);
  return takeLocked();
}

std::size_t Poller::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Poller::clear() {
  std::lock_guard lock(mutex_);
  taken_ += queue_.size();
  if (!queue_.empty()) handled_offset_ = std::max(handled_offset_, queue_.back().UpdateID + 1);
  queue_.clear();
  poller_.notify_one();
}

void Poller::stop() {
  cancel_.store(true, std::memory_order_release);
  std::unique_lock lock(mutex_);
  stopping_ = true;
  poller_.notify_all();
  takers_.notify_all();
  if (thread_id_ == std::this_thread::get_id()) return;  // from the poller's own thread (a log sink, say)
  takers_.wait(lock, [&] { return finished_; });
}

PollHealth Poller::health() const {
  std::lock_guard lock(mutex_);
  try {
    return {.ConsecutiveFailures = failures_in_a_row_, .LastError = last_error_};
  } catch (const std::bad_alloc&) {  // no memory to copy the error's texts: the count is still right
    return {.ConsecutiveFailures = failures_in_a_row_, .LastError = outOfMemory()};
  }
}

Error Poller::confirm() {
  std::int64_t offset = 0;
  {
    std::lock_guard lock(mutex_);
    // A running poller's own next poll confirms; a second request would end its long poll.
    if (!finished_) return Error("Confirm: the poller is still running; Stop it first", ErrorKind::Invalid);
    if (!polls_service_) return {};  // an external queue: the sender already knows what it delivered
    if (handled_offset_ == 0 || handled_offset_ <= confirmed_offset_) return {};
    offset = handled_offset_;
  }
  // The smallest answer that carries the offset: no wait, at most one update, which is ignored.
  const std::shared_ptr<const BotAPI> bot = bot_.lock();
  if (!bot) return Error("Confirm: the client is gone", ErrorKind::Invalid);
  const UpdateConfig config{.Offset = offset, .Limit = 1, .Timeout = 0};
  auto [batch, err] = getUpdates(*bot, config, nullptr);
  if (err) return err;
  std::lock_guard lock(mutex_);
  confirmed_offset_ = std::max(confirmed_offset_, offset);
  return {};
}

}  // namespace detail

UpdateConfig NewUpdate(std::int64_t offset) {
  UpdateConfig config;
  config.Offset = offset;
  return config;
}

Result<std::vector<Update>> BotAPI::GetUpdates(UpdateConfig config) const {
  return detail::guardMemory([&]() -> Result<std::vector<Update>> {
    auto [batch, err] = detail::getUpdates(*this, config, nullptr);
    if (err) return {{}, err};
    return {std::move(batch.updates), {}};
  });
}

Result<UpdatesChannel> BotAPI::GetUpdatesChan(UpdateConfig config) const {
  std::shared_ptr<const BotAPI> self = weak_from_this().lock();
  if (!self) return {{}, Error("GetUpdatesChan needs a client held by a std::shared_ptr", ErrorKind::Invalid)};
  const auto capacity = static_cast<std::size_t>(Buffer > 0 ? Buffer : 0);
  return detail::guardMemory([&]() -> Result<UpdatesChannel> {
    auto [poller, err] = detail::Poller::start(std::move(self), config, capacity);
    if (err) return {{}, err};
    return {detail::ChannelAccess::make(std::move(poller)), {}};
  });
}

std::optional<Update> UpdatesChannel::Receive() const {
  if (!poller_) return std::nullopt;
  return poller_->receive(std::nullopt);
}

std::optional<Update> UpdatesChannel::ReceiveFor(std::chrono::milliseconds timeout) const {
  if (!poller_) return std::nullopt;
  if (timeout <= std::chrono::milliseconds::zero()) return poller_->tryReceive();
  // Beyond this the deadline would overflow the clock; it is for ever in practice.
  constexpr auto kForever = std::chrono::hours{24 * 365 * 100};
  if (timeout >= kForever) return poller_->receive(std::nullopt);
  return poller_->receive(std::chrono::steady_clock::now() + timeout);
}

std::optional<Update> UpdatesChannel::TryReceive() const {
  if (!poller_) return std::nullopt;
  return poller_->tryReceive();
}

std::size_t UpdatesChannel::Size() const { return poller_ ? poller_->size() : 0; }

void UpdatesChannel::Clear() const {
  if (poller_) poller_->clear();
}

void UpdatesChannel::Stop() const {
  if (poller_) poller_->stop();
}

Error UpdatesChannel::Confirm() const {
  return poller_ ? detail::guardMemory([&] { return poller_->confirm(); }) : Error();
}

PollHealth UpdatesChannel::Health() const { return poller_ ? poller_->health() : PollHealth{}; }

Error UpdatesChannel::StopAndConfirm() const {
  Stop();
  return Confirm();
}

}  // namespace larkwire
