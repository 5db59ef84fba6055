// The filters: one node class per test, combined into trees by &&, || and !.
#include "larkwire/dispatch/filters.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scan.hpp"

namespace larkwire::dispatch {

namespace detail {
namespace {

// A pattern longer than this is refused: patterns come from the program, but a router compiles
// them all at start and holds them for its life.
constexpr std::size_t kMaxPattern = 4096;

// Folds only the ASCII letters A to Z; other bytes must match exactly, so "Ping" equals "pING" but
// no accented letter changes case.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;  // the common case, without a letter-by-letter walk
  }
  // The sizes are compared first because this form of std::equal takes b's length on trust and
  // would read past its end.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A deep-link payload: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool isPayload(std::string_view s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The text a text filter reads: the text, or a media message's caption.
const std::string* textOf(const Scan& scan) {
  const Message* m = scan.message;
  if (!m) {
    return nullptr;
  }
  // An empty caption still gives a pointer, so null means only that the update has no message.
  return m->Text.empty() ? &m->Caption : &m->Text;
}

// With a kind set of 0 the router files this node under no kind and never tries it; Test matters
// only inside a tree such as a negation.
class Never final : public Node {
 public:
  Never() : Node(0) {}
  bool Test(Scan&) const override { return false; }
};

// operator&& builds this only from two sides that each have a node, which is why the leaf methods
// use a_.node() without a null check.
class And final : public Node {
 public:
  // An update must be of a kind both sides take, hence the intersection. The base is initialised
  // before the members, so a and b are read here before they are moved from.
  And(Filter a, Filter b) : Node(a.Kinds() & b.Kinds()), a_(std::move(a)), b_(std::move(b)) {
    refuse(a_.error() ? a_.error() : b_.error());
  }
  // When the left side passes and the right fails, what the left found stays in the scan. Clearing
  // it falls to the caller: Or and Not restore a saved state, and the router resets the scan after
  // a miss.
  bool Test(Scan& scan) const override { return a_.Test(scan) && b_.Test(scan); }
  // Both must pass, so the left side's plain leaf is a test the router may run first, inline.
  Leaf LeafKind() const noexcept override { return a_.node()->LeafKind(); }
  Content LeafContent() const noexcept override { return a_.node()->LeafContent(); }
  const std::string* LeafText() const noexcept override { return a_.node()->LeafText(); }
  // The leaf covers the left side at most. If this said true, the router would run the handler
  // after the inline test and b_ would never be asked.
  bool LeafIsWhole() const noexcept override { return false; }

 private:
  Filter a_, b_;
};

// Unlike And, this offers neither side's leaf to the router: a failed left leaf doesn't settle the
// result, since the right side may still pass.
class Or final : public Node {
 public:
  Or(Filter a, Filter b) : Node(a.Kinds() | b.Kinds()), a_(std::move(a)), b_(std::move(b)) {
    refuse(a_.error() ? a_.error() : b_.error());
  }
  bool Test(Scan& scan) const override {
    auto before = scan.Save();  // what a failed left side found must not reach the handler
    if (a_.Test(scan)) {
      return true;
    }
    scan.Restore(std::move(before));
    return b_.Test(scan);
  }

 private:
  Filter a_, b_;
};

class Not final : public Node {
 public:
  // The kinds can't be narrowed to the inner filter's: an update of a kind the inner filter
  // doesn't take is one the negation has to let through.
  explicit Not(Filter a) : Node(kEveryKind), a_(std::move(a)) { refuse(a_.error()); }
  bool Test(Scan& scan) const override {
    // RegexNode::Test returns false when its pattern was refused, so without this check the
    // negation would pass every update.
    if (a_.error()) {
      return false;  // a broken filter passes nothing, negated or not
    }
    // The scan is put back whatever the result: a match found by the inner filter is the very
    // reason this one fails, so none of it may be left for a handler.
    auto before = scan.Save();
    const bool passed = a_.Test(scan);
    scan.Restore(std::move(before));
    return !passed;
  }

 private:
  Filter a_;
};

class CommandNode final : public Node {
 public:
  CommandNode(std::vector<std::string> names, CommandOptions options)
      : Node(kindsOf(options)), names_(std::move(names)), options_(options) {}

