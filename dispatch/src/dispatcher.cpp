// The dispatcher: a pool of workers fed from one ready queue, with one queue per key so that
// an update starts only once the one before it on its key has finished. Everything shared is
// guarded by one mutex; handlers run without it. A stopper thread runs the stop sequence, so
// that a stop asked for from a handler or a signal never waits on itself.
#include "larkwire/dispatch/dispatcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "larkwire/dispatch/generated/kinds.hpp"
#include "larkwire/dispatch/sources.hpp"
#include "larkwire/dispatch/update_parts.hpp"
#include "larkwire/log.hpp"

namespace larkwire::dispatch {
namespace {

// Every kind of update, as allowed_updates names them: asked for when the handling takes all.
constexpr const auto& kAllKinds = kKindNames;

// What the service sends when allowed_updates is empty or was never given.
bool inServiceDefault(std::string_view kind) {
  return kind != "chat_member" && kind != "message_reaction" && kind != "message_reaction_count";
}

Error dispatchError(std::string text) { return Error("dispatch: " + std::move(text), ErrorKind::Invalid); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    out += out.empty() ? "" : ", ";
    out += n;
  }
  return out;
}

// SIGINT and SIGTERM reach every Run waiting for them through an eventfd each; the handler
// does nothing but write to them (write is safe in a signal handler, and so are lock-free
// atomics).
constexpr std::size_t kSignalSlots = 32;
std::atomic<int> g_signal_fds[kSignalSlots];  // fd + 1, 0 for a free slot
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int /*signal*/) {
  const int saved = errno;
  for (auto& slot : g_signal_fds) {
    const int fd = slot.load() - 1;
    if (fd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
  }
  errno = saved;
}

std::mutex g_signal_mutex;
std::size_t g_signal_users = 0;
struct sigaction g_old_int {};
struct sigaction g_old_term {};

// Routes SIGINT and SIGTERM to fd while alive; the handlers that were there come back after
// the last one goes.
class SignalRoute {
 public:
  explicit SignalRoute(int fd) {
    std::lock_guard lock(g_signal_mutex);
    for (std::size_t i = 0; i < kSignalSlots; ++i) {
      int free = 0;
      if (g_signal_fds[i].compare_exchange_strong(free, fd + 1)) {
        slot_ = i;
        break;
      }
    }
    if (slot_ == kSignalSlots) {
      return;  // more Runs at once than slots: this one hears only Stop()
    }
    if (g_signal_users++ == 0) {
      struct sigaction action {};
      action.sa_handler = onStopSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(SIGINT, &action, &g_old_int);
      sigaction(SIGTERM, &action, &g_old_term);
    }
  }
  ~SignalRoute() {
    if (slot_ == kSignalSlots) {
      return;
    }
    std::lock_guard lock(g_signal_mutex);
    if (--g_signal_users == 0) {
      sigaction(SIGINT, &g_old_int, nullptr);
      sigaction(SIGTERM, &g_old_term, nullptr);
    }
    g_signal_fds[slot_].store(0);
  }
  SignalRoute(const SignalRoute&) = delete;
  SignalRoute& operator=(const SignalRoute&) = delete;

 private:
  std::size_t slot_ = kSignalSlots;
};

// An eventfd, closed with the object.
class EventFD {
 public:
  EventFD() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFD() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  EventFD(const EventFD&) = delete;
  EventFD& operator=(const EventFD&) = delete;
  int fd() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

// The dispatcher whose worker or stopper runs on this thread, so Stop from there only asks.
thread_local const void* t_dispatcher = nullptr;

std::string idKey(char space, std::int64_t id) { return space + std::to_string(id); }

}  // namespace

std::optional<std::string> KeyByChat(const Update& update) {
  if (const Chat* chat = ChatOf(update)) {
    return idKey('c', chat->ID);
  }
  return std::nullopt;
}

std::optional<std::string> KeyByUser(const Update& update) {
  if (const User* user = UserOf(update)) {
    return idKey('u', user->ID);
  }
  return std::nullopt;
}

std::optional<std::string> KeyByChatAndUser(const Update& update) {
  const Chat* chat = ChatOf(update);
  const User* user = UserOf(update);
  if (chat && user) {
    return idKey('c', chat->ID) + idKey('u', user->ID);
  }
  if (chat) {
    return idKey('c', chat->ID);
  }
  if (user) {
    return idKey('u', user->ID);
  }
  return std::nullopt;
}

std::optional<std::string> KeyByChatOrUser(const Update& update) {
  if (const Chat* chat = ChatOf(update)) {
    return idKey('c', chat->ID);
  }
  return KeyByUser(update);
}

struct Dispatcher::Impl final : Intake {
  // One update taken: waiting in ready_ or behind its key, then running on a worker.
  struct Item {
    Update update;
    Ack ack;
    std::optional<std::string> key;
    bool running = false;
    bool settled = false;  // its ack was called (or it had none to call): nothing more to do
  };
  using ItemPtr = std::shared_ptr<Item>;

  Impl(std::shared_ptr<BotAPI> b, Handling& h, DispatcherOptions o)
      : bot(std::move(b)), handling(h), options(std::move(o)) {
    if (!options.Key) {
      options.Key = KeyByChatOrUser;
    }
  }

  // Intake
  bool Offer(Update update, Ack ack, std::chrono::steady_clock::time_point deadline) override;
  std::size_t Room() const override {
    std::lock_guard lock(mutex);
    return taking && waiting + in_flight < options.MaxPending ? options.MaxPending - waiting - in_flight : 0;
  }
  std::shared_ptr<BotAPI> Bot() const override { return bot; }
  std::vector<std::string> AllowedUpdates() const override;
  std::vector<std::string> CheckAllowedUpdates(const std::vector<std::string>& kinds) override;

  std::vector<std::string> handledKinds() const;
  Error start();
  void work();
  void runStopper();
  Error stopSequence();
  void requestStop();
  Error awaitStopped();
  static void settle(Item& item, Finish finish);

  const std::shared_ptr<BotAPI> bot;
  Handling& handling;
  DispatcherOptions options;
  std::vector<std::shared_ptr<Source>> sources;

  mutable std::mutex mutex;         // guards what follows
  std::condition_variable work_cv;  // an item is ready, or the workers are to quit
  std::condition_variable room_cv;  // room was made, or taking ended
  std::condition_variable idle_cv;  // nothing is waiting or running
  std::condition_variable stop_cv;  // a stop was asked for, or it is done
  std::deque<ItemPtr> ready;
  std::unordered_map<std::string, std::deque<ItemPtr>> keys;  // front: ready or running
  std::vector<ItemPtr> running;
  std::size_t waiting = 0;
  std::size_t in_flight = 0;
  std::size_t acking = 0;  // workers telling a source of an end now
  std::uint64_t handled = 0;
  std::uint64_t failed = 0;
  std::uint64_t returned = 0;
  std::vector<std::string> missing;
  bool started = false;
  bool taking = false;
  bool quit = false;
  bool stop_asked = false;
  bool stopped = false;
  Error result;

  std::vector<std::thread> workers;
  std::thread stopper;
  std::mutex join_mutex;  // one caller joins the stopper
  EventFD done_fd;        // written once the stop is done, for Run
};

void Dispatcher::Impl::settle(Item& item, Finish finish) {
  if (!item.ack) {
    return;
  }
  try {
    item.ack(finish);
  } catch (const std::exception& e) {
    Log(LogLevel::Error, std::string("dispatch: a source's acknowledgement threw: ") + e.what());
  } catch (...) {
    Log(LogLevel::Error, "dispatch: a source's acknowledgement threw");
  }
}

bool Dispatcher::Impl::Offer(Update update, Ack ack, std::chrono::steady_clock::time_point deadline) {
  auto item = std::make_shared<Item>();
  try {
    item->key = options.Key(update);
  } catch (const std::exception& e) {
    Log(LogLevel::Error, std::string("dispatch: the key function threw: ") + e.what() + "; the update has no key");
  }
  item->update = std::move(update);
  item->ack = std::move(ack);
  std::unique_lock lock(mutex);
  const auto has_room = [&] { return !taking || waiting + in_flight < options.MaxPending; };
  if (!room_cv.wait_until(lock, deadline, has_room) || !taking) {
    return false;
  }
  ++waiting;
  if (item->key) {
    auto& queue = keys[*item->key];
    queue.push_back(item);
    if (queue.size() == 1) {
      ready.push_back(std::move(item));
    }
  } else {
    ready.push_back(std::move(item));
  }
  lock.unlock();
  work_cv.notify_one();
  return true;
}

std::vector<std::string> Dispatcher::Impl::handledKinds() const {
  std::vector<std::string> kinds = handling.Kinds();
  if (kinds.empty()) {
    for (std::string_view k : kAllKinds) {
      kinds.emplace_back(k);
    }
  }
  std::vector<std::string> unique;
  for (std::string& k : kinds) {
    if (std::find(unique.begin(), unique.end(), k) == unique.end()) {
      unique.push_back(std::move(k));
    }
  }
  return unique;
}

std::vector<std::string> Dispatcher::Impl::AllowedUpdates() const { return handledKinds(); }

std::vector<std::string> Dispatcher::Impl::CheckAllowedUpdates(const std::vector<std::string>& kinds) {
  std::vector<std::string> left_out;
  for (const std::string& k : handledKinds()) {
    const bool sent = kinds.empty() ? inServiceDefault(k) : std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    if (!sent) {
      left_out.push_back(k);
    }
  }
  if (!left_out.empty()) {
    Log(LogLevel::Error, "dispatch: warning: the allowed_updates chosen leave out " + joined(left_out) +
                             ", which the handling handles; the service will not send those");
    std::lock_guard lock(mutex);
    for (const std::string& k : left_out) {
      if (std::find(missing.begin(), missing.end(), k) == missing.end()) {
        missing.push_back(k);
      }
    }
  }
  return left_out;
}

void Dispatcher::Impl::work() {
  t_dispatcher = this;
  std::unique_lock lock(mutex);
  for (;;) {
    work_cv.wait(lock, [&] { return quit || !ready.empty(); });
    if (quit) {
      return;
    }
    ItemPtr item = std::move(ready.front());
    ready.pop_front();
    --waiting;
    ++in_flight;
    item->running = true;
    running.push_back(item);
    lock.unlock();

    Finish finish = Finish::Handled;
    try {
      handling.Handle(*bot, item->update);
    } catch (const std::exception& e) {
      finish = Finish::Failed;
      Log(LogLevel::Error,
          "dispatch: the handling of update " + std::to_string(item->update.UpdateID) + " threw: " + e.what());
    } catch (...) {
      finish = Finish::Failed;
      Log(LogLevel::Error, "dispatch: the handling of update " + std::to_string(item->update.UpdateID) + " threw");
    }

    // The source hears of the end before the room it leaves shows, so a poller asking for
    // "room" more updates already counts this one as finished.
    lock.lock();
    const bool mine = !item->settled;  // else it was given back at the stop deadline
    if (mine) {
      item->settled = true;
      ++acking;
      lock.unlock();
      settle(*item, finish);
      lock.lock();
      --acking;
    }
    --in_flight;
    running.erase(std::find(running.begin(), running.end(), item));
    if (mine) {
      ++(finish == Finish::Handled ? handled : failed);
      // A stop deadline that passed while the source was told cleared the keys already.
      if (auto queue = item->key ? keys.find(*item->key) : keys.end(); queue != keys.end()) {
        queue->second.pop_front();
        if (queue->second.empty()) {
          keys.erase(queue);
        } else {
          ready.push_back(queue->second.front());
          work_cv.notify_one();
        }
      }
    }
    if (waiting + in_flight == 0 || acking == 0) {
      idle_cv.notify_all();
    }
    room_cv.notify_all();
  }
}

Error Dispatcher::Impl::start() {
  if (!bot) {
    return dispatchError("the bot is missing");
  }
  if (options.Workers == 0) {
    return dispatchError("Workers must be above 0");
  }
  if (options.MaxPending == 0) {
    return dispatchError("MaxPending must be above 0");
  }
  if (options.StopDeadline < std::chrono::milliseconds::zero()) {
    return dispatchError("StopDeadline must not be negative");
  }
  if (done_fd.fd() < 0) {
    return dispatchError("cannot make an eventfd");
  }
  {
    std::lock_guard lock(mutex);
    if (started) {
      return dispatchError("a dispatcher starts only once");
    }
    started = true;
    taking = true;
  }
  if (sources.empty() && options.PollWithoutSource) {
    sources.push_back(std::make_shared<PollingSource>());
  }
  try {
    for (std::size_t i = 0; i < options.Workers; ++i) {
      workers.emplace_back([this] { work(); });
    }
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mutex);
      quit = true;
      taking = false;
      stopped = true;
    }
    work_cv.notify_all();
    return dispatchError(std::string("cannot start the workers: ") + e.what());
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (Error err = sources[i]->Start(*this)) {
      // Those already started stop again; what they handed over is handled or given back.
      // Start reports the failure; a later Stop, what stopping those did.
      sources.resize(i);
      Error stop_err = stopSequence();
      std::lock_guard lock(mutex);
      stopped = true;
      result = stop_err;
      return err;
    }
  }
  try {
    stopper = std::thread([this] { runStopper(); });
  } catch (const std::exception& e) {
    Error stop_err = stopSequence();
    std::lock_guard lock(mutex);
    stopped = true;
    result = stop_err;
    return dispatchError(std::string("cannot start: ") + e.what());
  }
  return {};
}

