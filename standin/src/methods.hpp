// The bot methods the stand-in answers: the state they share, the chat checks every area
// uses, and the method tables. Adding a method is one handler and one row in its area's table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "call.hpp"
#include "larkwire/error.hpp"
#include "larkwire/standin/server.hpp"
#include "store.hpp"
#include "updates.hpp"

namespace larkwire::standin::detail {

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

/// The handlers of each area, one table per file: chats, members, invite links, topics and
/// the bot's profile (chats.cpp), sending (sending.cpp), locations, queries, files, receiving
/// updates, edits, copies, albums, pins, polls and reactions. A new area adds its table here
/// and in method_table.cpp.
std::span<const Method> chatMethods();
std::span<const Method> sendingMethods();
std::span<const Method> locationMethods();
std::span<const Method> queryMethods();
std::span<const Method> fileMethods();
std::span<const Method> receivingMethods();
std::span<const Method> editMethods();
std::span<const Method> copyMethods();
std::span<const Method> albumMethods();
std::span<const Method> pinMethods();
std::span<const Method> pollMethods();
std::span<const Method> reactionMethods();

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

/// Adds user `user_id` to chat `chat_id` (0: the private chat) with `status` ("member",
/// "administrator", "restricted", "left" or "kicked"), a known user from then on; an
/// "standin: ..." error for an unknown chat, the bot's or a non-positive id, an empty or
/// non-UTF-8 name, or another status.
Error addMember(State& state, std::int64_t chat_id, std::int64_t user_id, std::string_view first_name,
                std::string_view status);

/// The methods the stand-in answers with its own handler, of every area, names matched
/// exactly (case-sensitive); the rest of the schema's methods are answered from the schema.
std::span<const Method> methods();

/// The row named `name` in `table`, nullptr when there is none.
const Method* findMethod(std::span<const Method> table, std::string_view name);

}  // namespace larkwire::standin::detail
