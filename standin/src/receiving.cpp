// How updates reach the bot: getUpdates and the webhook methods.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "ascii.hpp"
#include "bad_request.hpp"
#include "http_core.hpp"
#include "json_writer.hpp"
#include "methods.hpp"
#include "sending.hpp"
#include "tls.hpp"
#include "webhook_delivery.hpp"

namespace larkwire::standin::detail {

namespace {

// Applies allowed_updates when the call gives it (a JSON array of kinds; the schema checked
// it); absent, the earlier choice stays.
void applyAllowed(State& state, const Call& call) {
  const std::string* text = call.find("allowed_updates");
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  // Text that doesn't parse as an array counts as absent. An empty array does parse, so it goes on
  // and sets an empty list of kinds.
  if (text == nullptr || text->empty() || parser.parse(*text).get(list) != simdjson::SUCCESS) {
    return;
  }
  std::vector<std::string> kinds;
  // The kinds are copied because the views end with the parser; elements that aren't strings are
  // passed over.
  for (simdjson::dom::element e : list) {
    if (std::string_view kind; e.get(kind) == simdjson::SUCCESS) {
      kinds.emplace_back(kind);
    }
  }
  state.delivery.setAllowed(std::move(kinds));
}

// The wait for updates happens inside poll, and its outcome is turned into the answer here. This
// method doesn't take the state's mutex, so a long poll doesn't hold up the calls that need it.
Answer getUpdates(State& state, const Call& call) {
  Params args(call);
  auto offset = args.optionalInteger("offset", 0);
  auto limit = args.optionalInteger("limit", 100);
  auto timeout = args.optionalInteger("timeout", 0);
  if (args.failed()) {
    return args.failure();
  }
  // Comes after the argument check, so a refused call changes nothing, and before the poll, so
  // that the new kinds are in place when it starts.
  applyAllowed(state, call);
  // The service takes any limit and timeout, keeping them within its ranges.
  const PollResult r =
      state.delivery.poll({.offset = offset,
                           .limit = std::clamp<std::int64_t>(limit, 1, 100),
                           .timeout = std::chrono::seconds(std::clamp<std::int64_t>(timeout, 0, kMaxPollSeconds))});
  switch (r.outcome) {
    case PollOutcome::Updates:
      return Answer::ok(r.json);
    case PollOutcome::Superseded:
      return Answer::failure(
          409, "Conflict: terminated by other getUpdates request; make sure that only one bot instance is running");
    case PollOutcome::Webhook:
      return Answer::failure(409,
                             "Conflict: can't use getUpdates method while webhook is active; use deleteWebhook to "
                             "delete the webhook first");
    case PollOutcome::WebhookSet:
      return Answer::failure(409, "Conflict: terminated by setWebhook request");
    // Leaves the switch for the code below, the one outcome that may also drop the connection.
    case PollOutcome::Stopped:
      break;
  }
  // There may be no current connection; the 503 below is returned either way.
  if (Connection* conn = Connection::current()) {
    conn->drop();  // stopping: the answer would never arrive anyway
  }
  return Answer::failure(503, "Service Unavailable");
}

// Puts the shared prefix before the reason. The view is copied into a string because the two can't
// be joined with "+" directly.
Error badWebhook(std::string_view what) { return badRequest("bad webhook: " + std::string(what)); }

// Labels of letters, digits and inner "-", joined by dots, 253 bytes at most.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) {
    return false;
  }
  while (true) {
    // Takes one label a round. Without a dot, substr takes all that is left and the loop ends
    // after this label. In "a..b" the second label is empty, and in "a.b." the last one is, so
    // both are refused.
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    host.remove_prefix(dot + 1);
  }
}

// A webhook URL as the service takes it: https, a host that could be looked up, and one of
// the ports the service pushes to. The host is never looked up or connected to.
Error checkWebhookURL(std::string_view url) {
  const auto unresolvable = [] { return badWebhook("Failed to resolve host: Name or service not known"); };
  // Checked before the URL is taken apart, so the steps below work on text of bounded length
  // without spaces or control characters.
  if (url.size() > kMaxURL || !std::all_of(url.begin(), url.end(), isVisible)) {
    return badWebhook("Wrong HTTP URL specified");
  }
  if (loopbackTarget(url)) {
    return {};  // a receiver on this machine, as tests run one: http or https, any port
  }
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || !equalsNoCase(url.substr(0, scheme_end), "https")) {
    return badWebhook("An HTTPS URL must be provided for webhook");
  }
  std::string_view authority = url.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#", or with the URL when there is none:
  // "host:8443/hook?a=1" leaves "host:8443".
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User info is cut off at the last "@" before a port is looked for; otherwise the ":" in
  // "user:word@host" would be taken for the start of the port.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // Unset means no port was written. "host:" sets it to an empty text, which the port check at the
  // end refuses.
  std::optional<std::string_view> port;
  // An IPv6 address has colons of its own, so it must stand in brackets and the port is looked for
  // only behind them: "[A]:443" gives host A and port 443.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return unresolvable();
    }
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return badWebhook("Wrong HTTP URL specified");
      }
      port = rest.substr(1);
    }
    // inet_pton only reads the text form and looks nothing up. It needs a terminated string, hence
    // the copy, and the parsed address itself isn't used.
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) {
      return unresolvable();
    }
  } else {
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      host = authority.substr(0, colon);
    }
    // A dotted IPv4 address passes as well, since its labels are made of digits.
    if (!isHostName(host)) {
      return unresolvable();
    }
  }
  // Compared as text, so "0443" is refused though its number is 443. A URL without a port passes.
  if (port && *port != "443" && *port != "80" && *port != "88" && *port != "8443") {
    return badWebhook("Webhook can be set up only on ports 80, 88, 443 or 8443");
  }
  return {};
}