void Dispatcher::Impl::runStopper() {
  t_dispatcher = this;
  {
    std::unique_lock lock(mutex);
    stop_cv.wait(lock, [&] { return stop_asked; });
  }
  Error err = stopSequence();
  {
    std::lock_guard lock(mutex);
    result = err;
    stopped = true;
  }
  stop_cv.notify_all();
  done_fd.signal();
}

Error Dispatcher::Impl::stopSequence() {
  {
    std::lock_guard lock(mutex);
    taking = false;
  }
  room_cv.notify_all();  // offers waiting for room give up
  for (auto& source : sources) {
    source->Stop();
  }

  std::vector<ItemPtr> given_back;
  {
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + options.StopDeadline;
    if (!idle_cv.wait_until(lock, deadline, [&] { return waiting + in_flight == 0; })) {
      // What did not finish in time goes back to its source, unconfirmed; a handler still
      // running goes on, but its end changes nothing.
      for (auto& [key, queue] : keys) {
        for (auto& item : queue) {
          if (!item->running) {
            given_back.push_back(item);
          }
        }
      }
      for (auto& item : ready) {
        if (!item->key) {
          given_back.push_back(item);
        }
      }
      for (auto& item : running) {
        if (!item->settled) {
          given_back.push_back(item);
        }
      }
      for (auto& item : given_back) {
        item->settled = true;
      }
      returned += given_back.size();
      waiting = 0;
      ready.clear();
      keys.clear();
      // An acknowledgement under way is quick: the sources close only once it is through.
      idle_cv.wait(lock, [&] { return acking == 0; });
    }
    quit = true;
  }
  work_cv.notify_all();
  for (auto& item : given_back) {
    settle(*item, Finish::Returned);
  }

  Error first;
  if (!given_back.empty()) {
    first = dispatchError(std::to_string(given_back.size()) +
                          " updates were not finished by the stop deadline; they were given back unconfirmed");
  }
  for (auto& source : sources) {
    if (Error err = source->Close(); err && !first) {
      first = err;
    }
  }
  return first;
}

