// The router's behaviour: every kind typed, first match and passing on, middleware order and
// stopping, nested routers, errors and exceptions reaching one handler, the fallback, Kinds().
#include <atomic>
#include <larkwire/dispatch.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

#include "router_fixture.hpp"

namespace larkwire::dispatch::router_test {
namespace {

using router_testing::messageJSON;
using router_testing::pressOf;
using router_testing::updateOf;

class Routing : public router_testing::RouterSuite {};

// What Kinds() gives for a router that can match nothing.
const std::vector<std::string> kNoKinds;

// Registers one typed handler for each index by a fold over the comma operator, so registration
// runs in index order. Each index is cast to a Kind, which relies on the kinds being numbered from
// 0 to kKindCount - 1 without gaps.
template <std::size_t... I>
void onEveryKind(Router& router, std::vector<std::string>& seen, std::index_sequence<I...>) {
  (router.On<static_cast<Kind>(I)>([&seen](Context&, const typename KindTraits<static_cast<Kind>(I)>::Type& record) {
    static_cast<void>(record);  // typed: the handler names the kind's own record
    // The name comes from the handler's own kind, not from the update, so a record sent to the
    // wrong handler shows as a wrong name.
    seen.emplace_back(KindTraits<static_cast<Kind>(I)>::kName);
  }),
   ...);
}

TEST_F(Routing, EveryKindReachesItsTypedHandler) {
  Router router;
  std::vector<std::string> seen;
  onEveryKind(router, seen, std::make_index_sequence<kKindCount>());
  // All kinds are registered, so the list must equal the name table, order included.
  EXPECT_EQ(router.Kinds(), std::vector<std::string>(kKindNames.begin(), kKindNames.end()));
  for (auto name : kKindNames) {
    SCOPED_TRACE(name);
    // An empty object is enough: the kind is chosen by the field's name, not by what the record
    // holds.
    router.Handle(theBot(), updateOf(std::string(name), "{}"));
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), name);
  }
  // back() sees only the newest entry; the total shows that no update ran two handlers.
  EXPECT_EQ(seen.size(), kKindCount);
  router.Handle(theBot(), router_testing::decode(R"({"update_id":9,"some_new_kind":{}})"));
  EXPECT_EQ(seen.size(), kKindCount) << "a kind not modelled reaches no typed handler";
}

TEST_F(Routing, TypedHandlersGetTheirRecord) {
  std::string got;
  Router router;
  // Each handler overwrites got with its own wording, so the text tells which one ran as well as
  // what it received.
  router.OnCallbackQuery([&](Context&, const CallbackQuery& q) { got = "press " + q.Data; });
  router.OnCommand("start", [&](Context& ctx, const Message& m) {
    // The payload comes from the match in the context and the chat from the typed record, so both
    // ways of reading an update are checked together.
    got = "start " + std::string(ctx.Matched().Payload) + " in " + std::to_string(m.Chat->ID);
  });
  router.Handle(theBot(), pressOf("p:1"));
  EXPECT_EQ(got, "press p:1");
  router.Handle(theBot(), updateOf("message", messageJSON("/start ref7", 6)));
  EXPECT_EQ(got, "start ref7 in 100000001");
}

// For "abc" the first handler passes on, the second takes the update and the third is not reached.
// For "ax" the prefix "ab" fails, so the pass ends at the third.
TEST_F(Routing, FirstMatchWinsAndPassGoesOn) {
  std::vector<std::string> order;
  Router router;
  router.On(TextPrefix("a"), [&](Context&) {
    order.push_back("first");
    return Outcome::Pass();
  });
  // A handler that returns nothing takes the update; going on needs an explicit Outcome::Pass().
  router.On(TextPrefix("ab"), [&](Context&) { order.push_back("second"); });
  router.On(TextPrefix("a"), [&](Context&) { order.push_back("third"); });
  router.Fallback([&](Context&) { order.push_back("fallback"); });
  router.Handle(theBot(), updateOf("message", messageJSON("abc", 0)));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  order.clear();
  router.Handle(theBot(), updateOf("message", messageJSON("ax", 0)));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "third"}));
  order.clear();
  // No filter passes here, which is when the fallback runs. In the two updates before it a handler
  // took the update, so the fallback stayed silent.
  router.Handle(theBot(), updateOf("message", messageJSON("zz", 0)));
  EXPECT_EQ(order, (std::vector<std::string>{"fallback"}));
}