// Shared by deleteWebhook and by setWebhook with no URL. Having no webhook to delete is still a
// success; only the description differs.
Answer removeWebhook(State& state, bool drop_pending) {
  return Answer::ok("true",
                    state.delivery.deleteWebhook(drop_pending) ? "Webhook was deleted" : "Webhook is already deleted");
}

// Builds the whole record first and hands it to the delivery at the end, so a call refused on the
// way leaves the earlier webhook in place.
Answer setWebhook(State& state, const Call& call) {
  Params args(call);
  const bool drop = args.optionalFlag("drop_pending_updates", false);
  const std::string* url = call.find("url");
  // Decided before the other fields are read, so they have no effect on a removal.
  if (url == nullptr || url->empty()) {
    return removeWebhook(state, drop);
  }
  // The URL's error is kept in args and answered at the check below, once max_connections has been
  // read too.
  args.keep(checkWebhookURL(*url));
  // The service takes any number here and keeps it within 1..100.
  auto max_connections = args.optionalInteger("max_connections", 40);
  if (args.failed()) {
    return args.failure();
  }
  WebhookRecord record{.url = *url, .max_connections = std::clamp<std::int64_t>(max_connections, 1, 100)};
  if (const std::string* secret = call.find("secret_token"); secret != nullptr && !secret->empty()) {
    if (secret->size() > kMaxSecretToken) {
      return Answer::failure(badRequest("secret token is too long"));
    }
    if (!std::all_of(secret->begin(), secret->end(), [](char c) { return isAlnum(c) || c == '_' || c == '-'; })) {
      return Answer::failure(badRequest("secret token contains unallowed characters"));
    }
    record.secret_token = *secret;
  }
  // Updates are pushed only when the options allow it and the URL is a loopback target. For any
  // other URL the webhook is still set, with `deliver` false.
  record.deliver = state.options.DeliverWebhooks && loopbackTarget(*url).has_value();
  const Error bad_certificate = badWebhook("Failed to set custom certificate file");
  if (call.find("certificate") != nullptr) {
    return Answer::failure(bad_certificate);  // a certificate must be uploaded, not named
  }
  // The bytes and the file name are copied into the record, which is handed on to the delivery.
  if (const UploadedFile* certificate = call.file("certificate")) {
    if (!isPEMCertificate(certificate->bytes)) {
      return Answer::failure(bad_certificate);
    }
    record.has_certificate = true;
    record.certificate = certificate->bytes;
    record.certificate_name = certificate->filename;
  }
  // The last check is behind, so the choice of kinds changes only together with a webhook that is
  // accepted.
  applyAllowed(state, call);
  // The record is moved away here and mustn't be read afterwards; the result only picks the
  // description.
  const bool changed = state.delivery.setWebhook(std::move(record), drop);
  return Answer::ok("true", changed ? "Webhook was set" : "Webhook is already set");
}

Answer deleteWebhook(State& state, const Call& call) {
  Params args(call);
  auto drop = args.optionalFlag("drop_pending_updates", false);
  if (args.failed()) {
    return args.failure();
  }
  return removeWebhook(state, drop);
}

Answer getWebhookInfo(State& state, const Call& /*call*/) {
  // A local value, so the fields below all describe the same webhook. The count and the kinds are
  // asked for separately and may be from a slightly later moment.
  const std::optional<WebhookRecord> webhook = state.delivery.webhook();
  JsonWriter w;
  // The key is written even without a webhook, with an empty URL; max_connections is then left
  // out.
  w.beginObject().key("url").string(webhook ? webhook->url : std::string());
  w.key("has_custom_certificate").boolean(webhook && webhook->has_certificate);
  w.key("pending_update_count").integer(static_cast<std::int64_t>(state.delivery.pendingIDs().size()));
  // The date and the message of the last error appear together or not at all.
  if (webhook && !webhook->last_error.empty()) {
    w.key("last_error_date").integer(webhook->last_error_date);
    w.key("last_error_message").string(webhook->last_error);
  }
  if (webhook) {
    w.key("max_connections").integer(webhook->max_connections);
  }
  // Given only when the bot chose its kinds, as the service does.
  if (const std::optional<std::vector<std::string>> kinds = state.delivery.allowed()) {
    // An empty choice is still a choice and is written as an empty array.
    w.key("allowed_updates").beginArray();
    for (const std::string& kind : *kinds) {
      w.string(kind);
    }
    w.endArray();
  }
  w.endObject();
  return Answer::ok(w.text());
}

constexpr Method kReceivingMethods[] = {
    {"getUpdates", &getUpdates},
    {"setWebhook", &setWebhook},
    {"deleteWebhook", &deleteWebhook},
    {"getWebhookInfo", &getWebhookInfo},
};

}  // namespace

std::span<const Method> receivingMethods() { return kReceivingMethods; }

}  // namespace larkwire::standin::detail
