// The router: entries tried in order, indexed by kind so an update meets only the entries that can
// take it; middleware as a chain of frames on the stack; every call into program code guarded, so a
// handler's failure reaches the error handler and never the dispatcher.
#include "larkwire/dispatch/router.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "larkwire/log.hpp"
#include "scan.hpp"

namespace larkwire::dispatch {

struct Router::Entry {
  Filter filter;
  const detail::Node* node = nullptr;       // filter's, null when it passes everything
  detail::Leaf leaf = detail::Leaf::Other;  // what the router tests inline before it calls the node
  bool whole = true;                        // the inline test (or none) is all the filter tests
  Content content{};
  std::string text;
  std::function<Outcome(Context&)> handler;  // empty for a sub-router
  std::unique_ptr<Router> router;
  KindSet kinds = 0;  // what its handlers can match, for Kinds()
};

// Each kind's steps: an entry, or a block of plain command entries looked up by the update's
// command at once, so that a message without a command passes a run of commands in one step.
struct Router::Index {
  struct Step {
    const Entry* entry;  // null for a block or a gate
    int block;           // the block's place in blocks; -1 for an entry; kGate for a gate
    // The entry's plain leaf, kept here beside the step so a miss reads no more memory.
    detail::Leaf leaf = detail::Leaf::Other;
    bool whole = true;  // passing the leaf is passing the filter: no call into the node
    // What pick does with the step, one value for each case so a single jump chooses it: the
    // leaf's values for an entry, then a block and a gate.
    std::uint8_t op = 0;
    Content content{};
    std::string_view text;
    detail::ContentTest has = nullptr;  // a content leaf's own test, called without a switch over parts
  };
  struct Block {
    std::vector<std::pair<std::string, const Entry*>> names;  // lower-case names, in registration order
  };
  // A gate stands before a run of entries that each compare the message's text (or each the
  // button's data) with a text of their own: when no text of the run can start with the
  // update's first byte, the whole run is passed over at once.
  static constexpr int kGate = -2;
  static constexpr std::uint8_t kBlockOp = 6, kGateOp = 7;  // after the leaves' values
  struct Gate {
    std::array<std::uint64_t, 4> first{};  // the first bytes the run's texts start with
    bool any = false;                      // a text of the run is empty: every update gets in
    bool data = false;                     // the run compares button data, not message text
    std::size_t end = 0;                   // the step after the run
  };
  std::array<std::vector<Step>, kKindCount + 1> kinds;  // the last: kinds not modelled
  std::vector<Block> blocks;
  std::vector<Gate> gates;  // a gate step's place here is in its content field