TEST_F(Routing, RunsOfTextTestsArePassedOverOnlyWhenNoneCanPass) {
  // A run of text (or data) entries is passed over by the first byte of the update's text; each
  // case checks that the entry that should take the update still does.
  const auto message = [](const std::string& text) { return updateOf("message", messageJSON(text, 0)); };
  // Builds a photo message, which lets the text be empty while the update still holds something,
  // and checks that captions follow the same path as text.
  const auto caption = [](const std::string& text) {
    return updateOf("message", messageJSON(text, 0, "private", true));
  };
  struct Case {
    const char* name;
    // Names and filters in the order they are registered; the name is what the handler writes to
    // taker.
    std::vector<std::pair<std::string, Filter>> entries;
    Update update;
    std::string taker;  // "" for the fallback
  };
  // The rows look for entries passed over wrongly. An empty prefix or exact text has no first byte
  // to compare, yet it can pass. The Cyrillic text begins with byte 0xD0, which is negative where
  // char is signed. In "a text test with more behind it" the first entry fits the byte "a" but
  // fails on the private chat, so the next one must still be tried.
  const std::vector<Case> cases = {
      {"a later text of the run",
       {{"b", TextPrefix("b")}, {"ab", TextPrefix("ab")}, {"a", TextPrefix("a")}},
       message("abc"),
       "ab"},
      {"no text of the run", {{"b", TextPrefix("b")}, {"ab", Text("ab")}}, message("zab"), ""},
      {"an empty prefix lets all in", {{"b", TextPrefix("b")}, {"any", TextPrefix("")}}, message("zab"), "any"},
      {"an empty exact text", {{"b", TextPrefix("b")}, {"none", Text("")}}, caption(""), "none"},
      {"an empty text, no empty entry", {{"b", TextPrefix("b")}, {"ab", Text("ab")}}, caption(""), ""},
      {"a caption is the text", {{"b", TextPrefix("b")}, {"pic", Text("pic")}}, caption("pic"), "pic"},
      {"a first byte past ASCII",
       {{"b", TextPrefix("b")}, {"hello", TextPrefix("Здрав")}},
       message("Здравствуй"),
       "hello"},
      {"a run broken by another test",
       {{"x", TextPrefix("x")}, {"photo", Has(Content::Photo)}, {"y", TextPrefix("y")}},
       message("yes"),
       "y"},
      {"a text test with more behind it",
       {{"group a", TextPrefix("a") && ChatType({"group"})}, {"a", TextPrefix("a")}},
       message("a"),
       "a"},
      {"texts do not gate data", {{"t", TextPrefix("p")}, {"page", CallbackPrefix("p")}}, pressOf("p:1"), "page"},
      {"data of the run", {{"menu", CallbackPrefix("m")}, {"page", CallbackData("p:1")}}, pressOf("p:1"), "page"},
      {"no data of the run", {{"menu", CallbackPrefix("m")}, {"page", CallbackData("p:1")}}, pressOf("q"), ""},
      {"empty data", {{"menu", CallbackPrefix("m")}, {"empty", CallbackData("")}}, pressOf(""), "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "-" is neither an entry's name nor the fallback's empty string, so it remains only if
    // nothing ran.
    std::string taker = "-";
    Router router;
    for (const auto& [name, filter] : c.entries) {
      // The name is copied into the handler, while taker is shared by reference with the check
      // below.
      router.On(filter, [&taker, name = name](Context&) { taker = name; });
    }
    router.Fallback([&](Context&) { taker = ""; });
    router.Handle(theBot(), c.update);
    EXPECT_EQ(taker, c.taker);
  }
}

TEST_F(Routing, CommandsLookedUpTogetherKeepTheirOrder) {
  // Consecutive command handlers are looked up by the command at once; order, case and passing on hold.
  std::vector<std::string> order;
  Router router;
  // Passes on, so that the entries behind it in the same run are reached as well.
  router.OnCommand("start", [&](Context&) {
    order.push_back("exact");
    return Outcome::Pass();
  });
  // With case ignored, both "Start" and "start" fit the one command, yet the handler must run once
  // for an update, as the single "any case" per update below shows.
  router.On(Command({"Start", "start", "go"}, {.IgnoreCase = true}), [&](Context&) {
    order.push_back("any case");
    return Outcome::Pass();
  });
  // A filter that is not a command splits the run in two. Looking up all the commands together
  // would put "after the text" ahead of this entry.
  router.On(Text("/start") || Text("/START"), [&](Context&) { order.push_back("text"); });
  router.OnCommand("start", [&](Context&) { order.push_back("after the text"); });
  for (const char* text : {"/start", "/START"}) {
    router.Handle(theBot(), updateOf("message", messageJSON(text, 6)));
    // Marks the end of an update in the shared list, so calls made for different updates cannot be
    // confused.
    order.push_back("|");
  }
  // Text compares the whole text, so "/start x" gets past the text entry and reaches the last
  // command. "/START" above skips "exact", whose case has to fit.
  router.Handle(theBot(), updateOf("message", messageJSON("/start x", 6)));
  EXPECT_EQ(order, (std::vector<std::string>{"exact", "any case", "text", "|", "any case", "text", "|", "exact",
                                             "any case", "after the text"}));
}

TEST_F(Routing, MiddlewareRunsInOrderAndMayStop) {
  std::vector<std::string> order;
  Router router;
  // Middleware wraps in the order of Use: the first one added enters first and leaves last.
  router.Use([&](Context&, Next next) {
    order.push_back("outer in");
    next();
    next();  // a second call does nothing
    order.push_back("outer out");
  });
  // The return type is spelled out because the body returns both an Error and {}, from which none
  // can be deduced.
  router.Use([&](Context& ctx, Next next) -> Error {
    order.push_back("inner");
    // Only the update numbered 2 is stopped, so the same handlers serve both the normal and the
    // stopped case.
    if (ctx.Update().UpdateID == 2) return Error("stopped here");  // stops: next not called
    next();
    return {};
  });
  router.OnError([&](Context& ctx, const Error& err) {
    order.push_back("error " + std::to_string(ctx.Update().UpdateID) + " " + err.message());
  });
  router.On(Text("hi"), [&](Context&) { order.push_back("handler"); });
  router.Fallback([&](Context&) { order.push_back("fallback"); });

  router.Handle(theBot(), updateOf("message", messageJSON("hi", 0), 1));
  EXPECT_EQ(order, (std::vector<std::string>{"outer in", "inner", "handler", "outer out"}));
  order.clear();
  router.Handle(theBot(), updateOf("message", messageJSON("hi", 0), 2));
  // The error is reported before control returns to the outer middleware, so "error 2" stands
  // ahead of "outer out". Neither the handler nor the fallback runs.
  EXPECT_EQ(order, (std::vector<std::string>{"outer in", "inner", "error 2 stopped here", "outer out"}));
  order.clear();
  // A poll fits no handler, but both middlewares still run around the fallback.
  router.Handle(theBot(), updateOf("poll", "{}", 3));
  EXPECT_EQ(order, (std::vector<std::string>{"outer in", "inner", "fallback", "outer out"}))
      << "the root's middleware sees every update";
}

TEST_F(Routing, SubRoutersHaveTheirOwnFilterAndMiddleware) {
  std::vector<std::string> order;
  Router admin;
  // Guards the sub-router as a whole, its middleware included: the private "/ban" below leaves no
  // "admin middleware" entry.
  admin.Only(ChatType({"group", "supergroup"}));
  admin.Use([&](Context&, Next next) {
    order.push_back("admin middleware");
    next();
  });
  admin.OnCommand("ban", [&](Context& ctx) { order.push_back("ban " + std::string(ctx.Matched().Args)); });

  Router root;
  // Included before the root's own handlers, so the sub-router is asked first. After it, the
  // root's "ban" gets only what the sub-router did not take.
  root.Include(std::move(admin));
  root.OnCommand("ban", [&](Context&) { order.push_back("not here"); });
  root.On(AnyCommand(), [&](Context&) { order.push_back("root command"); });

  root.Handle(theBot(), updateOf("message", messageJSON("/ban 42", 4, "supergroup")));
  EXPECT_EQ(order, (std::vector<std::string>{"admin middleware", "ban 42"}));
  order.clear();
  root.Handle(theBot(), updateOf("message", messageJSON("/ban 42", 4, "private")));
  EXPECT_EQ(order, (std::vector<std::string>{"not here"})) << "the sub-router's filter keeps it out";
  order.clear();
  // The chat passes the sub-router's filter, so its middleware runs although no handler inside
  // fits. The middleware's calling next() does not count as taking the update.
  root.Handle(theBot(), updateOf("message", messageJSON("/kick", 5, "supergroup")));
  EXPECT_EQ(order, (std::vector<std::string>{"admin middleware", "root command"}))
      << "nothing matched inside: the parent goes on";
}

TEST_F(Routing, ErrorsAndExceptionsReachTheErrorHandler) {
  struct Failure {
    const char* text;
    std::string error;
  };
  // An error that is returned keeps its text, while one that is thrown gets a prefix telling
  // whether a handler or a filter threw it.
  const Failure failures[] = {
      {"error", "it failed"},
      {"throw", "handler threw: boom"},
      {"throw other", "handler threw an exception that is not a std::exception"},
      {"filter throws", "filter threw: in a filter"},
  };
  std::vector<std::string> errors;
  int fine = 0;
  Router inner;  // a sub-router without its own error handler reports to its parent's
  inner.On(Text("error"), [](Context&) { return Error("it failed"); });
  // The return type is given because a body that only throws would otherwise be deduced as void;
  // this covers a throw from a handler that returns an Outcome.
  inner.On(Text("throw"), [](Context&) -> Outcome { throw std::runtime_error("boom"); });
  // An int carries no what(), so the report falls back to a fixed sentence.
  inner.On(Text("throw other"), [](Context&) { throw 5; });
  Router root;
  root.Include(std::move(inner));
  root.On(Where([](const Context& ctx) -> bool {
            // Message is tested before it is read, since a predicate is asked about updates of
            // every kind.
            if (ctx.Update().Message && ctx.Update().Message->Text == "filter throws")
              throw std::runtime_error("in a filter");
            return false;
          }),
          [](Context&) {});
  root.On(Text("fine"), [&](Context&) { ++fine; });
  root.OnError(
      [&](Context& ctx, const Error& err) { errors.push_back(ctx.Update().Message->Text + ": " + err.message()); });
  for (const auto& f : failures) {
    root.Handle(theBot(), updateOf("message", messageJSON(f.text, 0)));
    // A good update after each bad one shows that a failure leaves the router working: four
    // failures, so fine must reach 4.
    root.Handle(theBot(), updateOf("message", messageJSON("fine", 0)));
  }
  std::vector<std::string> want;
  for (const auto& f : failures) want.push_back(std::string(f.text) + ": " + f.error);
  // Comparing the whole list also proves that each failure is reported once and in the order sent.
  EXPECT_EQ(errors, want);
  EXPECT_EQ(fine, 4) << "handling goes on after each failure";
}

TEST_F(Routing, WithoutAnErrorHandlerFailuresAreLogged) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so it must be taken away before this test returns.
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Router router;
  router.On(Text("x"), [](Context&) -> Error { throw std::logic_error("bad"); });
  router.Handle(theBot(), updateOf("message", messageJSON("x", 0), 77));
  // Reset ahead of the ASSERT below, which can leave the function early and would otherwise keep a
  // sink writing to a destroyed vector.
  SetLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  // Searches for the part that matters, so the line may have other text around it. The id 77 shows
  // that the update is named in the log.
  EXPECT_NE(lines[0].find("dispatch: update 77: handler threw: bad"), std::string::npos) << lines[0];
}

