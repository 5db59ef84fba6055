// larkwire/standin/server.hpp: a stand-in Bot API service on loopback.
//
// Server is a real HTTP/1.1 or HTTPS server that answers bot methods strictly, records
// what it received and can be told to misbehave, so bots can be tested without the network:
//
//   auto [server, err] = larkwire::standin::Server::Start({.Token = "123:made-up"});
//   // point the client at server->BaseURL() and trust server->CAFile()
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "larkwire/error.hpp"

/// The stand-in Bot API service: a real HTTPS server on loopback (Server, started with Options)
/// that answers the Bot API's methods for tests of bots, with faults to inject (faults) and the
/// requests it received to read.
namespace larkwire::standin {

/// How a stand-in service is started.
struct Options {
  /// The bot token the service accepts (required: visible ASCII without "/", "?", "#" or "%").
  std::string Token{};
  /// The bot's user id; 0 takes the digits of Token before ":" when numeric, else 1.
  std::int64_t BotID = 0;
  /// The bot's first name in getMe.
  std::string BotFirstName = "Stand-in";
  /// The bot's user name in getMe.
  std::string BotUserName = "standin_bot";
  /// The private chat and its user; 0 means 100000001.
  std::int64_t ChatID = 0;
  /// The first name of the chat's user.
  std::string ChatFirstName = "Tester";
  /// A forum supergroup where the bot is an administrator and the chat's user a member;
  /// 0 means -1001000000001.
  std::int64_t GroupChatID = 0;
  /// The group's title.
  std::string GroupTitle = "Stand-in Group";
  /// The address to listen on: an IP address or "localhost".
  std::string Host = "127.0.0.1";
  /// The port to listen on; 0 picks a free one.
  int Port = 0;
  /// Serve HTTPS (true) or plain HTTP.
  bool TLS = true;
  /// PEM certificate chain to serve instead of a generated one (needs KeyFile).
  std::string CertFile{};
  /// PEM private key of CertFile.
  std::string KeyFile{};
  /// The key the control endpoint requires in X-Standin-Key; random when empty.
  std::string ControlKey{};
  /// Serve the control endpoint; when false every path under /control answers 404.
  bool Control = true;
  /// The host name clients put in webhook URLs; the service never connects to it.
  std::string WebhookHost = "example.com";
  /// Push queued updates to a webhook set on a loopback URL (http or https, any port:
  /// 127.x.x.x, localhost or [::1]); other hosts are never connected to.
  bool DeliverWebhooks = true;
  /// A PEM file to trust for an HTTPS webhook registered without a certificate upload
  /// (an uploaded certificate is trusted for its own webhook); "" for the system's roots.
  std::string WebhookCAFile{};
  /// The most the recorded requests, and apart from them the recorded calls, may hold in
  /// memory (every field, header and part counted with its bookkeeping, not only its bytes);
  /// the oldest are dropped past it.
  std::size_t MaxRecordedBytes = std::size_t{256} << 20;
  /// The most the stored files may hold, their records counted with their bytes; an upload
  /// past it is refused as the service refuses one past its limits.
  std::size_t MaxStoredFileBytes = std::size_t{512} << 20;
};

/// What the service stores from its start: one file of each kind and one message in the
/// chat, from the chat's user, to reply to and forward.
struct Seeds {
  /// The id of the message already in the chat.
  std::int64_t ReplyMessageID = 0;
  /// A stored photo (56 letters and digits).
  std::string PhotoFileID{};
  /// A stored document (30 letters and digits).
  std::string DocumentFileID{};
  /// A stored audio file (30 letters and digits).
  std::string AudioFileID{};
  /// A stored voice note (30 letters, digits and "_").
  std::string VoiceFileID{};
  /// A stored video (30 letters and digits).
  std::string VideoFileID{};
  /// A stored video note (30 letters and digits).
  std::string VideoNoteFileID{};
  /// A stored sticker (30 letters, digits and "-").
  std::string StickerFileID{};
  /// A stored animation (30 letters and digits).
  std::string AnimationFileID{};
};

/// What a fault sends in place of a method's answer.
namespace faults {

/// The method runs and sends its own answer (with a Delay, a slow answer).
struct OwnAnswer {};

/// Answers Status with Body instead of running the method; an empty Body gets the JSON
/// envelope that fits Status (so status 200 needs a Body).
struct Answer {
  /// The status, 200..599 other than 204, 205 and 304 (0 means 200).
  int Status = 200;
  /// The body's exact bytes, sent as application/json.
  std::string Body{};
};

/// Sends the method's own answer with its full Content-Length, but only the first half of
/// its body, then closes.
struct CutBody {};

/// Closes the connection without sending any byte of an answer.
struct DropConnection {};

/// Answers 200 with an HTML page instead of running the method.
struct NotJSON {};

/// Answers Status with a body of no bytes at all instead of running the method.
struct EmptyBody {
  /// The status, 200..599 other than 204, 205 and 304 (0 means 200).
  int Status = 200;
};

/// Sends the status line and headers of the method's own answer, with the full
/// Content-Length, then closes before any byte of the body.
struct DropAfterHeaders {};

/// Answers Status with a well-formed envelope {"ok":true,"result":"aaa..."} of exactly
/// Bytes bytes instead of running the method, made while it is sent rather than held in memory.
struct LargeBody {
  /// The status, 200..599 other than 204, 205 and 304 (0 means 200).
  int Status = 200;
  /// The body's size, 64 bytes to 16 GiB.
  std::int64_t Bytes = 0;
};

/// One of the things a fault sends.
using Send = std::variant<OwnAnswer, Answer, CutBody, DropConnection, NotJSON, EmptyBody, DropAfterHeaders, LargeBody>;

}  // namespace faults

/// A misbehaviour applied to the next Count bot requests of Method: after Delay, it sends
/// Send instead of the method's answer.
///
///   server->InjectFault({.Method = "getMe", .Send = faults::Answer{.Status = 502}})
struct Fault {
  /// The bot method it applies to, matched exactly; "" for any request under /bot.
  std::string Method{};
  /// What is sent instead of the answer.
  faults::Send Send{};
  /// Wait this long before answering (at most one hour; Stop ends the wait).
  std::chrono::milliseconds Delay{0};
  /// How many requests it applies to (at least 1).
  int Count = 1;
};

/// One bot request as the service received it.
struct RecordedRequest {
  /// The HTTP method, e.g. "POST".
  std::string HTTPMethod{};
  /// The request target with the token replaced by "<token>".
  std::string Path{};
  /// The bot method named by the path, "" when the path was malformed.
  std::string BotMethod{};
  /// True when the path carried the service's token.
  bool TokenMatched = false;
  /// The header lines in the order received, names and values as sent.
  std::vector<std::pair<std::string, std::string>> Headers{};
  /// The body's exact bytes (after chunked decoding, if the client chunked it).
  std::string Body{};
};

/// The webhook a bot registered, as the service keeps it (in memory only, never logged).
struct WebhookInfo {
  /// True while a webhook is set; the other fields are empty when it is not.
  bool Set = false;
  /// The URL exactly as the bot sent it (it may hold the bot's token).
  std::string URL{};
  /// The connection limit in effect, 1..100 (40 when the bot sent none).
  std::int64_t MaxConnections = 0;
  /// True when the registration uploaded a certificate.
  bool HasCertificate = false;
  /// The certificate's bytes as uploaded.
  std::string Certificate{};
  /// The certificate part's file name as sent.
  std::string CertificateFileName{};
  /// The secret token the service sends in X-Telegram-Bot-Api-Secret-Token, "" for none.
  std::string SecretToken{};
  /// Why the last delivery to the webhook failed; "" when it succeeded or none was tried.
  std::string LastErrorMessage{};
};

/// A message of the chat as the service keeps it, sent by the bot or by the chat's user.
struct SentMessage {
  /// The chat it is in.
  std::int64_t ChatID = 0;
  /// Its id in the chat.
  std::int64_t MessageID = 0;
  /// True when the bot sent it, false when the chat's user did.
  bool FromBot = false;
  /// "text", or the content's field name: "photo", "document", "location", "contact", ...
  std::string Kind{};
  /// The text of a text message, as edited last.
  std::string Text{};
  /// The caption of a file message, as edited last.
  std::string Caption{};
  /// The message it replies to, 0 for none.
  std::int64_t ReplyToMessageID = 0;
  /// True when it was forwarded into the chat.
  bool Forwarded = false;
  /// True once it was edited.
  bool Edited = false;
  /// The forum topic it is in, 0 for none.
  std::int64_t ThreadID = 0;
  /// The album it belongs to, "" for none.
  std::string MediaGroupID{};
  /// True while it is pinned.
  bool Pinned = false;
  /// The bot's reaction to it as a JSON array of ReactionType, "" for none.
  std::string ReactionsJSON{};
  /// The message as getUpdates or a send method would give it (JSON).
  std::string JSON{};
};

/// A member of a chat as the service keeps it.
struct ChatMember {
  /// The user's id.
  std::int64_t UserID = 0;
  /// "creator", "administrator", "member", "restricted", "left" or "kicked".
  std::string Status{};
  /// An administrator's custom title, "" for none.
  std::string CustomTitle{};
  /// When a ban or restriction ends, 0 for never.
  std::int64_t UntilDate = 0;
  /// The member as getChatMember gives it (JSON).
  std::string JSON{};
};

/// One bot command of a command list.
struct BotCommand {
  /// The command without "/".
  std::string Command{};
  /// Its description.
  std::string Description{};
};

/// A file part of a call.
struct CallFile {
  /// The part's name.
  std::string Field{};
  /// Its file name as sent.
  std::string FileName{};
  /// Its Content-Type (application/octet-stream when it named none).
  std::string ContentType{};
  /// Its size in bytes.
  std::size_t Size = 0;
};

/// One bot method call as the service read it: its parameters from the query, the form, the
/// JSON body or the multipart text parts, and its file parts. Calls that named no known
/// method or carried a wrong token are not among them.
struct BotCall {
  /// The method in the schema's spelling, e.g. "sendMessage".
  std::string Method{};
  /// The parameters in the order read; a JSON body's non-string members as their JSON text.
  std::vector<std::pair<std::string, std::string>> Params{};
  /// The file parts.
  std::vector<CallFile> Files{};
  /// The status of the answer.
  int Status = 0;
  /// The refusal's description, "" when the call succeeded.
  std::string Description{};

