/*
 * Starts, stops and answers for an in-process server that plays the bot service for tests. Start
 * checks and completes the options, builds an Impl, binds the port, and then starts the HTTP side
 * and the webhook pusher; Stop ends them in a fixed order and the destructor calls it too. The
 * remaining public methods are mostly thin: they forward to Impl or to the detail functions, which
 * read and change the shared State. Chats, messages and answers in its store are read under
 * state.mutex and handed out as copies, while updates go through state.delivery. Impl's own mutex
 * is a different lock, used here for the stop flags.
 */
#include "larkwire/standin/server.hpp"

#include <openssl/crypto.h>
#include <simdjson.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "ascii.hpp"
#include "json_writer.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {

namespace detail {

Error standinError(std::string text) { return Error("standin: " + std::move(text), ErrorKind::Invalid); }

// An empty `s` passes, so callers that need a value test for that themselves.
bool allOf(std::string_view s, std::string_view extra) {
  return std::all_of(s.begin(), s.end(),
                     [extra](char c) { return isAlnum(c) || extra.find(c) != std::string_view::npos; });
}

bool hasControlByte(std::string_view s) { return std::any_of(s.begin(), s.end(), isControl); }

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace detail

namespace {

using detail::allOf;
using detail::Answer;
using detail::hasControlByte;
using detail::JsonWriter;
using detail::standinError;

// Stand in for ids left at 0. They differ from each other and the group's is negative, as the
// check in Start demands.
constexpr std::int64_t kDefaultChatID = 100000001;
constexpr std::int64_t kDefaultGroupChatID = -1001000000001;

// Draws 24 random bytes and spells them as 48 hex digits, which meets the length and alphabet
// Start asks of a caller's key. Returns "" when the system gives no randomness.
std::string randomKey() {
  std::array<unsigned char, 24> bytes{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from `got` until the array is full.
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return "";  // Start refuses to go on without a key
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // High half first: the byte 0x3F becomes "3f".
  for (const unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 0xF];
  }
  return key;
}

}  // namespace

// Does its work once: `stopped` turns later calls away, so Stop followed by the destructor is
// fine. Start also calls it to clean up after a failure, when page, pusher or http may not exist
// yet, hence the null checks.
void Server::Impl::stop() {
  {
    // The lock covers the flags alone. The teardown below waits for other threads, and one of them
    // may need this mutex to finish.
    std::lock_guard lock(mutex);
    if (stopped) {
      return;
    }
    stopped = stopping = true;
  }
  // The flags are set before the wake-up, so a woken waiter finds `stopping` true instead of going
  // back to sleep.
  stop_cv.notify_all();
  recorded_cv.notify_all();
  state.delivery.stop();  // before the connections end, so no worker waits in a poll
  if (page) {
    page->stop();  // its event streams wait on their own
  }
  if (pusher) {
    pusher->stop();  // ends once its POST in flight has
  }
  if (http) {
    http->shutdownAll();
  }
  // Set only when Start generated the certificate; a caller's own certificate files are never
  // removed. The error_code overload keeps a failed removal from throwing, which matters because
  // the destructor comes through here.
  if (!temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir, ec);  // our own mkdtemp directory, nothing else
  }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { Stop(); }

// Takes the options by value because it fills in the defaults on its own copy. All option checks
// come before the Impl exists, so they can return without cleanup; once a temporary directory or
// the HTTP core exists, a failure calls stop() first.
Result<std::unique_ptr<Server>> Server::Start(standin::Options options) {
  if (options.Token.empty()) {
    return {nullptr, standinError("the token is empty")};
  }
  // The token is one segment of the path "/bot<token>/<method>": '/', '?' or '#' would end the
  // segment early and '%' would read as an escape.
  if (!std::all_of(options.Token.begin(), options.Token.end(),
                   [](char c) { return detail::isVisible(c) && c != '/' && c != '?' && c != '#' && c != '%'; })) {
    return {nullptr, standinError("the token holds a character that cannot stand in a URL path")};
  }
  // The colon admits IPv6 addresses, written without brackets; BaseURL adds those.
  if (options.Host.empty() || options.Host.size() > 253 || !allOf(options.Host, ".-:")) {
    return {nullptr, standinError("the host must be an IP address or a host name")};
  }
  // 0 is accepted: the port reported by the bind replaces it below.
  if (options.Port < 0 || options.Port > 65535) {
    return {nullptr, standinError("the port must be 0..65535")};
  }
  if (options.CertFile.empty() != options.KeyFile.empty()) {
    return {nullptr, standinError("CertFile and KeyFile go together")};
  }
  if (!options.CertFile.empty() && !options.TLS) {
    return {nullptr, standinError("CertFile and KeyFile need TLS")};
  }
  // CertFile becomes ca_file, which Settings prints on a line of its own, so a newline in it would
  // split that line.
  if (hasControlByte(options.CertFile) || hasControlByte(options.KeyFile)) {
    return {nullptr, standinError("CertFile or KeyFile holds a control character")};
  }
  if (hasControlByte(options.WebhookCAFile)) {
    return {nullptr, standinError("WebhookCAFile holds a control character")};
  }
  if (options.ControlKey.empty()) {
    options.ControlKey = randomKey();
    if (options.ControlKey.empty()) {
      return {nullptr, standinError("cannot draw a random control key")};
    }
  } else if (options.ControlKey.size() < 8 || options.ControlKey.size() > 256 || !allOf(options.ControlKey, "._+/=-")) {
    return {nullptr, standinError("the control key must be 8 to 256 letters, digits or ._+/=-")};
  }
  // The bot's id is the number before the token's colon, or the whole token when it has none:
  // "123456:abc" gives 123456. from_chars stops at the first non-digit, so `end` must reach the
  // end of the digits; "12x:abc", "0:abc" and a number too large for 64 bits all give 1.
  if (options.BotID == 0) {
    const std::string_view digits = std::string_view(options.Token).substr(0, options.Token.find(':'));
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    options.BotID = ec == std::errc{} && end == digits.data() + digits.size() && id > 0 ? id : 1;
  }
  if (options.ChatID == 0) {
    options.ChatID = kDefaultChatID;
  }
  if (options.GroupChatID == 0) {
    options.GroupChatID = kDefaultGroupChatID;
  }
  // Runs after the defaults are in, so it also catches a clash with one of them: a ChatID of
  // -1001000000001 with GroupChatID left at 0 is refused.
  if (options.GroupChatID == options.ChatID || options.GroupChatID == options.BotID || options.GroupChatID > 0) {
    return {nullptr, standinError("the group's id must be negative and differ from the private chat's")};
  }
  // No colon here, unlike Host, so neither an IPv6 address nor a port gets through.
  if (options.WebhookHost.empty() || options.WebhookHost.size() > 253 || !allOf(options.WebhookHost, ".-")) {
    return {nullptr, standinError("the webhook host must be a host name")};
  }

  // Impl keeps two copies of the options, its own and the one in State. A later change has to
  // reach both, as the port does below.
  auto impl = std::make_unique<Impl>(options);
  if (options.TLS) {
    if (options.CertFile.empty()) {
      auto [dir, dir_err] = detail::makePrivateTempDir();
      if (dir_err) {
        return {nullptr, dir_err};
      }
      // Recorded before the certificate is made, so that stop() removes the directory if that
      // fails.
      impl->temp_dir = dir;
      auto [ctx, ctx_err] = detail::makeGeneratedContext(dir, options.Host);
      if (ctx_err) {
        impl->stop();
        return {nullptr, ctx_err};
      }
      impl->tls = std::move(ctx);
      impl->ca_file = dir + "/cert.pem";
    } else {
      auto [ctx, ctx_err] = detail::makeFileContext(options.CertFile, options.KeyFile);
      if (ctx_err) {
        return {nullptr, ctx_err};
      }
      impl->tls = std::move(ctx);
      impl->ca_file = options.CertFile;
    }
  }
  // The core gets a plain pointer, null without TLS; Impl owns the context and declares it before
  // http, so it outlives the core.
  impl->http = std::make_unique<detail::HttpCore>(impl->tls.get(), detail::HttpLimits{});
  impl->configure();
  auto [port, bind_err] = impl->http->bindAndListen(options.Host, options.Port);
  if (bind_err) {
    impl->stop();
    return {nullptr, bind_err};
  }
  impl->options.Port = port;
  impl->state.options.Port = port;  // before any request can read it
  // Moving the unique_ptr into the Server leaves the Impl at the same address, so this pointer
  // stays good after `impl` is empty.
  Impl* started = impl.get();
  std::unique_ptr<Server> server(new Server(std::move(impl)));
  started->self = server.get();  // before any control request can read it
  // Made before http starts, because a request may lead to PushUpdate or PushText, which use the
  // page without a null check.
  started->page = std::make_unique<detail::Page>(*server, started->state);
  started->http->start();
  // The callback may hold a plain pointer because the pusher is a member of the Impl it points to,
  // and stop() ends it before the Impl goes away.
  started->pusher =
      std::make_unique<detail::WebhookPusher>(started->state.delivery, options.WebhookCAFile,
                                              [started](const std::string& body) { started->runWebhookAnswer(body); });
  started->pusher->start();
  return {std::move(server), {}};
}

void Server::Stop() { impl_->stop(); }

int Server::Port() const { return impl_->options.Port; }

std::string Server::BaseURL() const {
  const standin::Options& o = impl_->options;
  const std::string host = o.Host.find(':') != std::string::npos ? "[" + o.Host + "]" : o.Host;
  return std::string(o.TLS ? "https://" : "http://") + host + ":" + std::to_string(o.Port);
}

// The certificate a client should trust: the generated one or the caller's CertFile, and ""
// without TLS.
std::string Server::CAFile() const { return impl_->ca_file; }

// The completed options, with the bound port, the derived ids and any drawn control key. The
// reference lives as long as the server.
const Options& Server::Options() const { return impl_->options; }

const Seeds& Server::Seeds() const { return impl_->state.seeds; }

// By value as callers know it; the queue keeps its own copy with the id in front.
std::int64_t Server::PushUpdate(std::string update_json) {  // NOLINT(performance-unnecessary-value-param)
  const std::int64_t id = detail::pushUpdate(impl_->state, update_json);
  impl_->page->changed();
  return id;
}

std::vector<std::int64_t> Server::PendingUpdateIDs() const { return impl_->state.delivery.pendingIDs(); }

bool Server::AwaitPolls(std::size_t count, std::chrono::milliseconds within) const {
  return impl_->state.delivery.awaitPolls(count, within);
}

WebhookInfo Server::Webhook() const {
  // A copy of the record, so the fields below belong to one moment even if the webhook changes
  // meanwhile.
  const std::optional<detail::WebhookRecord> w = impl_->state.delivery.webhook();
  if (!w) {
    return {};
  }
  return {.Set = true,
          .URL = w->url,
          .MaxConnections = w->max_connections,
          .HasCertificate = w->has_certificate,
          .Certificate = w->certificate,
          .CertificateFileName = w->certificate_name,
          .SecretToken = w->secret_token,
          .LastErrorMessage = w->last_error};
}

std::vector<SentMessage> Server::Messages(std::int64_t chat_id) const { return impl_->messages(chat_id); }

std::vector<ChatMember> Server::Members(std::int64_t chat_id) const { return impl_->members(chat_id); }

Error Server::AddMember(std::int64_t chat_id, std::int64_t user_id, std::string_view first_name,
                        std::string_view status) {
  return detail::addMember(impl_->state, chat_id, user_id, first_name, status);
}

std::vector<BotCommand> Server::Commands(std::string_view scope_json, std::string_view language) const {
  return impl_->commands(scope_json, language);
}

std::vector<QueryAnswer> Server::Answers() const { return impl_->answers(); }

// Unlike the overload above, takes the bare object and its kind; pushKind wraps them into an
// update and returns -1 when it refuses.
std::int64_t Server::PushUpdate(std::string_view kind, std::string_view object_json) {
  const std::int64_t id = impl_->pushKind(kind, object_json);
  impl_->page->changed();
  return id;
}

// Chat 0 means the private chat. An unknown chat gives an empty list; without the hasChat test,
// at() would throw.
std::vector<ChatMember> Server::Impl::members(std::int64_t chat_id) {
  std::vector<ChatMember> out;
  const std::int64_t chat = chat_id == 0 ? options.ChatID : chat_id;
  if (!state.hasChat(chat)) {
    return out;
  }
  std::lock_guard lock(state.mutex);
  for (const auto& [user, stored] : state.store.chats.at(chat).members) {
    ChatMember m{.UserID = user,
                 .Status = stored.status,
                 .CustomTitle = stored.custom_title,
                 .UntilDate = stored.until_date,
                 .JSON = detail::memberJSON(state, state.store, stored)};
    out.push_back(std::move(m));
  }
  return out;
}

// Asks the bot's own getMyCommands handler and reads its JSON answer back, so a test sees what a
// bot would get for the same scope and language. An empty argument is left out of the form, as if
// the bot had not sent the field.
std::vector<BotCommand> Server::Impl::commands(std::string_view scope_json, std::string_view language) {
  detail::ParsedForm fields;
  if (!scope_json.empty()) {
    fields.emplace_back("scope", std::string(scope_json));
  }
  if (!language.empty()) {
    fields.emplace_back("language_code", std::string(language));
  }
  const Answer a = detail::findMethod(detail::chatMethods(), "getMyCommands")
                       ->handler(state, detail::Call("getMyCommands", std::move(fields)));
  std::vector<BotCommand> out;
  // Must outlive `list` and the string views, which point into the parser's memory; the strings
  // are copied out below.
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  // simdjson carries an error through the chain, so this one comparison covers a body that does
  // not parse, a missing "result" and one that is not an array.
  if (a.status != 200 || parser.parse(a.body)["result"].get(list) != simdjson::SUCCESS) {
    return out;
  }
  for (simdjson::dom::element c : list) {
    std::string_view command, description;
    if (c["command"].get(command) == simdjson::SUCCESS && c["description"].get(description) == simdjson::SUCCESS) {
      out.push_back({std::string(command), std::string(description)});
    }
  }
  return out;
}

std::vector<QueryAnswer> Server::Impl::answers() {
  std::lock_guard lock(state.mutex);
  std::vector<QueryAnswer> out;
  for (const detail::StoredAnswer& a : state.store.answers) {
    out.push_back({.Kind = a.kind,
                   .QueryID = a.query_id,
                   .Text = a.text,
                   .URL = a.url,
                   .ShowAlert = a.show_alert,
                   .ResultsJSON = a.results_json});
  }
  return out;
}

// An update of one of the Update record's kinds, with its object as the member of that name.
std::int64_t Server::Impl::pushKind(std::string_view kind, std::string_view object_json) {
  const detail::SchemaType* update = detail::Schema::get().type("Update");
  // update_id is a field of the Update record but not a kind of update, so it is excluded by name.
  if (kind == "update_id" || update == nullptr || update->field(kind) == nullptr) {
    return -1;
  }
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  // The size is tested first, so an oversized text is never parsed. Asking for an object also
  // refuses arrays and plain values.
  if (object_json.size() > detail::UpdateDelivery::kMaxUpdateBytes ||
      parser.parse(object_json.data(), object_json.size()).get(object) != simdjson::SUCCESS) {
    return -1;
  }
  JsonWriter w;
  // Kind "message" with {"a": 1} becomes {"message":{"a":1}}; the update's id is added when it is
  // queued.
  w.beginObject().key(kind).raw(simdjson::minify(object)).endObject();
  return detail::pushUpdate(state, w.text());
}

// Chat 0 means the private chat, and an unknown one gives an empty list. The store keeps the
// messages of all chats together, so the loop picks out this chat's. One lock spans the whole
// walk, so the list shows a single state of the store.
std::vector<SentMessage> Server::Impl::messages(std::int64_t chat_id) {
  const standin::Options& o = options;
  std::vector<SentMessage> out;
  const std::int64_t chat = chat_id == 0 ? o.ChatID : chat_id;
  std::lock_guard lock(state.mutex);
  const detail::Store& store = state.store;
  const auto c = store.chats.find(chat);
  if (c == store.chats.end()) {
    return out;
  }
  for (const auto& [id, m] : store.messages) {
    if (m.chat_id != chat) {
      continue;
    }
    // A poll wins over other content, and other content over text; a message with none of them has
    // the kind "". content_json holds members without the outer braces, so it opens with a quoted
    // name: in "photo":[...] the closing quote is at index 6, and substr(1, 5) yields photo.
    std::string kind = m.text.empty() ? "" : "text";
    if (!m.poll_id.empty()) {
      kind = "poll";
    } else if (m.content_json.size() > 1 && m.content_json.front() == '"') {
      kind = m.content_json.substr(1, m.content_json.find('"', 1) - 1);  // its first member's name
    }
    JsonWriter w;
    detail::writeMessage(w, o, store, m);
    out.push_back({.ChatID = chat,
                   .MessageID = id,
                   .FromBot = m.from_bot,
                   .Kind = std::move(kind),
                   .Text = m.text,
                   .Caption = m.caption,
                   .ReplyToMessageID = m.reply_to,
                   .Forwarded = m.forwarded,
                   .Edited = m.edit_date != 0,
                   .ThreadID = m.thread_id,
                   .MediaGroupID = m.media_group_id,
                   .Pinned = std::find(c->second.pinned.begin(), c->second.pinned.end(), id) != c->second.pinned.end(),
                   .ReactionsJSON = m.reactions_json,
                   .JSON = w.take()});
  }
  return out;
}

// By value as callers know it; the store keeps its own copy.
std::int64_t Server::PushText(std::string text) {  // NOLINT(performance-unnecessary-value-param)
  // The text goes into JSON, which must be UTF-8; an empty or invalid one is refused before
  // anything is touched.
  if (text.empty() || !simdjson::validate_utf8(text.data(), text.size())) {
    return -1;
  }
  detail::State& state = impl_->state;
  std::lock_guard lock(state.mutex);
  // Takes the next id without advancing the counter yet, because the update must carry the message
  // before the queue has accepted it.
  detail::StoredMessage m{
      .id = state.store.next_message_id, .chat_id = state.options.ChatID, .date = detail::unixNow(), .from_bot = false};
  m.text = std::move(text);
  JsonWriter w;
  w.beginObject().key("message");
  detail::writeMessage(w, state.options, state.store, m);
  w.endObject();
  // Under state.mutex, so the message and its update appear together and in order.
  const std::int64_t update_id = state.delivery.push(w.text());
  // A refused update leaves no trace: the message is not stored, and if the next id was 7 it is
  // still 7 for the following message.
  if (update_id < 0) {
    return -1;
  }
  ++state.store.next_message_id;
  state.store.messages.emplace(m.id, std::move(m));
  impl_->page->changed();
  return update_id;
}

// One NAME=value per line, each ending in a newline. A line is printed even when its value is
// empty, such as the CA file without TLS; the control key's line is the exception and appears only
// with Control on.
std::string Server::Settings() const {
  std::string s;
  s += "LARKWIRE_API_URL=" + BaseURL() + "\n";
  s += "LARKWIRE_CA_FILE=" + CAFile() + "\n";
  s += "LARKWIRE_CHAT_ID=" + std::to_string(impl_->options.ChatID) + "\n";
  if (impl_->options.Control) {
    s += "LARKWIRE_STANDIN_CONTROL_KEY=" + impl_->options.ControlKey + "\n";
  }
  const standin::Seeds& seeds = impl_->state.seeds;
  s += "LARKWIRE_REPLY_MESSAGE_ID=" + std::to_string(seeds.ReplyMessageID) + "\n";
  s += "LARKWIRE_PHOTO_FILE_ID=" + seeds.PhotoFileID + "\n";
  s += "LARKWIRE_DOCUMENT_FILE_ID=" + seeds.DocumentFileID + "\n";
  s += "LARKWIRE_AUDIO_FILE_ID=" + seeds.AudioFileID + "\n";
  s += "LARKWIRE_VOICE_FILE_ID=" + seeds.VoiceFileID + "\n";
  s += "LARKWIRE_VIDEO_FILE_ID=" + seeds.VideoFileID + "\n";
  s += "LARKWIRE_VIDEO_NOTE_FILE_ID=" + seeds.VideoNoteFileID + "\n";
  s += "LARKWIRE_STICKER_FILE_ID=" + seeds.StickerFileID + "\n";
  s += "LARKWIRE_WEBHOOK_HOST=" + impl_->options.WebhookHost + "\n";
  s += "LARKWIRE_ANIMATION_FILE_ID=" + seeds.AnimationFileID + "\n";
  s += "LARKWIRE_GROUP_CHAT_ID=" + std::to_string(impl_->options.GroupChatID) + "\n";
  return s;
}

}  // namespace larkwire::standin