TEST_F(Routing, KindsAreWhatTheHandlersCanMatch) {
  const auto always = [](const Context&) { return true; };
  struct Case {
    const char* about;
    // Each row builds its own router through this function, as the rows differ in which calls they
    // make and not only in a filter.
    std::function<void(Router&)> build;
    std::vector<std::string> want;
  };
  const auto nothing = [](Context&) {};
  const std::vector<std::string> every(kKindNames.begin(), kKindNames.end());
  // A handler's kinds are those of its registration narrowed by its filter. OnPoll with Text("x")
  // leaves nothing, because a poll is not among the message kinds.
  const Case cases[] = {
      {"nothing", [](Router&) {}, kNoKinds},
      {"a fallback asks for nothing", [&](Router& r) { r.Fallback(nothing); }, kNoKinds},
      {"a command", [&](Router& r) { r.OnCommand("start", nothing); }, {"message"}},
      {"kinds in Update's order",
       [&](Router& r) {
         // Registered in the opposite order to the one expected, so the result cannot come from
         // the order of registration.
         r.OnChatMember(nothing);
         r.OnCallbackQuery(CallbackPrefix("x"), nothing);
       },
       {"callback_query", "chat_member"}},
      {"a kind and a filter of another kind", [&](Router& r) { r.OnPoll(Text("x"), nothing); }, kNoKinds},
      {"a predicate: every kind", [&](Router& r) { r.On(Where(always), nothing); }, every},
      {"a predicate narrowed",
       [&](Router& r) { r.On(OfKind({Kind::MessageReaction}) && Where(always), nothing); },
       {"message_reaction"}},
      {"a sub-router, narrowed by its filter",
       [&](Router& r) {
         Router sub;
         // Narrows both handlers below: the text one from all message kinds to "message", the poll
         // one to nothing.
         sub.Only(OfKind({Kind::Message}));
         sub.On(Text("x"), nothing);
         sub.OnPoll(nothing);
         r.Include(std::move(sub));
       },
       {"message"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    Router router;
    c.build(router);
    EXPECT_EQ(router.Kinds(), c.want);
  }
}

TEST_F(Routing, ABotWithoutItsNameAsksForItOnce) {
  // A client made without NewBotAPI has not read its own account; the router asks the service.
  auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server().BaseURL(), .CAFile = server().CAFile()});
  BotAPI bare(token(), client);
  // Checks the premise: if the client already knew its name, the request count below would prove
  // nothing.
  ASSERT_TRUE(bare.Self.UserName.empty());
  int handled = 0;
  Router router;
  router.OnCommand("start", [&](Context&) { ++handled; });
  // Drops requests left by the set-up and earlier tests, so the count below holds only what the
  // router causes.
  server().ClearRequests();
  router.Handle(bare, updateOf("message", messageJSON("/start@standin_bot", 18)));
  router.Handle(bare, updateOf("message", messageJSON("/start@standin_bot", 18)));
  // The name fetched earlier is used to turn this one down, so handled stays at 2 and no further
  // request is made.
  router.Handle(bare, updateOf("message", messageJSON("/start@other_bot", 16)));
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(server().Requests().size(), 1u) << "one getMe";

  // The client used with this router names itself "standin_bot", which makes the two sources of
  // the name disagree.
  Router given(RouterOptions{.BotUserName = "named_bot"});
  given.OnCommand("start", [&](Context&) { ++handled; });
  given.Handle(theBot(), updateOf("message", messageJSON("/start@named_bot", 16)));
  // Fits the client's own name but not the given one, so it is refused and handled goes from 2 to
  // 3 only.
  given.Handle(theBot(), updateOf("message", messageJSON("/start@standin_bot", 18)));
  EXPECT_EQ(handled, 3) << "a name given wins over the client's";
}

