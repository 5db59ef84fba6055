// The control endpoint: the test API over HTTP for bots in other processes, one row per path.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "ascii.hpp"
#include "encoding.hpp"
#include "form.hpp"
#include "json_writer.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {
namespace {

using detail::Answer;
using detail::Connection;
using detail::JsonWriter;
using detail::setAnswer;

// Writes one recorded request as a JSON object. The body can appear twice: as text when it is
// valid UTF-8, and as base64 in every case, so a reader that needs the exact bytes can rely on
// "body_base64" and treat "body" as optional.
void writeRequestJSON(JsonWriter& w, const RecordedRequest& r) {
  w.beginObject();
  w.key("http_method").string(r.HTTPMethod);
  w.key("path").string(r.Path);
  w.key("bot_method").string(r.BotMethod);
  w.key("token_matched").boolean(r.TokenMatched);
  w.key("headers").beginArray();
  for (const auto& [name, value] : r.Headers) {
    // Each header is a two-element array, [name, value], not a member of an object, so a name that
    // occurs twice stays as two entries and the order of r.Headers is kept.
    w.beginArray().string(name).string(value).endArray();
  }
  w.endArray();
  // A JSON string cannot carry arbitrary bytes, so for any other body the "body" key is left out
  // altogether, not written as null or "".
  if (detail::isValidUTF8(r.Body)) {
    w.key("body").string(r.Body);
  }
  w.key("body_base64").string(detail::base64(r.Body));
  w.endObject();
}

void writeSentMessageJSON(JsonWriter& w, const SentMessage& m) {
  w.beginObject().key("chat_id").integer(m.ChatID).key("message_id").integer(m.MessageID);
  w.key("from_bot").boolean(m.FromBot).key("kind").string(m.Kind).key("text").string(m.Text);
  w.key("caption").string(m.Caption).key("reply_to_message_id").integer(m.ReplyToMessageID);
  w.key("forwarded").boolean(m.Forwarded).key("edited").boolean(m.Edited).key("thread_id").integer(m.ThreadID);
  w.key("media_group_id").string(m.MediaGroupID).key("pinned").boolean(m.Pinned);
  // raw() puts text that is already JSON into the output, so each piece must be a complete value.
  // An empty ReactionsJSON would leave "reactions" with nothing after its colon; "[]" keeps the
  // object well formed.
  w.key("reactions").raw(m.ReactionsJSON.empty() ? "[]" : m.ReactionsJSON).key("message").raw(m.JSON);
  w.endObject();
}

void writeMemberJSON(JsonWriter& w, const ChatMember& m) {
  w.beginObject().key("user_id").integer(m.UserID).key("status").string(m.Status);
  w.key("custom_title").string(m.CustomTitle).key("until_date").integer(m.UntilDate).key("member").raw(m.JSON);
  w.endObject();
}

void writeCallJSON(JsonWriter& w, const BotCall& c) {
  w.beginObject().key("method").string(c.Method).key("params").beginArray();
  for (const auto& [name, value] : c.Params) {
    // Parameters are [name, value] pairs like the headers above. A value that is not valid UTF-8
    // goes out as base64 in the same slot, which keeps the JSON string valid.
    w.beginArray().string(name).string(detail::isValidUTF8(value) ? value : detail::base64(value)).endArray();
  }
  w.endArray().key("files").beginArray();
  for (const CallFile& f : c.Files) {
    w.beginObject().key("field").string(f.Field).key("file_name").string(f.FileName);
    w.key("content_type").string(f.ContentType).key("size").integer(static_cast<std::int64_t>(f.Size)).endObject();
  }
  w.endArray().key("status").integer(c.Status).key("description").string(c.Description).endObject();
}

void writeAnswerJSON(JsonWriter& w, const QueryAnswer& a) {
  w.beginObject().key("kind").string(a.Kind).key("query_id").string(a.QueryID).key("text").string(a.Text);
  w.key("url").string(a.URL).key("show_alert").boolean(a.ShowAlert);
  // As with reactions, an empty ResultsJSON becomes an empty array so that the raw value is still
  // valid JSON.
  w.key("results").raw(a.ResultsJSON.empty() ? "[]" : a.ResultsJSON).endObject();
}

void writeWebhookJSON(JsonWriter& w, const WebhookInfo& h) {
  w.beginObject().key("set").boolean(h.Set).key("url").string(h.URL).key("max_connections").integer(h.MaxConnections);
  w.key("has_certificate").boolean(h.HasCertificate).key("certificate_file_name").string(h.CertificateFileName);
  w.key("secret_token").string(h.SecretToken).key("last_error_message").string(h.LastErrorMessage).endObject();
}

// A query's value of `name`, "" when absent or malformed.
std::string queryValue(std::string_view query, std::string_view name) {
  detail::ParsedForm fields;
  // A true result means the query did not parse. Then every name reads as "", even one that was
  // well formed, and queryNumber gives its fallback.
  if (detail::parseForm(query, fields)) {
    return "";
  }
  for (const auto& [key, value] : fields) {
    // The first match wins: "chat_id=1&chat_id=2" gives "1".
    if (key == name) {
      return value;
    }
  }
  return "";
}

// A query's integer `name`: `fallback` when absent, nullopt when it is no number.
std::optional<std::int64_t> queryNumber(std::string_view query, std::string_view name, std::int64_t fallback) {
  const std::string text = queryValue(query, name);
  // "chat_id=" and a missing chat_id look the same here, and both give the fallback.
  if (text.empty()) {
    return fallback;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text. For "12x" from_chars reads 12 and stops at the x, so end
  // falls short and the result is nullopt. A value too large for 64 bits sets ec, and a leading
  // "+" or space is not accepted either.
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}
}  // namespace

// Checks the key, then looks up the path in the table and hands over to that row's function. The
// key comes first, so a request without the right one gets 401 whatever its path, never 404 or
// 405.
void Server::Impl::serveControl(const detail::Incoming& incoming, httplib::Response& response) {
  const std::string* key = detail::findHeader(Connection::current()->headers(), "X-Standin-Key");
  if (key == nullptr || !detail::sameSecret(*key, options.ControlKey)) {
    setAnswer(response, Answer::failure(401, "Unauthorized"));
    return;
  }
  // Each path, the HTTP method it takes, and what it does; a new control call is one row.
  using Serve = void (*)(Impl & impl, const detail::Incoming& in, httplib::Response& res);
  // Serve is a plain function pointer, so the lambdas stored in it must capture nothing; what they
  // need arrives through their parameters.
  struct Entry {
    std::string_view path;
    std::string_view http_method;
    Serve serve;
  };
  // The lists read with GET, each as a JSON array of what the test API gives.
  auto list = [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
    // Parsed before the path is looked at, so a chat_id that is no number gives 400 on every list
    // path, including those that do not use it. When absent it is passed on as 0.
    const std::optional<std::int64_t> chat = queryNumber(in.query, "chat_id", 0);
    if (!chat) {
      setAnswer(res, Answer::failure(400, "Bad Request: chat_id must be a number"));
      return;
    }
    Server& server = *impl.self;
    JsonWriter w;
    // The webhook is a single object, not a list, so it is answered before the array is opened.
    if (in.path == "/control/webhook") {
      writeWebhookJSON(w, server.Webhook());
      setAnswer(res, {200, w.take()});
      return;
    }
    w.beginArray();
    if (in.path == "/control/messages") {
      for (const SentMessage& m : server.Messages(*chat)) {
        writeSentMessageJSON(w, m);
      }
    } else if (in.path == "/control/members") {
      for (const ChatMember& m : server.Members(*chat)) {
        writeMemberJSON(w, m);
      }
    } else if (in.path == "/control/calls") {
      for (const BotCall& c : server.Calls()) {
        writeCallJSON(w, c);
      }
    } else if (in.path == "/control/answers") {
      for (const QueryAnswer& a : server.Answers()) {
        writeAnswerJSON(w, a);
      }
    } else if (in.path == "/control/commands") {
      for (const BotCommand& c :
           server.Commands(queryValue(in.query, "scope"), queryValue(in.query, "language_code"))) {
        w.beginObject().key("command").string(c.Command).key("description").string(c.Description).endObject();
      }
    } else if (in.path == "/control/requests") {
      // This branch walks impl.requests in place, so it holds the mutex for the whole loop. The
      // lock ends with the branch, before the answer is set.
      std::lock_guard lock(impl.mutex);
      for (const auto& r : impl.requests) {
        writeRequestJSON(w, r);
      }
    } else {
      // The last branch serves /control/pending without testing for it. A new row that uses `list`
      // needs its own branch above, or it would answer with the pending update ids.
      for (const std::int64_t id : server.PendingUpdateIDs()) {
        w.integer(id);
      }
    }
    w.endArray();
    setAnswer(res, {200, w.take()});
  };
  auto await = [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
    // At most a minute, so a forgotten wait does not hold a connection for long.
    const std::optional<std::int64_t> count = queryNumber(in.query, "count", 1);
    const std::optional<std::int64_t> within = queryNumber(in.query, "within_ms", 0);
    // The empty optionals are ruled out first, as the later tests read their values. A negative
    // count must be refused before the cast below: -1 would turn into the largest std::size_t.
    // Both 0 and 60000 are accepted for within_ms.
    if (!count || !within || *count < 0 || *within < 0 || *within > 60000) {
      setAnswer(res, Answer::failure(400, "Bad Request: count must be a number and within_ms 0..60000"));
      return;
    }
    const auto wait = std::chrono::milliseconds(*within);
    const auto n = static_cast<std::size_t>(*count);
    const std::string method = queryValue(in.query, "method");
    Server& server = *impl.self;
    // The polls wait takes no method; the other two pass it on, as "" when the query has none. The
    // last case stands for /control/await-requests.
    const bool met = in.path == "/control/await-polls"   ? server.AwaitPolls(n, wait)
                     : in.path == "/control/await-calls" ? server.AwaitCalls(method, n, wait)
                                                         : server.AwaitRequests(method, n, wait);
    // A wait that ends unmet is still an ok answer, with false as its result, so callers must read
    // the result and not just the status.
    setAnswer(res, Answer::ok(met ? "true" : "false"));
  };
  // Built once, on the first call that gets past the key check, and shared by later calls. Rows
  // hold no per-request state.
  static const Entry kEntries[] = {
      {"/control/update", "POST",
       [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
         const std::string kind = queryValue(in.query, "kind");
         // Without a kind the body goes to pushUpdate as it is; with one, pushKind gets both.
         // Either way a negative id means that nothing was queued.
         const std::int64_t id = kind.empty() ? detail::pushUpdate(impl.state, in.body) : impl.pushKind(kind, in.body);
         if (id < 0) {
           setAnswer(res, Answer::failure(400,
                                          "Bad Request: the update must be a JSON object of at most 1 MiB without "
                                          "\"update_id\", and the queue must have room"));
           return;
         }
         setAnswer(res, {200, "{\"update_id\":" + std::to_string(id) + "}"});
       }},
      {"/control/fault", "POST",
       [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
         auto [fault, err] = detail::faultFromJSON(in.body);
         // The fault is checked for problems only if it parsed. Both kinds of error end up in err
         // and share the 400 below.
         if (!err && !detail::faultProblem(fault).empty()) {
           err = Error("Bad Request: " + std::string(detail::faultProblem(fault)));
         }
         if (err) {
           setAnswer(res, Answer::failure(400, err.message()));
           return;
         }
         {
           // The mutex covers only the push and is released before the answer is written.
           std::lock_guard lock(impl.mutex);
           impl.faults.push_back(std::move(fault));
         }
         setAnswer(res, Answer::ok("true"));
       }},
      {"/control/clear", "POST",
       [](Impl& impl, const detail::Incoming&, httplib::Response& res) {
         // Drops the records and then the queued faults; /control/clear-requests takes only the
         // first of these steps.
         impl.clearRecords();
         {
           std::lock_guard lock(impl.mutex);
           impl.faults.clear();
         }
         setAnswer(res, Answer::ok("true"));
       }},
      {"/control/clear-faults", "POST",
       [](Impl& impl, const detail::Incoming&, httplib::Response& res) {
         impl.self->ClearFaults();
         setAnswer(res, Answer::ok("true"));
       }},
      {"/control/clear-requests", "POST",
       [](Impl& impl, const detail::Incoming&, httplib::Response& res) {
         impl.clearRecords();
         setAnswer(res, Answer::ok("true"));
       }},
      {"/control/text", "POST",
       [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
         // The whole request body is the text, with no form or JSON around it.
         const std::int64_t id = impl.self->PushText(in.body);
         if (id < 0) {
           setAnswer(res, Answer::failure(
                              400, "Bad Request: the text must be non-empty UTF-8, and the queue must have room"));
           return;
         }
         setAnswer(res, {200, "{\"update_id\":" + std::to_string(id) + "}"});
       }},
      {"/control/member", "POST",
       [](Impl& impl, const detail::Incoming& in, httplib::Response& res) {
         const std::optional<std::int64_t> chat = queryNumber(in.query, "chat_id", 0);
         const std::optional<std::int64_t> user = queryNumber(in.query, "user_id", 0);
         const std::string status = queryValue(in.query, "status");
         // The ids are read only when both parsed. An absent id counts as 0 and is left for
         // AddMember to judge, while an absent status becomes "member". Errors from either source
         // share the 400 below.
         const Error err = !chat || !user ? Error("standin: chat_id and user_id must be numbers", ErrorKind::Invalid)
                                          : impl.self->AddMember(*chat, *user, queryValue(in.query, "first_name"),
                                                                 status.empty() ? std::string_view("member") : status);
         if (err) {
           setAnswer(res, Answer::failure(400, "Bad Request: " + err.message()));
           return;
         }
         setAnswer(res, Answer::ok("true"));
       }},
      {"/control/messages", "GET", list},
      {"/control/members", "GET", list},
      {"/control/calls", "GET", list},
      {"/control/answers", "GET", list},
      {"/control/commands", "GET", list},
      {"/control/webhook", "GET", list},
      {"/control/pending", "GET", list},
      {"/control/requests", "GET", list},
      {"/control/settings", "GET",
       [](Impl& impl, const detail::Incoming&, httplib::Response& res) {
         // The settings go out as plain text, so the response is filled in directly and not
         // through setAnswer.
         res.status = 200;
         res.set_content(impl.self->Settings(), "text/plain; charset=utf-8");
       }},
      {"/control/await-requests", "GET", await},
      {"/control/await-calls", "GET", await},
      {"/control/await-polls", "GET", await},
  };
  for (const Entry& e : kEntries) {
    // Paths must match exactly: "/control/calls/" is not "/control/calls" and ends in 404.
    if (incoming.path != e.path) {
      continue;
    }
    // The first row with the path decides. A second row for the same path with another HTTP method
    // would never be reached, since this answers 405 at once.
    if (incoming.req.method != e.http_method) {
      setAnswer(response, Answer::failure(405, "Method Not Allowed"));
      return;
    }
    e.serve(*this, incoming, response);
    return;
  }
  setAnswer(response, Answer::failure(404, "Not Found"));
}

}  // namespace larkwire::standin
