// The built-in sources: the getUpdates loop that confirms only finished updates, and the
// webhook receiver whose POSTs wait for their update's handling.
#include "larkwire/dispatch/sources.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "larkwire/helpers.hpp"
#include "larkwire/log.hpp"

namespace larkwire::dispatch {
namespace {

using namespace std::chrono_literals;

// The most updates one getUpdates answer holds.
constexpr std::int64_t kWindow = 100;
// The first pause after a poll that brought nothing new while updates are unfinished.
constexpr auto kFirstRecheck = 2ms;
// Pauses after a failed poll.
constexpr auto kFirstRetry = 500ms;
constexpr auto kLastRetry = 16s;
// How long an Offer waits for room that the poll's limit said was there.
constexpr auto kOfferWait = 1s;
// At Close, how long the loop gets to end after each confirming poll before another is sent.
constexpr auto kCloseLook = 200ms;
constexpr int kCloseLooks = 50;

}  // namespace

struct PollingSource::Impl {
  explicit Impl(PollingOptions o) : options(std::move(o)) {}

  void loop();
  // The offset to poll with, forgetting finished updates below the lowest unfinished one;
  // with mutex held.
  std::int64_t offsetLocked();
  void finished(std::int64_t id, Finish finish);
  // Waits until an update finishes, the pause passes or the source stops; with lock held.
  void pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds pause);

  PollingOptions options;
  Intake* intake = nullptr;
  std::shared_ptr<BotAPI> bot;
  std::optional<std::vector<std::string>> allowed;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::mutex offering;  // held while the loop hands updates over, so Stop can wait it out

  std::mutex mutex;  // guards what follows
  std::condition_variable changed;
  // Every update taken at or above the lowest unfinished one: true once finished. An update
  // given back stays unfinished, so nothing above it is confirmed.
  std::map<std::int64_t, bool> held;
  std::int64_t next = 0;  // the offset once nothing is held: after the highest id taken
  std::uint64_t finishes = 0;
  std::int64_t confirmed = 0;  // the offset of the latest poll the service answered
  bool ended = false;          // the loop has returned
};

PollingSource::PollingSource(PollingOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

PollingSource::~PollingSource() {
  if (impl_->thread.joinable()) {
    Stop();
    static_cast<void>(Close());  // the dispatcher closes it; this is for a source never closed
  }
}

Error PollingSource::Start(Intake& intake) {
  if (impl_->options.Timeout < 0) {
    return Error("dispatch: the poll Timeout must not be negative", ErrorKind::Invalid);
  }
  if (impl_->options.MaxRecheckPause <= std::chrono::milliseconds::zero()) {
    return Error("dispatch: MaxRecheckPause must be above 0", ErrorKind::Invalid);
  }
  impl_->intake = &intake;
  impl_->bot = intake.Bot();
  if (impl_->options.AllowedUpdates) {
    static_cast<void>(
        intake.CheckAllowedUpdates(*impl_->options.AllowedUpdates));  // it logs and keeps what is left out
    impl_->allowed = impl_->options.AllowedUpdates;
  } else {
    impl_->allowed = intake.AllowedUpdates();
  }
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
  } catch (const std::exception& e) {
    return Error(std::string("dispatch: cannot start polling: ") + e.what(), ErrorKind::Invalid);
  }
  return {};
}

void PollingSource::Stop() {
  {
    // The loop looks at stopping with mutex held before it touches the intake again.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  std::lock_guard wait(impl_->offering);  // an Offer under way ends; none starts after this
}

Error PollingSource::Close() {
  Impl& s = *impl_;
  if (!s.thread.joinable()) {
    return {};
  }
  Error confirm_err;
  // The confirming poll also ends a long poll the loop may be waiting in (the service ends
  // the older of two polls); if the loop sent one after it, it is sent again.
  for (int look = 0; look < kCloseLooks; ++look) {
    std::int64_t offset = 0;
    {
      std::lock_guard lock(s.mutex);
      offset = s.offsetLocked();
    }
    UpdateConfig config = NewUpdate(offset);
    config.Limit = 1;
    auto [updates, err] = s.bot->GetUpdates(config);
    std::unique_lock lock(s.mutex);
    // A failure matters only when something finished since the service last heard an offset.
    confirm_err = offset > s.confirmed ? err : Error();
    if (!err) {
      s.confirmed = std::max(s.confirmed, offset);
    }
    if (s.changed.wait_for(lock, kCloseLook, [&] { return s.ended; })) {
      break;
    }
  }
  s.thread.join();
  if (confirm_err) {
    return Error("dispatch: the finished updates could not be confirmed to the service (they will come again): " +
                     confirm_err.message(),
                 confirm_err.kind());
  }
  return {};
}

std::int64_t PollingSource::Impl::offsetLocked() {
  while (!held.empty() && held.begin()->second) {
    next = std::max(next, held.begin()->first + 1);
    held.erase(held.begin());
  }
  return held.empty() ? next : held.begin()->first;
}

void PollingSource::Impl::finished(std::int64_t id, Finish finish) {
  {
    std::lock_guard lock(mutex);
    if (finish != Finish::Returned) {
      if (auto it = held.find(id); it != held.end()) {
        it->second = true;
      }
    }
    ++finishes;
  }
  changed.notify_all();
}

void PollingSource::Impl::pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds pause) {
  const std::uint64_t seen = finishes;
  changed.wait_for(lock, pause, [&] { return stopping.load() || finishes != seen; });
}