TEST_F(Routing, HandlesFromManyThreadsAtOnce) {
  // The dispatcher runs Handle on a pool: one router, many threads, the bot's name asked once.
  auto client = std::make_shared<HttpClient>(HttpOptions{.BaseURL = server().BaseURL(), .CAFile = server().CAFile()});
  BotAPI bare(token(), client);
  // Atomic because handlers run on eight threads at once; the router does not serialise them for
  // the test.
  std::atomic<int> commands{0}, texts{0};
  Router router;
  // Adds 1 only when the match seen by this call is the right one, so a match mixed up between
  // threads would lower the total even though the handler ran.
  router.OnCommand("start", [&](Context& ctx) { commands += ctx.Matched().Command == "start"; });
  router.On(TextRegex("^t(\\d)$"), [&](Context& ctx) { texts += ctx.Matched().Captures.at(1) == "7"; });
  // Both updates are built once and read by all threads.
  const Update command = updateOf("message", messageJSON("/start@standin_bot", 18));
  const Update text = updateOf("message", messageJSON("t7", 0));
  server().ClearRequests();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Odd turns send the command and even ones the text: 8 threads of 200 turns give 1600 calls,
      // 800 of each.
      for (int i = 0; i < 200; ++i) router.Handle(bare, i % 2 ? command : text);
    });
  }
  // All threads must end before the counters are read and before the router and updates they refer
  // to are destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(commands.load(), 800);
  EXPECT_EQ(texts.load(), 800);
  EXPECT_EQ(server().Requests().size(), 1u) << "one getMe for all threads";
}

