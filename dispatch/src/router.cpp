// The router: entries tried in order, indexed by kind so an update meets only the entries that can
// take it; middleware as a chain of frames on the stack; every call into program code guarded, so a
// handler's failure reaches the error handler and never the dispatcher.
#include "larkwire/dispatch/router.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "larkwire/log.hpp"
#include "scan.hpp"

namespace larkwire::dispatch {

struct Router::Entry {
  Filter filter;
  std::function<Outcome(Context&)> handler;  // empty for a sub-router
  std::unique_ptr<Router> router;
  KindSet kinds = 0;  // what its handlers can match, for Kinds()
};

struct Router::Shared {
  std::once_flag asked;           // getMe, at most once, when no name is known otherwise
  std::string asked_name;         // what it answered
  std::atomic<bool> told{false};  // the refused registration was reported
};

namespace detail {

// One middleware's place in the chain: where Next goes on from.
struct Frame {
  const Router* router;
  std::size_t next;
  Context* ctx;
  Scan* scan;
  const Router* reporter;
  bool called = false;
  bool handled = true;  // a middleware that does not go on has handled the update
};

}  // namespace detail

namespace {

larkwire::Error thrown(const std::exception& e) { return larkwire::Error(std::string("handler threw: ") + e.what()); }
larkwire::Error thrownUnknown() { return larkwire::Error("handler threw an exception that is not a std::exception"); }

}  // namespace

void Next::operator()() const {
  detail::Frame& f = *frame_;
  if (f.called) return;
  f.called = true;
  f.handled = f.router->runFrom(f.next, *f.ctx, *f.scan, f.reporter);
}

Router::Router() : shared_(std::make_unique<Shared>()) {}
Router::Router(RouterOptions options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::refuse(std::string why) {
  if (!refused_) refused_ = larkwire::Error("router: " + std::move(why));
}

void Router::index(const Entry* entry, KindSet reach) {
  for (std::size_t k = 0; k <= kKindCount; ++k)
    if (reach & (KindSet{1} << k)) by_kind_[k].push_back(entry);
}

Router& Router::add(Filter filter, KindSet kinds, std::function<Outcome(Context&)> handler) {
  if (filter.error()) refused_ = refused_ ? refused_ : filter.error();
  auto entry = std::make_unique<Entry>();
  entry->filter = std::move(filter);
  entry->handler = std::move(handler);
  entry->kinds = kinds & entry->filter.Kinds();
  kinds_ |= entry->kinds;
  index(entry.get(), entry->kinds);
  entries_.push_back(std::move(entry));
  return *this;
}

Router& Router::Include(Router router) {
  if (router.refused_ && !refused_) refused_ = router.refused_;
  auto entry = std::make_unique<Entry>();
  const KindSet only = router.only_.Kinds();
  entry->kinds = router.kinds_ & only;
  // A sub-router with a fallback takes every update its filter lets in.
  const KindSet reach = router.fallback_ ? only : entry->kinds;
  entry->router = std::make_unique<Router>(std::move(router));
  kinds_ |= entry->kinds;
  index(entry.get(), reach);
  entries_.push_back(std::move(entry));
  return *this;
}

Router& Router::Only(Filter filter) {
  if (filter.error() && !refused_) refused_ = filter.error();
  only_ = std::move(filter);
  return *this;
}

Router& Router::OnError(std::function<void(Context&, const larkwire::Error&)> handler) {
  on_error_ = std::move(handler);
  return *this;
}

KindSet Router::KindMask() const noexcept { return kinds_ & ~kUnknownKind; }

std::vector<std::string> Router::Kinds() const {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < kKindCount; ++k)
    if (kinds_ & (KindSet{1} << k)) out.emplace_back(kKindNames[k]);
  return out;
}

std::string_view Router::botName(const BotAPI& bot) const {
  if (!options_.BotUserName.empty()) return options_.BotUserName;
  if (!bot.Self.UserName.empty()) return bot.Self.UserName;
  std::call_once(shared_->asked, [&] {
    if (auto [me, err] = bot.GetMe(); !err) shared_->asked_name = me.UserName;
  });
  return shared_->asked_name;
}

void Router::report(const Router* reporter, Context& ctx, const larkwire::Error& error) {
  if (reporter) {
    try {
      reporter->on_error_(ctx, error);
      return;
    } catch (const std::exception& e) {
      Log(LogLevel::Error, std::string("dispatch: the error handler threw: ") + e.what());
    } catch (...) {
      Log(LogLevel::Error, "dispatch: the error handler threw");
    }
  }
  Log(LogLevel::Error, "dispatch: update " + std::to_string(ctx.Update().UpdateID) + ": " + error.message());
}

void Router::Handle(const BotAPI& bot, const Update& update) {
  try {
    Context ctx(bot, update);
    const std::string_view name = KindMask() & kMessageKinds ? botName(bot) : std::string_view{};
    detail::Scan scan(ctx, name);
    const Router* reporter = on_error_ ? this : nullptr;
    if (refused_ && !shared_->told.exchange(true)) report(reporter, ctx, refused_);
    static_cast<void>(route(ctx, scan, reporter));  // unmatched updates went to the fallback, if any
  } catch (const std::exception& e) {
    Log(LogLevel::Error, std::string("dispatch: ") + e.what());
  } catch (...) {
    Log(LogLevel::Error, "dispatch: handling failed");
  }
}

bool Router::route(Context& ctx, detail::Scan& scan, const Router* reporter) const {
  if (on_error_) reporter = this;
  try {
    const Match before = scan.match;
    const bool in = only_.Test(scan);
    scan.match = before;  // what Only found is not the handler's
    if (!in) return false;
  } catch (const std::exception& e) {
    report(reporter, ctx, thrown(e));
    return true;
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
    return true;
  }
  return runFrom(0, ctx, scan, reporter);
}

bool Router::runFrom(std::size_t middleware, Context& ctx, detail::Scan& scan, const Router* reporter) const {
  if (middleware == middleware_.size()) return pick(ctx, scan, reporter);
  detail::Frame frame{this, middleware + 1, &ctx, &scan, reporter};
  try {
    if (auto err = middleware_[middleware](ctx, Next(&frame))) report(reporter, ctx, err);
  } catch (const std::exception& e) {
    report(reporter, ctx, thrown(e));
    return true;
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
    return true;
  }
  return frame.handled;
}

bool Router::pick(Context& ctx, detail::Scan& scan, const Router* reporter) const {
  const auto& entries = by_kind_[scan.kind ? static_cast<std::size_t>(*scan.kind) : kKindCount];
  const Match base = scan.match;
  for (const Entry* e : entries) {
    try {
      if (e->router) {
        if (e->router->route(ctx, scan, reporter)) return true;
        scan.match = base;
        continue;
      }
      bool passed = false;
      try {
        passed = e->filter.Test(scan);
      } catch (const std::exception& ex) {
        report(reporter, ctx, larkwire::Error(std::string("filter threw: ") + ex.what()));
        return true;
      }
      if (!passed) {
        scan.match = base;
        continue;
      }
      ctx.SetMatch(std::move(scan.match));
      scan.match = base;
      const Outcome outcome = e->handler(ctx);
      if (outcome.Passed()) continue;
      if (outcome.error()) report(reporter, ctx, outcome.error());
      return true;
    } catch (const std::exception& ex) {
      report(reporter, ctx, thrown(ex));
      return true;
    } catch (...) {
      report(reporter, ctx, thrownUnknown());
      return true;
    }
  }
  if (!fallback_) return false;
  try {
    ctx.SetMatch(Match{});
    const Outcome outcome = fallback_(ctx);
    if (outcome.Passed()) return false;
    if (outcome.error()) report(reporter, ctx, outcome.error());
  } catch (const std::exception& ex) {
    report(reporter, ctx, thrown(ex));
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
  }
  return true;
}

}  // namespace larkwire::dispatch
