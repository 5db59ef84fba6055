// The bot methods the stand-in answers: typed access to a call's fields, the answer
// envelope, and the method table. Adding a method is one handler and one table row.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "form.hpp"
#include "larkwire/error.hpp"
#include "larkwire/standin/server.hpp"
#include "multipart.hpp"
#include "store.hpp"
#include "updates.hpp"

namespace larkwire::standin::detail {

/// An answer to a bot request: status and JSON body.
struct Answer {
  int status = 200;
  std::string body;

  /// {"ok":true,"result":<result_json>}.
  static Answer ok(std::string_view result_json);
  /// {"ok":true,"result":<result_json>,"description":...}, as some methods answer.
  static Answer ok(std::string_view result_json, std::string_view description);
  /// {"ok":false,"error_code":status,"description":...} with that status.
  static Answer failure(int status, std::string_view description);
  /// The failure an error from Call carries (its status, else 400).
  static Answer failure(const Error& err);
};

/// A bot method call: the method name, its fields and uploaded files, with typed access.
class Call {
 public:
  Call(std::string method, ParsedForm fields, std::vector<UploadedFile> files = {})
      : method_(std::move(method)), fields_(std::move(fields)), files_(std::move(files)) {}

  const std::string& method() const { return method_; }
  const ParsedForm& fields() const { return fields_; }
  const std::vector<UploadedFile>& files() const { return files_; }
  /// The first file part named `name`, nullptr when absent.
  const UploadedFile* file(std::string_view name) const;
  /// The first value of `name`, nullptr when absent.
  const std::string* find(std::string_view name) const;
  /// A required text: absent or empty gives "Bad Request: <name> is empty", invalid UTF-8
  /// "Bad Request: strings must be encoded in UTF-8".
  Result<std::string> text(std::string_view name) const;
  /// A required integer: absent or empty gives "Bad Request: <name> is empty", anything but an
  /// optional "-" and decimal digits within 64 bits (a fraction after them is dropped)
  /// "Bad Request: <name> must be a number".
  Result<std::int64_t> integer(std::string_view name) const;
  /// An optional integer: `fallback` when absent or empty, otherwise as integer().
  Result<std::int64_t> optionalInteger(std::string_view name, std::int64_t fallback) const;
  /// An optional flag: `fallback` when absent or empty, else as readFlag reads it; never an error.
  Result<bool> optionalFlag(std::string_view name, bool fallback) const;
  /// A required finite real in decimal or exponent form: absent or empty gives
  /// "Bad Request: <name> is empty", anything else "Bad Request: <name> must be a number".
  Result<double> real(std::string_view name) const;

 private:
  std::string method_;
  ParsedForm fields_;
  std::vector<UploadedFile> files_;
};

/// Reads a call's parameters one after another and keeps the first error: once one is kept,
/// later reads give an empty value without reading, so a call with several faults is refused
/// for the first one its handler reads, and the handler checks failed() once per run of reads.
class Params {
 public:
  explicit Params(const Call& call) : call_(call) {}

  /// As Call::text, Call::integer, ... of the same name.
  std::string text(std::string_view name) { return failed() ? std::string() : take(call_.text(name)); }
  std::int64_t integer(std::string_view name) { return failed() ? 0 : take(call_.integer(name)); }
  std::int64_t optionalInteger(std::string_view name, std::int64_t fallback) {
    return failed() ? 0 : take(call_.optionalInteger(name, fallback));
  }
  bool optionalFlag(std::string_view name, bool fallback) {
    return failed() ? false : take(call_.optionalFlag(name, fallback));
  }
  double real(std::string_view name) { return failed() ? 0 : take(call_.real(name)); }

  /// The value of a read made by other means; its error is kept when it is the first.
  template <class T>
  T take(Result<T> read) {
    keep(std::move(read.error));
    return std::move(read.value);
  }
  /// Keeps `err` when no error is kept yet.
  void keep(Error err) {
    if (!failed() && err) {
      error_ = std::move(err);
    }
  }

  bool failed() const { return static_cast<bool>(error_); }
  const Error& error() const { return error_; }
  /// The answer to the call refused for the kept error.
  Answer failure() const { return Answer::failure(error_); }

 private:
  const Call& call_;
  Error error_;
};

/// What the methods share: the options, the stored messages and files, the seeds, and the
/// updates waiting for the bot.
struct State {
  explicit State(Options opts) : options(std::move(opts)), seeds(seedStore(store, options)) {}
  Options options;   // as resolved at start; read-only once the service runs
  std::mutex mutex;  // guards store
  Store store;
  Seeds seeds;                          // read-only once made
  UpdateDelivery delivery;              // guards itself; a long poll waits inside it without state.mutex
  std::atomic<bool> left_group{false};  // the bot left the group (leaveChat)

  /// True for the id of a chat the service holds.
  bool hasChat(std::int64_t id) const { return id == options.ChatID || id == options.GroupChatID; }
};

/// A method's handler; it may lock state.mutex, never anything of the server.
using Handler = Answer (*)(State& state, const Call& call);

/// One row of the method table.
struct Method {
  std::string_view name;
  Handler handler;
};

/// `name` must hold one of the service's chats, by its id ("@name" is never found): absent
/// or empty gives "Bad Request: <name> is empty", an unknown chat "Bad Request: chat not found",
/// the group after the bot left it "Forbidden: bot is not a member of the supergroup chat".
Error checkChat(const State& state, const Call& call, std::string_view name);
/// The chat id `name` holds, checked as checkChat does.
Result<std::int64_t> readChat(const State& state, const Call& call, std::string_view name);
/// The group chat `name` holds; the private chat gives "Bad Request: method is available for
/// supergroup and channel chats only".
Result<std::int64_t> readGroup(const State& state, const Call& call, std::string_view name);

/// The ChatMember record of `member`, complete for its status.
std::string memberJSON(const State& state, const Store& store, const StoredMember& member);

/// The handlers of chats, members, invite links, topics and the bot's profile (chats.cpp).
std::span<const Method> chatMethods();

/// Writes an object of schema type `type` holding the members of `object_json` (a JSON
/// object), with a sample value for each required field it lacks.
std::string completeRecord(const State& state, std::string_view type, std::string_view object_json);

/// Stores a new message from the bot with `content_json` (members without braces) and the
/// call's caption, read as every sending method reads its chat, reply and markup; answers it.
Answer sendContent(State& state, const Call& call, std::string content_json);

/// Marks the bot's message named by chat_id and message_id edited and answers it.
Answer touchMessage(State& state, const Call& call);

/// Queues an update (a JSON object without "update_id") and keeps what the bot may act on:
/// its message, stored so the bot can reply to it, edit or forward it, and a callback query's
/// id, which answerCallbackQuery takes. Returns the update id, -1 as UpdateDelivery::push.
std::int64_t pushUpdate(State& state, std::string_view update_json);

/// A flag as the service reads it: trimmed and lower-cased, "true", "yes" and "1" are true,
/// anything else false.
bool readFlag(std::string_view text);

/// The methods the stand-in answers with its own handler, names matched exactly
/// (case-sensitive); the rest of the schema's methods are answered from the schema.
std::span<const Method> methods();

/// The row named `name` in `table`, nullptr when there is none.
const Method* findMethod(std::span<const Method> table, std::string_view name);

}  // namespace larkwire::standin::detail