  /// The first value of `name`, "" when absent.
  std::string Param(std::string_view name) const;
};

/// An answer the bot gave to a query it was sent.
struct QueryAnswer {
  /// "callback_query" or "inline_query".
  std::string Kind{};
  /// The query's id.
  std::string QueryID{};
  /// A callback answer's text.
  std::string Text{};
  /// A callback answer's URL.
  std::string URL{};
  /// A callback answer shown as an alert.
  bool ShowAlert = false;
  /// An inline answer's results as a JSON array.
  std::string ResultsJSON{};
};

/// A running stand-in service; stops when destroyed.
class Server {
 public:
  /// Starts a service; it is listening and ready when this returns.
  static Result<std::unique_ptr<Server>> Start(standin::Options options);
  /// Stops the service and removes its temporary files.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Stops listening, ends open connections and waits for them; safe to call again.
  void Stop();
  /// The port it listens on.
  int Port() const;
  /// The service's base URL, e.g. "https://127.0.0.1:8443" (no trailing slash).
  std::string BaseURL() const;
  /// The PEM file a client should trust, "" without TLS.
  std::string CAFile() const;
  /// The options in effect, with defaults and the actual port filled in.
  const standin::Options& Options() const;
  /// The message and files stored at start.
  const standin::Seeds& Seeds() const;
  /// Queues a fault; returns an error and queues nothing when the fault is invalid.
  Error InjectFault(Fault fault);
  /// Drops all queued faults.
  void ClearFaults();
  /// The recorded bot requests, oldest first (the oldest are dropped past 10000 or 256 MiB).
  std::vector<RecordedRequest> Requests() const;
  /// Forgets the recorded requests and calls, and gives their memory back.
  void ClearRequests();
  /// What the recorded requests and calls hold in memory, as counted against MaxRecordedBytes.
  std::size_t RecordedBytes() const;
  /// Queues an update for the bot: `update_json` is one Update object without "update_id"
  /// (e.g. {"message":{...}}). The service numbers it, wakes a waiting getUpdates and returns
  /// the id; -1 when `update_json` is not a JSON object, holds "update_id", exceeds 1 MiB, or
  /// 100000 updates (64 MiB) already wait; 0 when the kinds the bot asked for with
  /// allowed_updates (by default every kind but chat_member, message_reaction and
  /// message_reaction_count) leave its kind out, so the bot never receives it. What the
  /// update holds is kept either way: a message (or channel or business post) into one of
  /// the service's chats is stored, so the bot can reply to it, edit, copy or forward it; its
  /// sender becomes a known user; a callback or inline query can be answered once; a chat
  /// join request can be approved or declined; a poll answer to the bot's poll is counted.
  std::int64_t PushUpdate(std::string update_json);
  /// The ids of the queued updates that getUpdates has not yet confirmed, oldest first.
  std::vector<std::int64_t> PendingUpdateIDs() const;
  /// Waits until at least `count` getUpdates calls wait for an update (so a test can push
  /// while a long poll waits); false when `within` passes first or the service stops.
  bool AwaitPolls(std::size_t count, std::chrono::milliseconds within) const;
  /// Waits until at least `count` of the recorded requests are of bot method `method`
  /// (matched exactly; "" counts every recorded request); false when `within` passes first
  /// or the service stops. A recorded request has already taken the fault it meets.
  bool AwaitRequests(std::string_view method, std::size_t count, std::chrono::milliseconds within) const;
  /// The webhook registered with setWebhook.
  WebhookInfo Webhook() const;
  /// The messages of the chat `chat_id` (0 for the private chat, or GroupChatID), oldest
  /// first; deleted ones are gone. Empty for any other chat.
  std::vector<SentMessage> Messages(std::int64_t chat_id = 0) const;
  /// The members of the chat `chat_id` (0 for the private chat), by user id, with those who
  /// left or were banned. Empty for any other chat.
  std::vector<ChatMember> Members(std::int64_t chat_id = 0) const;
  /// The bot's commands for `scope_json` (a BotCommandScope as JSON, "" for the default) and
  /// `language` ("" for all), exactly as getMyCommands gives them (no fallback to another
  /// scope or language).
  std::vector<BotCommand> Commands(std::string_view scope_json = "", std::string_view language = "") const;
  /// The bot method calls, oldest first, each once answered (just before its answer is sent);
  /// cleared with ClearRequests, bounded as Requests.
  std::vector<BotCall> Calls() const;
  /// Waits until at least `count` of the calls (Calls) are of bot method `method` ("" counts
  /// every call), each answered; false when `within` passes first or the service stops. Wait
  /// on this, not AwaitRequests, before reading Calls: a request is recorded before it is answered.
  bool AwaitCalls(std::string_view method, std::size_t count, std::chrono::milliseconds within) const;
  /// The answers the bot gave to callback and inline queries, oldest first.
  std::vector<QueryAnswer> Answers() const;
  /// Queues an update of kind `kind` ("message", "callback_query", "poll_answer", ...) whose
  /// object is `object_json`, as PushUpdate of {"KIND": OBJECT} does.
  std::int64_t PushUpdate(std::string_view kind, std::string_view object_json);
  /// Makes user `user_id` (named `first_name`, a known user from then on) a member of chat
  /// `chat_id` (0: the private chat) with `status`: "member", "administrator", "restricted"
  /// (with the chat's permissions), "left" or "kicked". Pushed updates change members too: a
  /// chat_member update, or a message with new_chat_members or left_chat_member.
  Error AddMember(std::int64_t chat_id, std::int64_t user_id, std::string_view first_name,
                  std::string_view status = "member");
  /// Stores a text message from the chat's user and queues the update that brings it, as
  /// if the user had written `text` to the bot; returns the update id, -1 when `text` is
  /// empty, not UTF-8, or the queue has no room.
  std::int64_t PushText(std::string text);
  /// The settings a client needs, one KEY=VALUE line each (the seeds and the webhook host
  /// among them, the control key only while the control endpoint is served); never the token.
  std::string Settings() const;

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkwire::standin