  void gate(std::vector<Step>& steps, const Entry& entry);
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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLetters(std::string_view lowered, std::string_view any) {
  if (lowered.size() != any.size()) {
    return false;
  }
  for (std::size_t i = 0; i < any.size(); ++i) {
    if (lowered[i] != lower(any[i])) {
      return false;
    }
  }
  return true;
}

larkwire::Error thrown(const std::exception& e) { return larkwire::Error(std::string("handler threw: ") + e.what()); }
larkwire::Error thrownUnknown() { return larkwire::Error("handler threw an exception that is not a std::exception"); }

}  // namespace

void Next::operator()() const {
  detail::Frame& f = *frame_;
  if (f.called) {
    return;
  }
  f.called = true;
  f.handled = f.router->runFrom(f.next, *f.ctx, *f.scan, f.reporter);
}

Router::Router() : index_(std::make_unique<Index>()), shared_(std::make_unique<Shared>()) {}
Router::Router(RouterOptions options)
    : options_(std::move(options)), index_(std::make_unique<Index>()), shared_(std::make_unique<Shared>()) {}
Router::~Router() = default;
// The router moved from is left as a new one holds nothing: its entries, kinds and refusal go along.
Router::Router(Router&& other) noexcept
    : options_(std::move(other.options_)),
      only_(std::exchange(other.only_, Filter())),
      entries_(std::move(other.entries_)),
      index_(std::move(other.index_)),
      middleware_(std::move(other.middleware_)),
      on_error_(std::exchange(other.on_error_, nullptr)),
      fallback_(std::exchange(other.fallback_, nullptr)),
      kinds_(std::exchange(other.kinds_, 0)),
      refused_(std::exchange(other.refused_, larkwire::Error())),
      shared_(std::move(other.shared_)) {
  other.entries_.clear();
  other.middleware_.clear();
}

Router& Router::operator=(Router&& other) noexcept {
  if (this != &other) {
    options_ = std::move(other.options_);
    only_ = std::exchange(other.only_, Filter());
    entries_ = std::move(other.entries_);
    other.entries_.clear();
    index_ = std::move(other.index_);
    middleware_ = std::move(other.middleware_);
    other.middleware_.clear();
    on_error_ = std::exchange(other.on_error_, nullptr);
    fallback_ = std::exchange(other.fallback_, nullptr);
    kinds_ = std::exchange(other.kinds_, 0);
    refused_ = std::exchange(other.refused_, larkwire::Error());
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void Router::refuse(std::string why) {
  if (!refused_) {
    refused_ = larkwire::Error("router: " + std::move(why));
  }
}

// Opens or widens the gate before the entry when it compares texts; the run a gate covers ends at
// the first entry of another sort.
void Router::Index::gate(std::vector<Step>& steps, const Entry& entry) {
  using detail::Leaf;
  const bool text = entry.leaf == Leaf::TextExact || entry.leaf == Leaf::TextPrefix;
  const bool data = entry.leaf == Leaf::DataExact || entry.leaf == Leaf::DataPrefix;
  if (!text && !data) {
    return;
  }
  Gate* open = nullptr;
  for (std::size_t i = steps.size(); i-- > 0;) {
    const auto& step = steps[i];
    if (step.block == kGate) {
      open = &gates[static_cast<std::size_t>(step.content)];
      break;
    }
    const bool same = step.block == -1 && ((text && (step.leaf == Leaf::TextExact || step.leaf == Leaf::TextPrefix)) ||
                                           (data && (step.leaf == Leaf::DataExact || step.leaf == Leaf::DataPrefix)));
    if (!same) {
      break;
    }
  }
  if (open && open->data != data) {
    open = nullptr;
  }
  if (!open) {
    Step step{nullptr, kGate};
    step.content = static_cast<Content>(gates.size());
    step.op = kGateOp;
    steps.push_back(step);
    open = &gates.emplace_back();
    open->data = data;
  }
  if (entry.text.empty()) {
    open->any = true;
  } else {
    const auto byte = static_cast<unsigned char>(entry.text.front());
    open->first[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }
  open->end = steps.size() + 1;  // past the entry about to be pushed
}

void Router::index(const Entry* entry, KindSet reach) {
  const std::vector<std::string>* names = entry->node ? entry->node->CommandNames() : nullptr;
  for (std::size_t k = 0; k <= kKindCount; ++k) {
    if (!(reach & (KindSet{1} << k))) {
      continue;
    }
    auto& steps = index_->kinds[k];
    if (!names) {
      index_->gate(steps, *entry);
      steps.push_back({entry, -1, entry->leaf, entry->whole && !entry->router, static_cast<std::uint8_t>(entry->leaf),
                       entry->content, entry->text,
                       entry->leaf == detail::Leaf::Has ? detail::ContentTestOf(entry->content) : nullptr});
      continue;
    }
    if (steps.empty() || steps.back().block < 0) {
      steps.push_back({nullptr, static_cast<int>(index_->blocks.size())});
      steps.back().op = Index::kBlockOp;
      index_->blocks.emplace_back();
    }
    auto& block = index_->blocks[static_cast<std::size_t>(steps.back().block)];
    for (const auto& name : *names) {
      std::string lowered(name);
      for (char& c : lowered) {
        c = lower(c);
      }
      block.names.emplace_back(std::move(lowered), entry);
    }
  }
}

void Router::ready() {
  if (!index_) {
    index_ = std::make_unique<Index>();
  }
  if (!shared_) {
    shared_ = std::make_unique<Shared>();
  }
}

Router& Router::add(Filter filter, KindSet kinds, std::function<Outcome(Context&)> handler) {
  ready();
  if (filter.error()) {
    refused_ = refused_ ? refused_ : filter.error();
  }
  auto entry = std::make_unique<Entry>();
  entry->filter = std::move(filter);
  entry->node = entry->filter.node();
  if (entry->node) {
    entry->leaf = entry->node->LeafKind();
    entry->whole = entry->node->LeafIsWhole();
    entry->content = entry->node->LeafContent();
    if (const std::string* text = entry->node->LeafText()) {
      entry->text = *text;
    }
  }
  entry->handler = std::move(handler);
  entry->kinds = kinds & entry->filter.Kinds();
  kinds_ |= entry->kinds;
  index(entry.get(), entry->kinds);
  entries_.push_back(std::move(entry));
  return *this;
}

Router& Router::Include(Router router) {
  ready();
  if (router.refused_ && !refused_) {
    refused_ = router.refused_;
  }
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
  if (filter.error() && !refused_) {
    refused_ = filter.error();
  }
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
  for (std::size_t k = 0; k < kKindCount; ++k) {
    if (kinds_ & (KindSet{1} << k)) {
      out.emplace_back(kKindNames[k]);
    }
  }
  return out;
}

std::string_view Router::botName(const BotAPI& bot) const {
  if (!options_.BotUserName.empty()) {
    return options_.BotUserName;
  }
  if (!bot.Self.UserName.empty()) {
    return bot.Self.UserName;
  }
  std::call_once(shared_->asked, [&] {
    if (auto [me, err] = bot.GetMe(); !err) {
      shared_->asked_name = me.UserName;
    }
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
    detail::Scan scan(
        ctx, [](const void* router, const BotAPI& b) { return static_cast<const Router*>(router)->botName(b); }, this);
    const Router* reporter = on_error_ ? this : nullptr;
    if (refused_ && shared_ && !shared_->told.exchange(true)) {
      report(reporter, ctx, refused_);
    }
    // Unmatched updates went to the fallback, if any. A root without Only and middleware goes
    // straight to its entries.
    static_cast<void>(only_.node() || !middleware_.empty() ? route(ctx, scan, reporter) : pick(ctx, scan, reporter));
  } catch (const std::exception& e) {
    Log(LogLevel::Error, std::string("dispatch: ") + e.what());
  } catch (...) {
    Log(LogLevel::Error, "dispatch: handling failed");
  }
}

bool Router::route(Context& ctx, detail::Scan& scan, const Router* reporter) const {
  if (on_error_) {
    reporter = this;
  }
  try {
    if (only_.node()) {
      const bool in = only_.Test(scan);
      scan.Reset();  // what Only found is not the handlers'
      if (!in) {
        return false;
      }
    }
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
  if (middleware == middleware_.size()) {
    return pick(ctx, scan, reporter);
  }
  detail::Frame frame{this, middleware + 1, &ctx, &scan, reporter};
  try {
    if (auto err = middleware_[middleware](ctx, Next(&frame))) {
      report(reporter, ctx, err);
    }
  } catch (const std::exception& e) {
    report(reporter, ctx, thrown(e));
    return true;
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
    return true;
  }
  return frame.handled;
}

// Runs a handler whose filter passed: the handler, then what its outcome says.
[[gnu::always_inline]] inline Router::Tried Router::run(const std::function<Outcome(Context&)>& handler, Context& ctx,
                                                        detail::Scan& scan, const Router* reporter) {
  try {
    scan.Hand();
    const Outcome outcome = handler(ctx);
    if (outcome.Passed()) {
      return Tried::Missed;
    }
    if (outcome.Failed()) {
      report(reporter, ctx, outcome.error());
    }
  } catch (const std::exception& ex) {
    report(reporter, ctx, thrown(ex));
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
  }
  return Tried::Took;
}

Router::Tried Router::tryEntry(const Entry& e, Context& ctx, detail::Scan& scan, const Router* reporter) const {
  try {
    if (e.router) {
      if (e.router->route(ctx, scan, reporter)) {
        return Tried::Took;
      }
      scan.Reset();
      return Tried::Missed;
    }
    bool passed = false;
    try {
      passed = !e.node || e.node->Passes(scan);
    } catch (const std::exception& ex) {
      report(reporter, ctx, larkwire::Error(std::string("filter threw: ") + ex.what()));
      return Tried::Took;
    }
    if (!passed) {
      scan.Reset();
      return Tried::Missed;
    }
  } catch (const std::exception& ex) {
    report(reporter, ctx, thrown(ex));
    return Tried::Took;
  } catch (...) {
    report(reporter, ctx, thrownUnknown());
    return Tried::Took;
  }
  return run(e.handler, ctx, scan, reporter);
}

namespace {

// Short texts compared in place: most prefixes and data are a few bytes, shorter than a call to memcmp.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && sameBytes(s.data(), prefix.data(), prefix.size());
}
bool equals(std::string_view s, std::string_view t) {
  return s.size() == t.size() && sameBytes(s.data(), t.data(), t.size());
}

}  // namespace

bool Router::pick(Context& ctx, detail::Scan& scan, const Router* reporter) const {
  // A router moved from has no index: it goes straight to its fallback, if it was given one since.
  const Index::Step* first = nullptr;
  const Index::Step* past = nullptr;
  if (index_) {
    const auto& steps = index_->kinds[scan.kind ? static_cast<std::size_t>(*scan.kind) : kKindCount];
    first = steps.data();
    past = first + steps.size();
  }
  for (const Index::Step* at = first; at != past; ++at) {
    const auto& step = *at;
    // A plain leaf that cannot pass goes on to the next step at once, without a call.
    switch (step.op) {
      case static_cast<std::uint8_t>(detail::Leaf::Other):
        break;
      case static_cast<std::uint8_t>(detail::Leaf::Has):
        if (!scan.message || !step.has(*scan.message)) {
          continue;
        }
        break;
      case static_cast<std::uint8_t>(detail::Leaf::TextExact):
        if (!scan.message || !equals(scan.text, step.text)) {
          continue;
        }
        break;
      case static_cast<std::uint8_t>(detail::Leaf::TextPrefix):
        if (!scan.message || !startsWith(scan.text, step.text)) {
          continue;
        }
        break;
      case static_cast<std::uint8_t>(detail::Leaf::DataExact):
      case static_cast<std::uint8_t>(detail::Leaf::DataPrefix): {
        const auto& q = scan.ctx.Update().CallbackQuery;
        if (!q || !(step.op == static_cast<std::uint8_t>(detail::Leaf::DataExact) ? equals(q->Data, step.text)
                                                                                  : startsWith(q->Data, step.text))) {
          continue;
        }
        break;
      }
      case Index::kGateOp: {
        const Index::Gate& gate = index_->gates[static_cast<std::size_t>(step.content)];
        std::string_view s = scan.text;
        if (gate.data) {
          s = scan.ctx.Update().CallbackQuery->Data;  // a data run is met only by button presses
        }
        if (!gate.any) {
          const unsigned byte = s.empty() ? 0U : static_cast<unsigned char>(s.front());
          if (s.empty() || !(gate.first[byte / 64] & (std::uint64_t{1} << (byte % 64)))) {
            at = first + gate.end - 1;  // none of the run can pass
          }
        }
        continue;
      }
      default: {  // a block of commands
        if (!scan.message || scan.message->Text.empty() || scan.message->Text.front() != '/') {
          continue;
        }
        const detail::FoundCommand& command = scan.CommandOf(false);
        if (!command.found) {
          continue;
        }
        const Entry* last = nullptr;
        for (const auto& [name, entry] : index_->blocks[static_cast<std::size_t>(step.block)].names) {
          if (entry == last || !sameLetters(name, command.name)) {
            continue;
          }
          last = entry;
          if (tryEntry(*entry, ctx, scan, reporter) == Tried::Took) {
            return true;
          }
        }
        continue;
      }
    }
    const Tried tried =
        step.whole ? run(step.entry->handler, ctx, scan, reporter) : tryEntry(*step.entry, ctx, scan, reporter);
    if (tried == Tried::Took) {
      return true;
    }
  }
  if (!fallback_) {
    return false;
  }
  return run(fallback_, ctx, scan, reporter) == Tried::Took;
}

}  // namespace larkwire::dispatch