  bool Test(Scan& scan) const override {
    // Text comes first. The caption is read only if Captions is set and the message has no text,
    // so a text that is not a command never falls through to the caption.
    const FoundCommand* found = &scan.CommandOf(false);
    if (!found->found && options_.Captions) {
      if (scan.message && scan.message->Text.empty()) {
        found = &scan.CommandOf(true);
      }
    }
    if (!found->found) {
      return false;
    }
    // A command without an address skips the name lookup. The order matters, since finding the
    // name can cost the router a GetMe call. The address is compared without regard to case,
    // whatever IgnoreCase says.
    if (!found->address.empty() && (scan.BotName().empty() || !sameLetters(found->address, scan.BotName()))) {
      return false;  // addressed to another bot, or to one we cannot tell is us
    }
    if (!names_.empty() && std::none_of(names_.begin(), names_.end(), [&](const std::string& n) {
          return options_.IgnoreCase ? sameLetters(n, found->name) : n == found->name;
        })) {
      return false;
    }
    // Written only once every check has passed, so a command that misses leaves the match
    // untouched.
    Match& match = scan.Found();
    match.Command = found->name;
    match.Args = found->args;
    const bool start = options_.IgnoreCase ? sameLetters(found->name, "start") : found->name == "start";
    // Assigned in both cases so that no earlier payload survives. For start, args of "abc_1"
    // become the payload, while "a b" holds a space and leaves it empty, though Args still carries
    // it.
    match.Payload = start && isPayload(found->args) ? found->args : std::string_view{};
    return true;
  }

  // Names returned here put the entry into a router block, which looks only at message text
  // starting with "/". A filter that reads captions or takes any command would be missed there, so
  // it gives null and is tried as an ordinary entry. The block ignores case when it looks up a
  // name; Test then applies IgnoreCase.
  const std::vector<std::string>* CommandNames() const noexcept override {
    return options_.Captions || names_.empty() ? nullptr : &names_;
  }

 private:
  static KindSet kindsOf(CommandOptions o) {
    KindSet kinds = KindBit(Kind::Message);
    if (o.Edited) {
      kinds |= KindBit(Kind::EditedMessage);
    }
    if (o.Channels) {
      kinds |= KindBit(Kind::ChannelPost);
    }
    // Edited channel posts need both options: Edited alone gives Message and EditedMessage, and
    // both together give all four kinds.
    if (o.Channels && o.Edited) {
      kinds |= KindBit(Kind::EditedChannelPost);
    }
    return kinds;
  }

  std::vector<std::string> names_;  // empty: any command
  CommandOptions options_;
};

enum class Compare { Exact, Prefix };

class TextNode final : public Node {
 public:
  TextNode(KindSet kinds, std::string text, Compare how, bool callback)
      : Node(kinds), text_(std::move(text)), how_(how), callback_(callback) {}

  bool Test(Scan& scan) const override {
    // CallbackQuery is used without a check, so a callback node may be tested only on updates of
    // the kind it was built with.
    const std::string* s = callback_ ? &scan.ctx.Update().CallbackQuery->Data : textOf(scan);
    if (!s) {
      return false;
    }
    // substr stops at the end of the string, so a short text is no error: "ab" against the prefix
    // "abc" compares "ab" with "abc" and fails. An empty prefix matches every text.
    return how_ == Compare::Exact ? *s == text_ : std::string_view(*s).substr(0, text_.size()) == text_;
  }
  // Tells the router which comparison it can make inline, with the string from LeafText, before it
  // calls into the node.
  Leaf LeafKind() const noexcept override {
    if (callback_) {
      return how_ == Compare::Exact ? Leaf::DataExact : Leaf::DataPrefix;
    }
    return how_ == Compare::Exact ? Leaf::TextExact : Leaf::TextPrefix;
  }
  const std::string* LeafText() const noexcept override { return &text_; }

 private:
  std::string text_;
  Compare how_;
  bool callback_;
};

class RegexNode final : public Node {
 public:
  RegexNode(KindSet kinds, std::string_view pattern, bool callback, const char* what)
      : Node(kinds), callback_(callback) {
    // Checked before compiling. On refusal re_ stays null, which Test takes as "passes nothing". A
    // text pattern of 5000 bytes gives "text pattern: 5000 bytes, more than the 4096 a filter
    // takes".
    if (pattern.size() > kMaxPattern) {
      refuse(larkwire::Error(std::string(what) + " pattern: " + std::to_string(pattern.size()) +
                             " bytes, more than the " + std::to_string(kMaxPattern) + " a filter takes"));
      return;
    }
    RE2::Options options;
    // A bad pattern is reported through refuse, so RE2 need not log it as well.
    options.set_log_errors(false);
    re_ = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!re_->ok()) {
      // The message must be built before the reset below, because it reads the error from re_.
      refuse(larkwire::Error(std::string(what) + " pattern \"" + std::string(pattern) +
                             "\" does not compile: " + re_->error()));
      re_.reset();
    } else {
      // One more than the groups in the pattern, for the whole match at index 0: "(a)(b)" has two
      // groups and gives 3.
      groups_ = re_->NumberOfCapturingGroups() + 1;
    }
  }

