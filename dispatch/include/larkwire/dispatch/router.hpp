// larkwire/dispatch/router.hpp: the router, which hands each update to the first handler that wants it.
//
//   dispatch::Router router;
//   router.OnCommand("start", [](Context& ctx, const Message& m) { ... });
//   router.OnCallbackQuery(CallbackPrefix("page:"), [](Context& ctx, const CallbackQuery& q) { ... });
//   router.OnChatMember([](Context& ctx, const ChatMemberUpdated& m) { ... });
//   router.Use([](Context& ctx, Next next) { auto t0 = now(); next(); log(now() - t0); });
//   router.OnError([](Context& ctx, const larkwire::Error& err) { ... });
//   dispatch::Router admin;                              // a sub-router, tried where it is included
//   admin.Only(ChatType({"group", "supergroup"}) && UserID({owner}));
//   admin.OnCommand("ban", ban);
//   router.Include(std::move(admin));
//
// Handlers, sub-routers and the fallback are tried in the order they were registered; the first whose
// filter passes gets the update, and only it, unless it returns Outcome::Pass(). A handler returns
// void, a larkwire::Error or an Outcome; an error it returns or an exception it throws goes to the
// error handler with the update, and handling of other updates goes on.
// Register everything before the first update; then Handle may run on many threads at once.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "larkwire/dispatch/callback_data.hpp"
#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/filters.hpp"
#include "larkwire/dispatch/generated/kinds.hpp"
#include "larkwire/dispatch/generated/on_kinds.hpp"
#include "larkwire/dispatch/handling.hpp"
#include "larkwire/dispatch/match.hpp"
#include "larkwire/dispatch/update_parts.hpp"
#include "larkwire/error.hpp"

namespace larkwire::dispatch {

/// What a handler did with an update: handled it (the default), failed (an error), or passed it on
/// to the next handler that matches.
class [[nodiscard]] Outcome {
 public:
  /// Handled.
  Outcome() noexcept {}  // NOLINT(modernize-use-equals-default): = default would zero the whole error on each return
  /// Failed with the error, when it is present; handled otherwise. `return err;` from a handler.
  Outcome(larkwire::Error error) {  // NOLINT(google-explicit-constructor)
    if (error) {
      error_.emplace(std::move(error));
    }
  }
  /// Not handled here: the next handler whose filter passes gets the update.
  static Outcome Pass() noexcept {
    Outcome out;
    out.passed_ = true;
    return out;
  }
  /// True when the handler passed the update on.
  bool Passed() const noexcept { return passed_; }
  /// True when the handler failed.
  bool Failed() const noexcept { return error_.has_value(); }
  /// The handler's error, absent when it did not fail.
  const larkwire::Error& error() const noexcept {
    static const larkwire::Error none;
    return error_ ? *error_ : none;
  }

 private:
  std::optional<larkwire::Error> error_;  // held only on failure: handling that succeeds builds no Error
  bool passed_ = false;
};

class Router;

namespace detail {
struct Scan;
struct Frame;

template <class R>
inline constexpr bool kHandlerResult =
    std::is_void_v<R> || std::is_same_v<R, larkwire::Error> || std::is_same_v<R, Outcome>;

template <class...>
inline constexpr bool kRefusedShape = false;  // false, but only once instantiated: for static_assert
}  // namespace detail

/// A handler taking (Context&, const A&...) and returning void, larkwire::Error or Outcome.
template <class H, class... A>
concept HandlerOf = std::invocable<H&, Context&, const A&...> &&
    detail::kHandlerResult<std::invoke_result_t<H&, Context&, const A&...>>;

/// The rest of the handling, for a middleware: call it once to go on; do not call it to stop the
/// update there (it then counts as handled). Call it before the middleware returns, never after.
class Next {
 public:
  /// Runs the middleware after this one, then the router's handlers; a second call does nothing.
  void operator()() const;