TEST_F(Routing, AMovedRouterTakesEverythingAlong) {
  int handled = 0;
  Router from;
  // A pattern that does not compile, used on purpose: its error has to move along with the
  // handlers, and to.Check() below shows that it did.
  from.On(TextRegex("("), [&](Context&) { ++handled; });
  from.OnCommand("start", [&](Context&) { ++handled; });
  Router to(std::move(from));
  // Only the command contributes a kind; the broken pattern asks for none.
  EXPECT_EQ(to.Kinds(), std::vector<std::string>{"message"});
  EXPECT_TRUE(to.Check());
  EXPECT_EQ(from.Kinds(), kNoKinds);  // NOLINT(bugprone-use-after-move): left as a new router, on purpose
  EXPECT_FALSE(from.Check());
  from.Handle(theBot(), updateOf("message", messageJSON("/start", 6)));
  EXPECT_EQ(handled, 0);
  // Adds 10, where the moved handler adds 1, so the total tells which router handled an update.
  from.OnCommand("start", [&](Context&) { handled += 10; });  // and usable again
  from.Handle(theBot(), updateOf("message", messageJSON("/start", 6)));
  EXPECT_EQ(handled, 10);
  Router emptied;
  // Moving from a router with nothing registered is a case of its own; it too must stay usable
  // afterwards.
  Router taker(std::move(emptied));
  emptied.Fallback([&](Context&) { handled += 100; });  // NOLINT(bugprone-use-after-move): a fallback alone
  emptied.Handle(theBot(), updateOf("message", messageJSON("/start", 6)));
  EXPECT_EQ(handled, 110);
  Router assigned;
  assigned = std::move(to);
  // Move assignment brings the command handler along, and the broken entry ahead of it does not
  // block it: 0 + 10 + 100 + 1 = 111.
  assigned.Handle(theBot(), updateOf("message", messageJSON("/start", 6)));
  EXPECT_EQ(handled, 111);
}

TEST_F(Routing, MessageHandlersNeedMessageFilters) {
  Router router;
  // The filter also passes callback queries, whose record is not a Message. Which kinds a filter
  // passes is known only at run time, so this compiles and the mismatch is reported by Check(),
  // with no update needed.
  router.On(Text("x") || CallbackData("x"), [](Context&, const Message&) {});
  EXPECT_EQ(router.Check().message(), "router: a handler taking a Message is behind a filter that passes other kinds");
}

}  // namespace
}  // namespace larkwire::dispatch::router_test