  bool Test(Scan& scan) const override {
    if (!re_) {
      return false;
    }
    const std::string* s = callback_ ? &scan.ctx.Update().CallbackQuery->Data : textOf(scan);
    if (!s) {
      return false;
    }
    // Local to the call, so a const node keeps no state between tests.
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups_));
    // Unanchored: the pattern may match anywhere in the string unless it carries its own ^ and $.
    if (!re_->Match(re2::StringPiece(s->data(), s->size()), 0, s->size(), RE2::UNANCHORED, found.data(), groups_)) {
      return false;
    }
    auto& captures = scan.Found().Captures;
    captures.clear();
    for (const auto& piece : found) {
      // A group that took no part in the match has null data. It still adds an empty entry, so
      // later groups keep their numbers.
      captures.emplace_back(piece.data() ? std::string_view(piece.data(), piece.size()) : std::string_view{});
    }
    return true;
  }

 private:
  std::unique_ptr<RE2> re_;
  int groups_ = 0;
  bool callback_;
};

template <class Fn>
class Lambda final : public Node {
 public:
  Lambda(KindSet kinds, Fn test) : Node(kinds), test_(std::move(test)) {}
  bool Test(Scan& scan) const override { return test_(scan); }

 private:
  Fn test_;
};

// Deduces the closure's type, which a caller could not write out to name Lambda<Fn> itself.
template <class Fn>
Filter lambda(KindSet kinds, Fn test) {
  return Filter(std::make_shared<const Lambda<Fn>>(kinds, std::move(test)));
}

}  // namespace
}  // namespace detail

// A filter without a node passes everything, so it claims every kind; error and Test below treat
// it the same way.
KindSet Filter::Kinds() const noexcept { return node_ ? node_->Kinds() : kEveryKind; }

const larkwire::Error& Filter::error() const noexcept {
  // Static because a reference is returned and an empty filter has no node to own the error.
  static const larkwire::Error none;
  return node_ ? node_->error() : none;
}

bool Filter::Test(detail::Scan& scan) const { return !node_ || node_->Passes(scan); }

// An empty filter passes everything, so joining it by && changes nothing and the other side is
// returned without a new node.
Filter operator&&(Filter a, Filter b) {
  if (!a.node_) {
    return b;
  }
  if (!b.node_) {
    return a;
  }
  return Filter(std::make_shared<const detail::And>(std::move(a), std::move(b)));
}

// One side that passes everything makes the whole pass everything, so the result is again an empty
// filter.
Filter operator||(Filter a, Filter b) {
  if (!a.node_ || !b.node_) {
    return Filter();
  }
  return Filter(std::make_shared<const detail::Or>(std::move(a), std::move(b)));
}

// The negation of "everything" is "nothing". Not is never built around an empty filter.
Filter operator!(Filter a) {
  if (!a.node_) {
    return Filter(std::make_shared<const detail::Never>());
  }
  return Filter(std::make_shared<const detail::Not>(std::move(a)));
}

Filter Command(std::string_view name, CommandOptions options) { return Command({name}, options); }

Filter Command(std::initializer_list<std::string_view> names, CommandOptions options) {
  std::vector<std::string> list(names.begin(), names.end());
  // Empty names go first, because CommandNode reads an empty list as any command: {"", "help"}
  // keeps "help", while {""} ends up as Never.
  list.erase(std::remove(list.begin(), list.end(), std::string()), list.end());
  if (list.empty()) {
    return Filter(std::make_shared<const detail::Never>());  // no name: not "any command"
  }
  return Filter(std::make_shared<const detail::CommandNode>(std::move(list), options));
}

// Here the empty list is meant: it is what makes CommandNode skip the name check.
Filter AnyCommand(CommandOptions options) {
  return Filter(std::make_shared<const detail::CommandNode>(std::vector<std::string>{}, options));
}

Filter Text(std::string text) {
  return Filter(
      std::make_shared<const detail::TextNode>(kMessageKinds, std::move(text), detail::Compare::Exact, false));
}

