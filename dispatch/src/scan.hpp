// The state of one update's trip through a router: what its filters have found so far, and what is
// read from it once and looked at by many filters (its kind, its command).
#pragma once

#include <optional>
#include <string_view>

#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/filters.hpp"
#include "larkwire/dispatch/match.hpp"
#include "larkwire/dispatch/update_parts.hpp"

namespace larkwire::dispatch::detail {

/// A command at the start of a text: its name, the bot it is addressed to and what follows.
struct FoundCommand {
  bool found = false;
  std::string_view name;     // without "/" or "@bot"
  std::string_view address;  // the bot after "@", "" when not addressed
  std::string_view args;     // leading blanks dropped
};

/// Reads the command a text starts with, by its bot_command entity at offset 0.
FoundCommand FindCommand(std::string_view text, const std::vector<MessageEntity>* entities);

struct Scan {
  /// Names the bot, when a command is addressed; asked at most once per update.
  using NameOf = std::string_view (*)(const void* router, const BotAPI& bot);

  Scan(Context& c, NameOf name_of, const void* router) : ctx(c), name_of_(name_of), router_(router) {
    const Update& u = c.Update();
    // A new message, the most common kind, is read at once; the others through the kind.
    if (u.Message) {
      kind = Kind::Message;
      kind_bit = KindBit(Kind::Message);
      message = u.Message.get();
    } else {
      kind = KindIndexOf(u);
      kind_bit = kind ? KindBit(*kind) : kUnknownKind;
      if (kind_bit & kKindsWithMessage) {
        message = MessageOf(u);
      }
    }
    if (message) {
      text = message->Text.empty() ? message->Caption : message->Text;
    }
  }

  /// The command of the update's message text (caption: true, of its caption), read once.
  const FoundCommand& CommandOf(bool caption);

  /// This bot's user name, "" when unknown.
  std::string_view BotName() {
    if (!named_) {
      bot_name_ = name_of_(router_, ctx.Bot());
      named_ = true;
    }
    return bot_name_;
  }

  /// The match, for a filter to write what it found into. Made at the first write: most updates
  /// meet no filter that finds anything.
  Match& Found() {
    if (!match) {
      match.emplace();
    }
    dirty = true;
    return *match;
  }
  /// Forgets what filters found so far.
  void Reset() {
    if (dirty) {
      match.reset();
      dirty = false;
    }
  }
  /// What filters found so far, to give back with Restore when a tried side fails.
  struct Saved {
    bool dirty;
    Match match;
  };
  Saved Save() const { return dirty ? Saved{true, *match} : Saved{false, {}}; }
  void Restore(Saved saved) {
    if (saved.dirty) {
      match = std::move(saved.match);
      dirty = true;
    } else {
      Reset();
    }
  }
  /// Hands what the filters found to the context, for the handler about to run.
  void Hand() {
    if (dirty || handed) {
      handOver();
    }
  }

  Context& ctx;
  std::optional<Kind> kind;
  KindSet kind_bit = 0;
  const Message* message = nullptr;  // MessageOf the update
  std::string_view text;             // the message's text, or its caption when it has none
  std::optional<Match> match;        // engaged once a filter wrote into it
  bool dirty = false;                // match holds something
  bool handed = false;               // the context holds a match

 private:
  void handOver() {
    ctx.SetMatch(dirty ? std::move(*match) : Match{});
    handed = dirty;
    match.reset();
    dirty = false;
  }

  std::optional<FoundCommand> text_command_, caption_command_;
  NameOf name_of_;
  const void* router_;
  std::string_view bot_name_;
  bool named_ = false;
};

/// A test the router runs inline, without a call through the node: the plain leaves most
/// routers are made of.
enum class Leaf { Other, Has, TextExact, TextPrefix, DataExact, DataPrefix };

/// A filter's test. Test runs only for updates of the node's kinds.
class Node {
 public:
  explicit Node(KindSet kinds) noexcept : kinds_(kinds) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  KindSet Kinds() const noexcept { return kinds_; }
  /// The names of a plain command filter (not reading captions), for the router to look them up
  /// at once; null for any other filter.
  virtual const std::vector<std::string>* CommandNames() const noexcept { return nullptr; }
  /// What the router may test inline: the leaf, with its content or text.
  virtual Leaf LeafKind() const noexcept { return Leaf::Other; }
  virtual Content LeafContent() const noexcept { return {}; }
  virtual const std::string* LeafText() const noexcept { return nullptr; }
  /// True when the leaf is the whole test: once the router's inline test passes, nothing is left.
  virtual bool LeafIsWhole() const noexcept { return LeafKind() != Leaf::Other; }
  const larkwire::Error& error() const noexcept { return error_; }
  /// Whether the filter can pass this update's kind at all, then its test.
  bool Passes(Scan& scan) const { return (kinds_ & scan.kind_bit) != 0 && Test(scan); }

 protected:
  virtual bool Test(Scan& scan) const = 0;
  /// Marks the filter as unable to work (absent errors are ignored): it passes no kind at all.
  void refuse(larkwire::Error error) {
    if (!error) {
      return;
    }
    error_ = std::move(error);
    kinds_ = 0;
  }

 private:
  larkwire::Error error_;

  KindSet kinds_;
};

}  // namespace larkwire::dispatch::detail