void Dispatcher::Impl::requestStop() {
  {
    std::lock_guard lock(mutex);
    stop_asked = true;
  }
  stop_cv.notify_all();
}

Error Dispatcher::Impl::awaitStopped() {
  {
    std::unique_lock lock(mutex);
    if (!started) {
      started = stopped = true;  // a dispatcher stopped before it started never starts
      return {};
    }
    stop_cv.wait(lock, [&] { return stopped; });
  }
  std::lock_guard join(join_mutex);
  if (stopper.joinable()) {
    stopper.join();
  }
  std::lock_guard lock(mutex);
  return result;
}

Dispatcher::Dispatcher(std::shared_ptr<BotAPI> bot, Handling& handling, DispatcherOptions options)
    : impl_(std::make_shared<Impl>(std::move(bot), handling, std::move(options))) {}

Dispatcher::~Dispatcher() {
  static_cast<void>(Stop());  // its error was the program's to ask for; the workers must go
  for (auto& worker : impl_->workers) {
    if (worker.joinable()) {
      worker.join();
    }
  }
}

Error Dispatcher::AddSource(std::shared_ptr<Source> source) {
  if (!source) {
    return dispatchError("the source is missing");
  }
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) {
    return dispatchError("sources are added before the dispatcher starts");
  }
  impl_->sources.push_back(std::move(source));
  return {};
}