void PollingSource::Impl::loop() {
  std::chrono::milliseconds recheck = kFirstRecheck;
  std::chrono::milliseconds retry = kFirstRetry;
  std::unique_lock lock(mutex);
  while (!stopping) {
    const std::int64_t offset = offsetLocked();
    const auto held_count = static_cast<std::int64_t>(held.size());
    const auto room = static_cast<std::int64_t>(intake->Room());
    if (room == 0 || held_count >= kWindow) {
      // Full, or the window is all updates already taken: polling would bring nothing new.
      pause(lock, options.MaxRecheckPause);
      continue;
    }
    UpdateConfig config = NewUpdate(offset);
    config.Limit = std::min(kWindow, held_count + room);
    config.Timeout = held.empty() ? options.Timeout : 0;  // with one unfinished the answer comes at once
    config.AllowedUpdates = allowed;
    lock.unlock();
    auto [updates, err] = bot->GetUpdates(config);
    lock.lock();
    if (stopping) {
      break;
    }
    if (err) {
      Log(LogLevel::Error, "dispatch: getUpdates failed: " + err.message() + "; polling again in " +
                               std::to_string(retry.count()) + " ms");
      pause(lock, retry);
      retry = std::min<std::chrono::milliseconds>(retry * 2, kLastRetry);
      continue;
    }
    retry = kFirstRetry;
    confirmed = std::max(confirmed, offset);
    std::vector<Update> fresh;
    for (Update& u : updates) {
      if (held.emplace(u.UpdateID, false).second) {
        fresh.push_back(std::move(u));
      }
    }
    lock.unlock();
    std::size_t given = 0;
    {
      std::lock_guard hand(offering);
      for (; given < fresh.size() && !stopping; ++given) {
        const std::int64_t id = fresh[given].UpdateID;
        Ack ack = [this, id](Finish f) { finished(id, f); };
        if (!intake->Offer(std::move(fresh[given]), std::move(ack), std::chrono::steady_clock::now() + kOfferWait)) {
          break;
        }
      }
    }
    lock.lock();
    // What was not handed over is forgotten, so the next poll brings it again.
    for (std::size_t i = given; i < fresh.size(); ++i) {
      held.erase(fresh[i].UpdateID);
    }
    if (given < fresh.size() || fresh.empty()) {
      if (!held.empty()) {
        pause(lock, recheck);
        recheck = std::min<std::chrono::milliseconds>(recheck * 2, options.MaxRecheckPause);
      }
    } else {
      recheck = kFirstRecheck;
    }
  }
  ended = true;
  lock.unlock();
  changed.notify_all();
}

struct WebhookSource::Impl {
  WebhookSourceOptions options;
  std::unique_ptr<WebhookServer> server;
  std::mutex mutex;  // guards what follows; held while handing over, so Stop can wait it out
  Intake* intake = nullptr;
  bool taking = false;

  bool handOff(const Update& update, const WebhookAnswer& answer);
};

bool WebhookSource::Impl::handOff(const Update& update, const WebhookAnswer& answer) {
  std::lock_guard lock(mutex);
  if (!taking) {
    return false;
  }
  Ack ack;
  if (options.Answer == AnswerWhen::Handled) {
    ack = [answer](Finish f) { answer(f != Finish::Returned); };
  }
  // The receiver's thread must not block: room is looked for now, and again by the receiver.
  if (!intake->Offer(update, std::move(ack), std::chrono::steady_clock::now())) {
    return false;
  }
  if (options.Answer == AnswerWhen::Taken) {
    answer(true);
  }
  return true;
}

WebhookSource::WebhookSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebhookSource::~WebhookSource() {
  if (impl_->server) {
    impl_->server->Stop();
  }
}

Result<std::shared_ptr<WebhookSource>> WebhookSource::Listen(WebhookSourceOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  Impl* raw = impl.get();
  WebhookServerOptions receiver = impl->options.Receiver;
  receiver.Handoff = [raw](const Update& update, WebhookAnswer answer) { return raw->handOff(update, answer); };
  auto [server, err] = WebhookServer::Start(std::move(receiver));
  if (err) {
    return {nullptr, err};
  }
  impl->server = std::move(server);
  return {std::shared_ptr<WebhookSource>(new WebhookSource(std::move(impl))), {}};
}

std::string WebhookSource::URL() const { return impl_->server->URL(); }

int WebhookSource::Port() const { return impl_->server->Port(); }

Error WebhookSource::Start(Intake& intake) {
  std::lock_guard lock(impl_->mutex);
  impl_->intake = &intake;
  impl_->taking = true;
  return {};
}

void WebhookSource::Stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->taking = false;
}

Error WebhookSource::Close() {
  impl_->server->Stop();
  return {};
}

}  // namespace larkwire::dispatch