 private:
  friend class Router;
  explicit Next(detail::Frame* frame) noexcept : frame_(frame) {}
  detail::Frame* frame_;
};

/// How a router learns what it cannot read from the update.
struct RouterOptions {
  /// The bot's user name, without "@", for commands addressed "/start@name". When empty, the name
  /// the bot client holds (BotAPI::Self, read by NewBotAPI) is used, and failing that one getMe call.
  std::string BotUserName{};
};

/// Hands each update to the first matching handler. Implements Handling for the dispatcher.
class Router : public Handling, public OnKinds<Router> {
 public:
  /// A router that reads the bot's name from the bot client.
  Router();
  /// A router with options.
  explicit Router(RouterOptions options);
  ~Router() override;
  /// Takes the other router's registrations; the other is left as a new router, holding none.
  Router(Router&& other) noexcept;
  /// Takes the other router's registrations in place of this one's; the other holds none.
  Router& operator=(Router&& other) noexcept;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  /// Handles updates of kind K that pass the filter; the handler takes (Context&) or
  /// (Context&, const R&), R the kind's record (CallbackQuery for Kind::CallbackQuery).
  template <Kind K, class H>
  Router& On(Filter filter, H&& handler) {
    using R = typename KindTraits<K>::Type;
    using D = std::decay_t<H>;
    static_assert(std::is_copy_constructible_v<D>, "a handler must be copyable (it is kept in a std::function)");
    if constexpr (HandlerOf<D, R>) {
      return add(std::move(filter), KindBit(K), [h = D(std::forward<H>(handler))](Context& ctx) mutable {
        return call(h, ctx, *KindTraits<K>::Get(ctx.Update()));
      });
    } else if constexpr (HandlerOf<D>) {
      return add(std::move(filter), KindBit(K),
                 [h = D(std::forward<H>(handler))](Context& ctx) mutable { return call(h, ctx); });
    } else {
      static_assert(detail::kRefusedShape<H>,
                    "a handler of a kind takes (Context&) or (Context&, const <the kind's record>&) and returns "
                    "void, larkwire::Error or dispatch::Outcome");
      return *this;
    }
  }
  /// Handles every update of kind K.
  template <Kind K, class H>
  Router& On(H&& handler) {
    return On<K>(Filter(), std::forward<H>(handler));
  }

  /// Handles updates that pass the filter, of the kinds it passes. The handler takes (Context&), or
  /// (Context&, const Message&) when the filter passes only kinds whose record is a Message.
  template <class H>
  Router& On(Filter filter, H&& handler) {
    using D = std::decay_t<H>;
    static_assert(std::is_copy_constructible_v<D>, "a handler must be copyable (it is kept in a std::function)");
    const KindSet kinds = filter.Kinds();
    if constexpr (HandlerOf<D>) {
      return add(std::move(filter), kinds,
                 [h = D(std::forward<H>(handler))](Context& ctx) mutable { return call(h, ctx); });
    } else if constexpr (HandlerOf<D, Message>) {
      if ((kinds & ~kMessageKinds) != 0) {
        refuse("a handler taking a Message is behind a filter that passes other kinds");
      }
      return add(std::move(filter), kinds & kMessageKinds, [h = D(std::forward<H>(handler))](Context& ctx) mutable {
        return call(h, ctx, *MessageOf(ctx.Update()));
      });
    } else {
      static_assert(detail::kRefusedShape<H>,
                    "a handler takes (Context&) or, behind a filter of messages, (Context&, const Message&), and "
                    "returns void, larkwire::Error or dispatch::Outcome");
      return *this;
    }
  }

  /// Handles the command (see Command and CommandOptions); the handler takes (Context&) or
  /// (Context&, const Message&); ctx.Matched() holds Command, Args and Payload.
  template <class H>
  Router& OnCommand(std::string_view name, H&& handler) {
    return On(Command(name), std::forward<H>(handler));
  }
  /// Handles the command, read as the options say.
  template <class H>
  Router& OnCommand(std::string_view name, CommandOptions options, H&& handler) {
    return On(Command(name, options), std::forward<H>(handler));
  }

  /// Handles button presses whose data the packer unpacks; the handler takes (Context&),
  /// (Context&, const T&) with the unpacked value, or (Context&, const CallbackQuery&).
  template <class T, class H>
  Router& OnCallback(const CallbackPacker<T>& packer, H&& handler) {
    using D = std::decay_t<H>;
    static_assert(std::is_copy_constructible_v<D>, "a handler must be copyable (it is kept in a std::function)");
    if constexpr (HandlerOf<D, T>) {
      return add(packer.Presses(), KindBit(Kind::CallbackQuery),
                 [packer, h = D(std::forward<H>(handler))](Context& ctx) mutable -> Outcome {
                   auto [value, err] = packer.Unpack(ctx.Update().CallbackQuery->Data);
                   if (err) {
                     return err;
                   }
                   return call(h, ctx, value);
                 });
    } else {
      return On<Kind::CallbackQuery>(packer.Presses(), std::forward<H>(handler));
    }
  }

  /// Tries the sub-router here, in registration order: its filter, then its middleware around its
  /// handlers. When nothing in it matches (and it has no fallback), this router goes on.
  Router& Include(Router router);

  /// Lets only updates that pass the filter into this router (for a sub-router: "admin commands only
  /// in groups"); what the filter finds does not reach the handlers.
  Router& Only(Filter filter);