Filter TextPrefix(std::string prefix) {
  return Filter(
      std::make_shared<const detail::TextNode>(kMessageKinds, std::move(prefix), detail::Compare::Prefix, false));
}

Filter TextRegex(std::string_view pattern) {
  return Filter(std::make_shared<const detail::RegexNode>(kMessageKinds, pattern, false, "text"));
}

Filter CallbackData(std::string data) {
  return Filter(std::make_shared<const detail::TextNode>(KindBit(Kind::CallbackQuery), std::move(data),
                                                         detail::Compare::Exact, true));
}

Filter CallbackPrefix(std::string prefix) {
  return Filter(std::make_shared<const detail::TextNode>(KindBit(Kind::CallbackQuery), std::move(prefix),
                                                         detail::Compare::Prefix, true));
}

Filter CallbackRegex(std::string_view pattern) {
  return Filter(std::make_shared<const detail::RegexNode>(KindBit(Kind::CallbackQuery), pattern, true, "callback"));
}

namespace detail {
namespace {
class HasNode final : public Node {
 public:
  explicit HasNode(Content content) : Node(kMessageKinds), content_(content) {}
  // Used when the node is called as part of a tree; for a leaf the router calls the content's own
  // test directly.
  bool Test(Scan& scan) const override { return scan.message && Has(*scan.message, content_); }
  Leaf LeafKind() const noexcept override { return Leaf::Has; }
  Content LeafContent() const noexcept override { return content_; }

 private:
  Content content_;
};
}  // namespace
}  // namespace detail

Filter Has(Content content) { return Filter(std::make_shared<const detail::HasNode>(content)); }

// The names are copied into strings, since the filter outlives the initializer list and whatever
// its views point at. An update without a chat fails, and so does every update when the list is
// empty.
Filter ChatType(std::initializer_list<std::string_view> types) {
  return detail::lambda(kKindsWithChat,
                        [types = std::vector<std::string>(types.begin(), types.end())](detail::Scan& scan) {
                          const Chat* chat = ChatOf(scan.ctx.Update());
                          return chat && std::find(types.begin(), types.end(), chat->Type) != types.end();
                        });
}

Filter ChatID(std::initializer_list<std::int64_t> ids) {
  return detail::lambda(kKindsWithChat, [ids = std::vector<std::int64_t>(ids)](detail::Scan& scan) {
    const Chat* chat = ChatOf(scan.ctx.Update());
    return chat && std::find(ids.begin(), ids.end(), chat->ID) != ids.end();
  });
}

Filter UserID(std::initializer_list<std::int64_t> ids) {
  return detail::lambda(kKindsWithUser, [ids = std::vector<std::int64_t>(ids)](detail::Scan& scan) {
    const User* user = UserOf(scan.ctx.Update());
    return user && std::find(ids.begin(), ids.end(), user->ID) != ids.end();
  });
}

Filter Topic(std::int64_t thread_id) {
  return detail::lambda(kKindsWithMessage, [thread_id](detail::Scan& scan) {
    const Message* m = scan.message;
    // IsTopicMessage is required as well, so a matching thread id on a message outside a topic
    // does not pass.
    return m && m->IsTopicMessage && m->MessageThreadID == thread_id;
  });
}

Filter AnyTopic() {
  return detail::lambda(kKindsWithMessage, [](detail::Scan& scan) {
    const Message* m = scan.message;
    return m && m->IsTopicMessage;
  });
}

// The kind set does all the work, so the test has nothing left to check. An empty list gives the
// set 0, and the router files such an entry under no kind.
Filter OfKind(std::initializer_list<Kind> kinds) {
  KindSet set = 0;
  for (Kind k : kinds) {
    set |= KindBit(k);
  }
  return detail::lambda(set, [](detail::Scan&) { return true; });
}

Filter Where(std::function<bool(const Context&)> predicate) {
  // Calling an empty std::function would throw on each update, so it becomes a filter that passes
  // nothing.
  if (!predicate) {
    return Filter(std::make_shared<const detail::Never>());
  }
  // Nothing is known about what the predicate reads, so it is offered every kind. If it throws a
  // std::exception, the router reports "filter threw" and counts the update as taken, so later
  // entries are not tried.
  return detail::lambda(kEveryKind,
                        [predicate = std::move(predicate)](detail::Scan& scan) { return predicate(scan.ctx); });
}

}  // namespace larkwire::dispatch
