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
  Scan(Context& c, std::string_view bot) : ctx(c), kind(KindIndexOf(c.Update())), bot_name(bot) {
    kind_bit = kind ? KindBit(*kind) : kUnknownKind;
  }

  /// The command of the update's message text (caption: true, of its caption), read once.
  const FoundCommand& CommandOf(bool caption);

  Context& ctx;
  std::optional<Kind> kind;
  KindSet kind_bit;
  std::string_view bot_name;  // this bot's user name, "" when unknown
  Match match;

 private:
  std::optional<FoundCommand> text_command_, caption_command_;
};

/// A filter's test. Test runs only for updates of the node's kinds.
class Node {
 public:
  explicit Node(KindSet kinds) noexcept : kinds_(kinds) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  KindSet Kinds() const noexcept { return kinds_; }
  const larkwire::Error& error() const noexcept { return error_; }
  bool Passes(Scan& scan) const { return (kinds_ & scan.kind_bit) != 0 && Test(scan); }

 protected:
  virtual bool Test(Scan& scan) const = 0;
  larkwire::Error error_;

 private:
  KindSet kinds_;
};

}  // namespace larkwire::dispatch::detail