Error Dispatcher::Start() { return impl_->start(); }

Error Dispatcher::Run() {
  EventFD signals;
  std::optional<SignalRoute> route;
  if (impl_->options.HandleSignals && signals.fd() >= 0) {
    route.emplace(signals.fd());
  }
  if (Error err = impl_->start()) {
    return err;
  }
  pollfd fds[2] = {{impl_->done_fd.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
  const nfds_t count = route ? 2 : 1;
  for (;;) {
    if (::poll(fds, count, -1) < 0 && errno != EINTR) {
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    if (count == 2 && fds[1].revents != 0) {
      Log(LogLevel::Info, "dispatch: stopping on a signal");
      impl_->requestStop();
      fds[1].fd = -1;  // asked once; now wait for the stop to be done
    }
  }
  route.reset();
  return Stop();
}

Error Dispatcher::Stop() {
  impl_->requestStop();
  if (t_dispatcher == impl_.get()) {
    return {};  // a handler: the stop goes on once it returns
  }
  return impl_->awaitStopped();
}

bool Dispatcher::Offer(Update update, Ack ack, std::chrono::steady_clock::time_point deadline) {
  return impl_->Offer(std::move(update), std::move(ack), deadline);
}

DispatchFigures Dispatcher::Figures() const {
  std::lock_guard lock(impl_->mutex);
  DispatchFigures f{.Handled = impl_->handled,
                    .Failed = impl_->failed,
                    .Returned = impl_->returned,
                    .InFlight = impl_->in_flight,
                    .Waiting = impl_->waiting};
  for (const auto& [key, queue] : impl_->keys) {
    const std::size_t behind = queue.size() - (queue.front()->running ? 1 : 0);
    f.DeepestKey = std::max(f.DeepestKey, behind);
  }
  return f;
}

std::vector<std::string> Dispatcher::AllowedUpdates() const { return impl_->AllowedUpdates(); }

std::vector<std::string> Dispatcher::CheckAllowedUpdates(const std::vector<std::string>& kinds) {
  return impl_->CheckAllowedUpdates(kinds);
}

std::vector<std::string> Dispatcher::MissingKinds() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->missing;
}

}  // namespace larkwire::dispatch