  /// Wraps this router's handling in middleware: (Context&, Next) returning void or larkwire::Error.
  /// Middleware runs in registration order for each update that passes Only and that a handler of
  /// this router could take (the root router: every update), before a handler is chosen.
  template <class M>
  Router& Use(M&& middleware) {
    using D = std::decay_t<M>;
    static_assert(std::is_copy_constructible_v<D>, "a middleware must be copyable (it is kept in a std::function)");
    if constexpr (std::is_invocable_r_v<void, D&, Context&, Next> &&
                  detail::kHandlerResult<std::invoke_result_t<D&, Context&, Next>> &&
                  !std::is_same_v<std::invoke_result_t<D&, Context&, Next>, Outcome>) {
      middleware_.emplace_back([m = D(std::forward<M>(middleware))](Context& ctx, Next next) mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<D&, Context&, Next>>) {
          m(ctx, next);
          return larkwire::Error();
        } else {
          return m(ctx, next);
        }
      });
    } else {
      static_assert(detail::kRefusedShape<M>,
                    "a middleware takes (Context&, Next) and returns void or larkwire::Error");
    }
    return *this;
  }

  /// Receives every error a handler or middleware of this router (and of sub-routers without their
  /// own) returns or throws, with its update: (Context&, const larkwire::Error&). Without one the
  /// error is logged.
  Router& OnError(std::function<void(Context&, const larkwire::Error&)> handler);

  /// Handles what no handler of this router took (of the kinds that reach it); the handler takes
  /// (Context&). A fallback asks the service for no kind of its own.
  template <class H>
  Router& Fallback(H&& handler) {
    using D = std::decay_t<H>;
    static_assert(HandlerOf<D>, "a fallback takes (Context&) and returns void, larkwire::Error or dispatch::Outcome");
    fallback_ = [h = D(std::forward<H>(handler))](Context& ctx) mutable { return call(h, ctx); };
    return *this;
  }

  /// The first registration this router (or a sub-router) refused: a filter's pattern that does not
  /// compile, a bad packer prefix, a handler shape its filter cannot serve. Absent when all is well.
  /// A router with one reports it once to its error handler (or the log) at its first update.
  const larkwire::Error& Check() const noexcept { return refused_; }

  /// Handles one update: middleware, then the first matching handler, else the fallback. Never throws.
  void Handle(const BotAPI& bot, const Update& update) override;

  /// The kinds its handlers can match, as allowed_updates names them, in Update's order. A handler
  /// behind a filter that names no kind (Where) can match every kind, so all are listed; a fallback
  /// adds none (it sees what arrives of the kinds asked for). Empty only for a router without
  /// handlers, which Handling reads as every kind: a router of only a fallback gets them all.
  std::vector<std::string> Kinds() const override;

  /// Kinds() as a set.
  KindSet KindMask() const noexcept;

 private:
  friend struct detail::Frame;
  friend class Next;
  struct Entry;
  struct Shared;
  struct Index;
  enum class Tried { Missed, Took };

  template <class H, class... A>
  static Outcome call(H& h, Context& ctx, const A&... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<H&, Context&, const A&...>>) {
      h(ctx, args...);
      return {};
    } else {
      return Outcome(h(ctx, args...));
    }
  }

  void ready();
  Router& add(Filter filter, KindSet kinds, std::function<Outcome(Context&)> handler);
  void refuse(std::string why);
  void index(const Entry* entry, KindSet reach);
  std::string_view botName(const BotAPI& bot) const;
  bool route(Context& ctx, detail::Scan& scan, const Router* reporter) const;
  bool runFrom(std::size_t middleware, Context& ctx, detail::Scan& scan, const Router* reporter) const;
  bool pick(Context& ctx, detail::Scan& scan, const Router* reporter) const;
  Tried tryEntry(const Entry& entry, Context& ctx, detail::Scan& scan, const Router* reporter) const;
  static Tried run(const std::function<Outcome(Context&)>& handler, Context& ctx, detail::Scan& scan,
                   const Router* reporter);
  static void report(const Router* reporter, Context& ctx, const larkwire::Error& error);

  RouterOptions options_;
  Filter only_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unique_ptr<Index> index_;  // the entries each kind meets, in order
  std::vector<std::function<larkwire::Error(Context&, Next)>> middleware_;
  std::function<void(Context&, const larkwire::Error&)> on_error_;
  std::function<Outcome(Context&)> fallback_;
  KindSet kinds_ = 0;
  larkwire::Error refused_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace larkwire::dispatch
