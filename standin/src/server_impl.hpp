// The inside of the stand-in's server, shared by the files that serve its routes: the bot's
// requests (bot_requests.cpp), the recorded requests and calls (records.cpp), the faults
// (faults.cpp), the control endpoint (control.cpp), the routing (routing.cpp) and the
// public API (server.cpp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_core.hpp"
#include "larkwire/standin/server.hpp"
#include "methods.hpp"
#include "page/page.hpp"
#include "schema.hpp"
#include "tls.hpp"
#include "webhook_delivery.hpp"

namespace larkwire::standin {

namespace detail {

inline constexpr char kJSONType[] = "application/json";

/// A request as a route sees it: the path with its escapes undone, the query as sent, and
/// the body read whole.
struct Incoming {
  const httplib::Request& req;
  std::string_view path;
  std::string_view query;
  const std::string& body;
};

/// A bot request path split into its parts: "/bot<token>/<method>".
struct BotPath {
  bool well_formed = false;
  std::string_view token;
  std::string_view method;
};

/// Sets the answer's status and body.
void setAnswer(httplib::Response& res, const Answer& a, const char* type = kJSONType);
/// True when the two secrets are equal, in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);
/// True when every character of `s` is a letter, a digit or one of `extra`.
bool allOf(std::string_view s, std::string_view extra);
/// True when `s` holds a control character.
bool hasControlByte(std::string_view s);
/// "standin: <text>", the errors of the test API.
Error standinError(std::string text);

/// The status a fault answers with: 0 means 200.
int faultStatus(int status);
/// What is wrong with a fault, "" when nothing is.
std::string_view faultProblem(const Fault& f);
/// Reads a fault from the control endpoint's JSON; errors are "Bad Request: ..." texts.
Result<Fault> faultFromJSON(std::string_view body);
/// The bytes [offset, offset + n) of the envelope a LargeBody fault sends.
std::string largeBodyPiece(std::size_t offset, std::size_t n, std::size_t total);

/// The fields of a JSON body: one object whose string members are taken as they are and any
/// other member as its JSON text; a null member is absent.
Error parseJSONBody(const std::string& body, ParsedForm& fields);

/// The target with the token segment, and any other copy of the service's token, replaced.
std::string redactTarget(std::string_view target, std::string_view token);

}  // namespace detail

struct Server::Impl {
  explicit Impl(standin::Options resolved) : options(resolved), state(std::move(resolved)) {}

  standin::Options options;
  detail::State state;
  Server* self = nullptr;  // the Server that owns this; the control endpoint serves its test API
  std::string temp_dir;
  std::string ca_file;
  detail::SslCtxPtr tls;
  std::unique_ptr<detail::HttpCore> http;
  std::unique_ptr<detail::WebhookPusher> pusher;  // after state: it ends before state.delivery does
  std::unique_ptr<detail::Page> page;             // the chat page, served with the control endpoint

  /// A route: the requests whose decoded path is `path` or starts with `path` + "/". The
  /// routes are set in configure(), before the server listens; the bot's methods take every
  /// path no route names.
  struct Route {
    std::string path;
    std::function<void(const detail::Incoming& in, httplib::Response& res)> serve;
  };
  std::vector<Route> routes;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stop_cv;
  std::condition_variable recorded_cv;  // for AwaitRequests and AwaitCalls: one was recorded, or stopping
  bool stopping = false;
  bool stopped = false;
  std::deque<Fault> faults;
  std::deque<RecordedRequest> requests;
  std::size_t recorded_bytes = 0;
  std::deque<BotCall> calls;
  std::size_t call_bytes = 0;

  void configure();
  void stop();
  void record(RecordedRequest r);
  void recordCall(const detail::Call& call, const detail::Answer& answer);
  detail::Answer answerCall(const detail::SchemaMethod& schema_method, const detail::Call& call);
  std::vector<SentMessage> messages(std::int64_t chat_id);
  std::vector<ChatMember> members(std::int64_t chat_id);
  std::vector<BotCommand> commands(std::string_view scope_json, std::string_view language);
  std::vector<QueryAnswer> answers();
  std::int64_t pushKind(std::string_view kind, std::string_view object_json);
  void clearRecords();
  /// What the recorded requests and calls hold, as counted against MaxRecordedBytes.
  std::size_t recordedBytes() const;
  std::optional<Fault> takeFault(std::string_view method, bool bot_request);
  bool onPreRouting(const httplib::Request& req, httplib::Response& res);  // true: answered
  void onRequest(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  void serveBot(const detail::Incoming& in, httplib::Response& res);
  detail::Answer botAnswer(const detail::BotPath& bot, bool token_matched, std::string_view query,
                           const std::string& body);
  void serveControl(const detail::Incoming& in, httplib::Response& res);
  void serveFile(const detail::Incoming& in, httplib::Response& res);
  /// Runs the method a webhook's 2xx JSON answer names, as the service does; the call is
  /// recorded, its answer goes nowhere.
  void runWebhookAnswer(const std::string& body);
};

}  // namespace larkwire::standin
