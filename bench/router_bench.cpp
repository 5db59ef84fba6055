// The cost of routing: a router of 50 handlers (commands, button data, content, text, kinds)
// against a hand-written switch that takes the same decisions, over the same batch of 100
// updates decoded once beforehand. Both sides count what each handler got, and the counts are
// compared before anything is timed, so the two really do the same work.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <larkwire/dispatch.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "help.hpp"

namespace {

using namespace larkwire::dispatch;
using larkwire::Message;
using larkwire::Update;

// Loads two batches of updates from files, checks that a router and a plain switch count alike on
// them, then times both. makeRouter and handSwitch share one numbering of the slots in Tally: 0 to
// 19 commands, 20 to 29 button prefixes, 30 group photos, 31 to 37 other content, 38 to 42 text
// prefixes, 43 to 49 update kinds, 50 for no match. Names and prefixes come from tables both sides
// read, but a change of order or condition has to be made on both. main keeps the order: load,
// compare, register, run.
constexpr std::size_t kHandlers = 50;
constexpr std::size_t kCommands = 20;
constexpr std::size_t kPresses = 10;

// What the handlers got: one count per handler, plus the bytes of arguments they read.
struct Tally {
  // The extra slot has index kHandlers, 50, so an update that reached no handler can't be mistaken
  // for a hit of one.
  std::array<std::uint64_t, kHandlers + 1> hits{};  // the last: nothing matched
  std::uint64_t args = 0;
  // Compares args too: two sides that choose the same command but cut its arguments differently
  // are unequal.
  bool operator==(const Tally&) const = default;
};

// The position in this table is the handler number: 0 to 3 keep the listed names, 4 to 18 become
// cmd4 to cmd18, and 19 is start.
const std::array<std::string, kCommands> kCommandNames = [] {
  std::array<std::string, kCommands> names{"help", "settings", "stats", "report"};
  for (std::size_t i = 4; i + 1 < kCommands; ++i) names[i] = "cmd" + std::to_string(i);
  names[kCommands - 1] = "start";  // the most common command last: the slowest place for both sides
  return names;
}();
// Entry k belongs to handler 20 + k. No entry is a prefix of another, so one button's data can
// match at most one of them.
const std::array<std::string, kPresses> kPressPrefixes{
    "page:", "menu:", "lang:", "back:", "buy:", "like:", "more:", "edit:", "del:", "vote:"};
// Entry k belongs to handler 31 + k. Photo is absent because it has its own handler with a chat
// type condition. A kind added here also needs a case in hasContent, or the switch would not see
// it, and kHandlers has to grow with it.
const std::array<Content, 7> kContents{Content::Video, Content::Sticker,  Content::Document, Content::Voice,
                                       Content::Poll,  Content::Location, Content::Contact};
// Matched as prefixes, not whole texts: "The meeting moved" counts for entry 1, which is handler
// 39.
const std::array<std::string, 5> kTexts{"hi", "The meeting", "We agreed", "Photo from", "Please check"};

struct Batch {
  const char* file;
  const char* bot_name;
  std::vector<Update> updates;
};

// The updates start empty and are filled by load. Registered benchmarks keep pointers to these two
// objects, which as globals outlive the run.
Batch g_today{"updates100.json", "standin_bot", {}};
Batch g_modern{"updates100-modern.json", "lark_helper_bot", {}};

// Fills batch.updates from its file. A file that can't be opened gives an empty text, hence no
// bracket, and so false without a message; a decoding error is printed first.
bool load(Batch& batch) {
  std::ifstream in(std::string(LARKWIRE_BENCH_DATA) + "/" + batch.file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string answer = text.str();
  // Cuts from the first '[' to the last ']', so the list is found whether the file holds it bare
  // or wrapped in an answer object.
  const auto open = answer.find('[');
  const auto close = answer.rfind(']');
  if (open == std::string::npos || close == std::string::npos) return false;
  if (auto err = larkwire::FromJSON(std::string_view(answer).substr(open, close - open + 1), batch.updates)) {
    std::fprintf(stderr, "%s: %s\n", batch.file, err.message().c_str());
    return false;
  }
  // The benchmark labels speak of a 100-update batch, so a file of another length is refused.
  return batch.updates.size() == 100;
}

// The router: handlers numbered in registration order, as the switch below numbers them.
Router makeRouter(const char* bot_name, Tally& tally) {
  // With the name given here, the router can judge commands addressed as /name@bot without asking
  // the service who it is.
  Router router(RouterOptions{.BotUserName = bot_name});
  // Each lambda copies n into i as it is created and moves n on, so the order of the registrations
  // below is the numbering. They hold tally by reference: it has to outlive the router.
  std::size_t n = 0;
  for (const auto& name : kCommandNames) {
    router.OnCommand(name, [&tally, i = n++](Context& ctx) {
      ++tally.hits[i];
      // Reading the arguments makes the router's parsing of them part of the checked and timed
      // work.
      tally.args += ctx.Matched().Args.size();
    });
  }
  for (const auto& prefix : kPressPrefixes)
    router.OnCallbackQuery(CallbackPrefix(prefix), [&tally, i = n++](Context&) { ++tally.hits[i]; });
  // Handler 30. It stands before the other content kinds, as in the switch; a photo from a private
  // chat does not satisfy it and goes on to the later conditions.
  router.OnMessage(Has(Content::Photo) && ChatType({"group", "supergroup"}),
                   [&tally, i = n++](Context&) { ++tally.hits[i]; });
  for (Content c : kContents) router.OnMessage(Has(c), [&tally, i = n++](Context&) { ++tally.hits[i]; });
  for (const auto& t : kTexts) router.OnMessage(TextPrefix(t), [&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnInlineQuery([&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnMyChatMember([&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnMessageReaction([&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnPollAnswer([&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnChatJoinRequest([&tally, i = n++](Context&) { ++tally.hits[i]; });
  router.OnEditedMessage([&tally, i = n++](Context&) { ++tally.hits[i]; });
  // This handler also takes the message itself, and counts a post whose MessageID is not zero. The
  // switch applies the same test.
  router.OnChannelPost([&tally, i = n++](Context&, const Message& m) { tally.hits[i] += m.MessageID != 0; });
  // The sum is 20 + 10 + 1 + 7 + 5 + 7 = 50. The size of hits and the fallback slot both rest on
  // kHandlers, so it has to change along with the registrations.
  if (n != kHandlers) std::fprintf(stderr, "the router holds %zu handlers, not %zu\n", n, kHandlers);
  router.Fallback([&tally](Context&) { ++tally.hits[kHandlers]; });
  return router;
}

// The hand-written switch a bot author writes without a router: the same decisions in the same order.
struct Command {
  // Views into the message's Text, valid as long as that message is. An empty address means that
  // the command named no bot.
  std::string_view name, address, args;
  bool found = false;
};

// Takes a command only from a bot_command entity at offset 0. For "/start@standin_bot a b" the
// entity length is 18, which gives name "start", address "standin_bot" and args "a b", 3 bytes.
Command commandOf(const Message& m) {
  Command c;
  if (!m.Entities || m.Text.empty() || m.Text[0] != '/') return c;
  for (const auto& e : *m.Entities) {
    if (e.Offset != 0 || e.Type != "bot_command") continue;
    const auto len = static_cast<std::size_t>(e.Length);  // commands are ASCII: units are bytes
    // A length of 1 would be the slash alone, and one beyond the text would put the cuts below out
    // of range.
    if (len < 2 || len > m.Text.size()) return c;
    // The command has to end at the end of the text, a space or a newline; with another character
    // right behind it, it is not taken as a command.
    if (len < m.Text.size() && m.Text[len] != ' ' && m.Text[len] != '\n') return c;
    std::string_view word = std::string_view(m.Text).substr(1, len - 1);
    // The address is cut first, since shortening word would lose the part after the '@'.
    if (const auto at = word.find('@'); at != std::string_view::npos) {
      c.address = word.substr(at + 1);
      word = word.substr(0, at);
    }
    // Spaces and newlines before the arguments are dropped; those inside and after them stay and
    // count in args.
    std::string_view rest = std::string_view(m.Text).substr(len);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    c.name = word;
    c.args = rest;
    c.found = true;
    return c;
  }
  return c;
}

// Compares ASCII letters without regard to case. The sizes have to be compared first, because
// std::equal reads as many characters of b as a has.
bool sameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool hasContent(const Message& m, Content c) {
  switch (c) {
    case Content::Video:
      return m.Video != nullptr;
    case Content::Sticker:
      return m.Sticker != nullptr;
    case Content::Document:
      return m.Document != nullptr;
    case Content::Voice:
      return m.Voice != nullptr;
    case Content::Poll:
      return m.Poll != nullptr;
    case Content::Location:
      return m.Location != nullptr;
    case Content::Contact:
      return m.Contact != nullptr;
    // Photo ends here too: handSwitch tests it separately, as a list that also has to be
    // non-empty.
    default:
      return false;
  }
}

// Takes the first match and returns, so reaching the last line means that nothing matched.
void handSwitch(const Update& u, std::string_view bot_name, Tally& tally) {
  if (u.Message) {
    const Message& m = *u.Message;
    // A command for another bot, or one with an unknown name, is not dropped: it goes on to the
    // content and text tests like any other message.
    if (const Command c = commandOf(m); c.found && (c.address.empty() || sameName(c.address, bot_name))) {
      for (std::size_t i = 0; i < kCommands; ++i) {
        if (c.name == kCommandNames[i]) {
          ++tally.hits[i];
          tally.args += c.args.size();
          return;
        }
      }
    }
    // Starts at 30, the photo handler, and moves on by one for each test that fails, so n is
    // always the number of the handler being tried.
    std::size_t n = kCommands + kPresses;
    if (m.Photo && !m.Photo->empty() && m.Chat && (m.Chat->Type == "group" || m.Chat->Type == "supergroup")) {
      ++tally.hits[n];
      return;
    }
    ++n;
    for (Content c : kContents) {
      if (hasContent(m, c)) {
        ++tally.hits[n];
        return;
      }
      ++n;
    }
    // A message without text is matched by its caption, so a captioned photo from a private chat
    // can still reach a text handler.
    const std::string& text = m.Text.empty() ? m.Caption : m.Text;
    for (const auto& t : kTexts) {
      // compare with a length works as a prefix test; a text shorter than t is unequal.
      if (text.compare(0, t.size(), t) == 0) {
        ++tally.hits[n];
        return;
      }
      ++n;
    }
  } else if (u.CallbackQuery) {
    for (std::size_t i = 0; i < kPresses; ++i) {
      if (u.CallbackQuery->Data.compare(0, kPressPrefixes[i].size(), kPressPrefixes[i]) == 0) {
        ++tally.hits[kCommands + i];
        return;
      }
    }
  } else {
    // 20 + 10 + 1 + 7 + 5 = 43, the first of the seven handlers that look at the update's kind
    // alone.
    const std::size_t kinds = kCommands + kPresses + 1 + kContents.size() + kTexts.size();
    if (u.InlineQuery) return static_cast<void>(++tally.hits[kinds]);
    if (u.MyChatMember) return static_cast<void>(++tally.hits[kinds + 1]);
    if (u.MessageReaction) return static_cast<void>(++tally.hits[kinds + 2]);
    if (u.PollAnswer) return static_cast<void>(++tally.hits[kinds + 3]);
    if (u.ChatJoinRequest) return static_cast<void>(++tally.hits[kinds + 4]);
    if (u.EditedMessage) return static_cast<void>(++tally.hits[kinds + 5]);
    // Returns even when MessageID is zero and nothing was added, so such a post does not count as
    // unmatched.
    if (u.ChannelPost) return static_cast<void>(tally.hits[kinds + 6] += u.ChannelPost->MessageID != 0);
  }
  ++tally.hits[kHandlers];
}

// A client that never sends: the router is given the bot's name, so it asks the service nothing.
const larkwire::BotAPI& idleBot() {
  // Built on first use and then shared by the check and the timings, so its construction is not
  // repeated for each benchmark.
  static larkwire::BotAPI bot(larkwire::bench::madeUpToken(), std::make_shared<larkwire::HttpClient>());
  return bot;
}

void repeated(benchmark::internal::Benchmark* b) {
  // Nine short repetitions, reported as aggregates: the ratios in main are taken from the fastest
  // of them.
  larkwire::bench::withFastestRun(b->MinTime(0.2)->Repetitions(9)->ReportAggregatesOnly(true));
}

void routerSide(benchmark::State& state, const Batch* batch) {
  Tally tally;
  // The router is built before the loop, so registration is not timed. tally is declared first and
  // therefore destroyed after the router that refers to it.
  Router router = makeRouter(batch->bot_name, tally);
  const larkwire::BotAPI& bot = idleBot();
  for (auto _ : state) {
    for (const Update& u : batch->updates) router.Handle(bot, u);
    // Makes the counts observable, so the compiler can't drop the work that leads to them.
    benchmark::DoNotOptimize(tally);
  }
}

// The fixed cost: a router of one fallback, which every update reaches.
void floorSide(benchmark::State& state, const Batch* batch) {
  Tally tally;
  Router router(RouterOptions{.BotUserName = batch->bot_name});
  // Uses the same slot as the full router's fallback.
  router.Fallback([&tally](Context&) { ++tally.hits[kHandlers]; });
  const larkwire::BotAPI& bot = idleBot();
  for (auto _ : state) {
    for (const Update& u : batch->updates) router.Handle(bot, u);
    benchmark::DoNotOptimize(tally);
  }
}

void switchSide(benchmark::State& state, const Batch* batch) {
  Tally tally;
  for (auto _ : state) {
    for (const Update& u : batch->updates) handSwitch(u, batch->bot_name, tally);
    benchmark::DoNotOptimize(tally);
  }
}

// One pass of each side over the batch gives the same counts, or the figure would mean nothing.
bool sameDecisions(const Batch& batch) {
  // Both start from zero, and both sides see the updates in the same order.
  Tally routed, switched;
  Router router = makeRouter(batch.bot_name, routed);
  for (const Update& u : batch.updates) {
    router.Handle(idleBot(), u);
    handSwitch(u, batch.bot_name, switched);
  }
  if (routed == switched) return true;
  std::fprintf(stderr, "%s: the router and the switch disagree:\n", batch.file);
  // Runs up to and including kHandlers, to show the unmatched slot as well.
  for (std::size_t i = 0; i <= kHandlers; ++i)
    if (routed.hits[i] != switched.hits[i])
      std::fprintf(stderr, "  handler %zu: router %llu, switch %llu\n", i,
                   static_cast<unsigned long long>(routed.hits[i]), static_cast<unsigned long long>(switched.hits[i]));
  std::fprintf(stderr, "  argument bytes: router %llu, switch %llu\n", static_cast<unsigned long long>(routed.args),
               static_cast<unsigned long long>(switched.args));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before Initialize, since Google Benchmark would otherwise answer --help with its own
  // text.
  if (larkwire::bench::answeredHelp(
          argc, argv,
          "usage: router_bench [GOOGLE BENCHMARK FLAGS]\n\n"
          "Routes a batch of 100 updates through a router of 50 handlers and through a hand-written\n"
          "switch taking the same decisions (checked before timing), for two batches (the first\n"
          "records' kinds and today's service), and prints the ratio of their CPU times; and a router of\n"
          "only a fallback beside the switch, the fixed cost of routing an update.\n")) {
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!load(g_today) || !load(g_modern)) return 1;
  // Has to follow load, which fills the batches; with empty ones both tallies would be zero and
  // agree.
  if (!sameDecisions(g_today) || !sameDecisions(g_modern)) return 1;
  // Registered here rather than by macro, so that each benchmark gets its batch as an argument.
  // The reporter below finds the results by these names, so they have to match.
  repeated(benchmark::RegisterBenchmark("BM_FallbackOnlyModern", floorSide, &g_modern));
  repeated(benchmark::RegisterBenchmark("BM_RouterToday", routerSide, &g_today));
  repeated(benchmark::RegisterBenchmark("BM_SwitchToday", switchSide, &g_today));
  repeated(benchmark::RegisterBenchmark("BM_RouterModern", routerSide, &g_modern));
  repeated(benchmark::RegisterBenchmark("BM_SwitchModern", switchSide, &g_modern));
  using larkwire::bench::Ratio;
  // In each entry the first name is the numerator and the second the denominator. BM_SwitchModern
  // serves two ratios.
  larkwire::bench::RatioReporter reporter(
      {{"router/hand-written switch per 100-update batch, 50 handlers", "BM_RouterToday", "BM_SwitchToday",
        " (target <= 1.5, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu},
       {"router/hand-written switch per 100-update modern batch, 50 handlers", "BM_RouterModern", "BM_SwitchModern",
        " (target <= 1.5, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu},
       {"router of only a fallback/hand-written switch per 100-update modern batch", "BM_FallbackOnlyModern",
        "BM_SwitchModern", " (the fixed cost per update, fastest of 9 runs, CPU time)", Ratio::Clock::Cpu}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
