// larkwire/dispatch/filters.hpp: the tests a router puts an update to before a handler gets it.
//
//   using namespace larkwire::dispatch;
//   router.On(Command("start"), start);
//   router.On(ChatType({"group", "supergroup"}) && Has(Content::Photo) && !UserID({banned}), photo);
//   router.On(TextRegex(R"(^order (\d+)$)"), order);   // ctx.Matched().Captures[1] is the number
//
// A filter is a value: copy it, combine it with &&, || and !. Each knows the kinds of update it can
// match (its Kinds()), so a router asks the service for those alone. A filter on what a message holds
// (text, content, commands) reads the message of every kind whose record is a Message, unless it
// says otherwise (commands: see CommandOptions); a registration by kind narrows that.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "larkwire/dispatch/context.hpp"
#include "larkwire/dispatch/generated/content.hpp"
#include "larkwire/dispatch/generated/kinds.hpp"
#include "larkwire/error.hpp"

namespace larkwire::dispatch {

namespace detail {
struct Scan;
class Node;
}  // namespace detail

/// A test of an update; true lets the handler behind it have the update. What the test found
/// (a command, captures, fields) reaches the handler as ctx.Matched().
class Filter {
 public:
  /// The filter that passes every update of every kind.
  Filter() = default;

  /// The kinds of update the filter can pass; a handler behind it never sees others.
  KindSet Kinds() const noexcept;
  /// Why the filter cannot work (a pattern that does not compile), absent when it can. Such a
  /// filter, and any filter made with it by && || !, passes nothing and has no kinds; a router that
  /// holds one says so (Router::Check).
  const larkwire::Error& error() const noexcept;

  /// Both filters pass; what each found is kept.
  friend Filter operator&&(Filter a, Filter b);
  /// Either filter passes, tried in order; what the one that passed found is kept.
  friend Filter operator||(Filter a, Filter b);
  /// The filter does not pass. Whatever kind the inner filter cannot match, this one can.
  friend Filter operator!(Filter a);

  /// Used by the router: true when the update passes; fills the scan's match.
  bool Test(detail::Scan& scan) const;
  /// Used by the router: the filter's test, null for the filter that passes everything.
  const detail::Node* node() const noexcept { return node_.get(); }
  /// Made by the functions below.
  explicit Filter(std::shared_ptr<const detail::Node> node) noexcept : node_(std::move(node)) {}

 private:
  std::shared_ptr<const detail::Node> node_;  // null: passes everything
};

/// How a command filter reads messages. The defaults match what a user types to start something:
/// a new message's text, the command's case as registered. Whatever the options, a command
/// addressed to another bot ("/start@other_bot") is not ours, and a bot's name is compared
/// without regard to case, as the service compares user names.
struct CommandOptions {
  bool IgnoreCase = false;  ///< "/START" and "/Start" match the command "start" too
  bool Captions = false;    ///< a command at the start of a media caption counts too
  bool Edited = false;      ///< edited messages (and edited channel posts) count too
  bool Channels = false;    ///< channel posts count too
};

/// A message that starts with the command: a bot_command entity at offset 0, followed by the
/// end or a blank. Sets Command, Args (the rest, leading blanks dropped) and, for "start" with a
/// payload of up to 64 letters, digits, "_" and "-", Payload.
Filter Command(std::string_view name, CommandOptions options = {});
/// A message that starts with any of the commands.
Filter Command(std::initializer_list<std::string_view> names, CommandOptions options = {});
/// A message that starts with any command addressed to this bot (for "unknown command" replies).
Filter AnyCommand(CommandOptions options = {});

/// A message whose text (or, with no text, caption) is exactly text.
Filter Text(std::string text);
/// A message whose text (or, with no text, caption) starts with prefix.
Filter TextPrefix(std::string prefix);
/// A message whose text (or caption) holds a match of the pattern (RE2 syntax; anchor it with ^ and
/// $ for a whole match); sets Captures. The pattern is compiled once, here: one that does not
/// compile, or longer than 4096 bytes, gives a filter whose error() says why and that passes nothing.
Filter TextRegex(std::string_view pattern);

/// A button press whose callback data is exactly data.
Filter CallbackData(std::string data);
/// A button press whose callback data starts with prefix.
Filter CallbackPrefix(std::string prefix);
/// A button press whose callback data holds a match of the pattern (as TextRegex); sets Captures.
Filter CallbackRegex(std::string_view pattern);

/// A message that holds the part (Has(Content::Photo), Has(Content::NewChatMembers), ...).
Filter Has(Content content);

/// An update about a chat of one of these types ("private", "group", "supergroup", "channel").
Filter ChatType(std::initializer_list<std::string_view> types);
/// An update about one of these chats.
Filter ChatID(std::initializer_list<std::int64_t> ids);
/// An update from or about one of these users.
Filter UserID(std::initializer_list<std::int64_t> ids);
/// A message (or a pressed button's message) in this forum topic.
Filter Topic(std::int64_t thread_id);
/// A message (or a pressed button's message) in any forum topic.
Filter AnyTopic();

/// An update of one of these kinds.
Filter OfKind(std::initializer_list<Kind> kinds);
/// An update the predicate accepts; it may be of any kind, so a router holding it asks for every
/// kind (narrow it with OfKind or a registration by kind). The predicate may run on many threads
/// at once.
Filter Where(std::function<bool(const Context&)> predicate);

}  // namespace larkwire::dispatch
