// The stand-in's chat page: a messenger-like view of its chats in a browser, served under
// /page/ on the service's own port behind the control key, where a person acts as the
// chats' users against the same state the bot sees. Its assets are built into the binary.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>

#include "larkwire/standin/server.hpp"

namespace larkwire::standin::detail {

struct State;

/// The page's routes, its event stream and what it keeps beside the service's state: the
/// calls with their answers, the reply keyboard each chat shows and the users' reactions.
class Page {
 public:
  Page(Server& server, State& state);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  /// True for the paths the page serves: "/page" and everything under "/page/".
  static bool owns(std::string_view path);
  /// Serves one request under /page; `body` is the request's whole body.
  void serve(const httplib::Request& req, httplib::Response& res, std::string_view path, std::string_view query,
             const std::string& body);
  /// Keeps an answered bot call with its answer's body for the side panel, and follows the
  /// reply keyboard it sets; tells the open pages.
  void noteCall(const BotCall& call, std::string_view answer_body);
  /// Keeps a bot request that met a fault (`method` as the path named it) beside the calls;
  /// a fault that only delays the answer leaves the call to be kept once answered.
  void noteFault(std::string_view method, const faults::Send& send);
  /// Tells the open pages that the service's state changed.
  void changed();
  /// Ends every open event stream; for the service's stop.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkwire::standin::detail
