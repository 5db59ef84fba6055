// larkwire/dispatch/match.hpp: what the router's filters found in an update, for the handler they
// chose: the command with its arguments, a pattern's captures, the fields of packed callback data.
// Every text is a view into the update, valid while the update is handled.
#pragma once

#include <string_view>
#include <vector>

namespace larkwire::dispatch {

/// What the filters of the running handler found; a part no filter looked for stays empty.
struct Match {
  std::string_view Command;                ///< the command's name, without "/" and "@bot": "start"
  std::string_view Args;                   ///< the text after the command, leading blanks dropped
  std::string_view Payload;                ///< a /start command's deep-link payload, when Args is one
  std::vector<std::string_view> Captures;  ///< a pattern's match: [0] the whole match, then each group
  std::vector<std::string_view> Fields;    ///< the fields of packed callback data, in order
};

}  // namespace larkwire::dispatch
