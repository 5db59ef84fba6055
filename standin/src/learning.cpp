// What a pushed update teaches the service: its users, its messages, query ids, join
// requests and votes, kept so the bot can act on them.
#include <simdjson.h>

#include <algorithm>

#include "json_writer.hpp"
#include "methods.hpp"
#include "sending.hpp"

namespace larkwire::standin::detail {

namespace {

// Keeps a user an update names, so the service can name them back.
void learnUser(Store& store, simdjson::dom::element user) {
  std::int64_t id = 0;
  std::string_view first_name;
  // A user without an integer id or a string first_name is skipped. A user already stored is left
  // alone, so the first sighting wins and a later update with another first_name or username does
  // not change the record.
  if (user["id"].get(id) != simdjson::SUCCESS || user["first_name"].get(first_name) != simdjson::SUCCESS ||
      store.users.contains(id)) {
    return;
  }
  StoredUser u{.id = id, .first_name = std::string(first_name)};
  bool is_bot = false;
  // is_bot and username are optional, so a missing or wrongly typed one leaves the StoredUser
  // default in place and the user is still stored.
  if (user["is_bot"].get(is_bot) == simdjson::SUCCESS) {
    u.is_bot = is_bot;
  }
  std::string_view username;
  if (user["username"].get(username) == simdjson::SUCCESS) {
    u.username = std::string(username);
  }
  store.users.emplace(id, std::move(u));
}

// Stores a message an update brings into one of the service's chats, so the bot can reply
// to it, edit or forward it; a message id the chat already holds is left as it is.
void learnMessage(const State& state, Store& store, simdjson::dom::object message) {
  std::int64_t message_id = 0;
  std::int64_t chat_id = 0;
  // These checks run before the first write, so a rejected message changes neither users nor
  // next_message_id. store.messages is keyed by message id alone: once id 7 is held, a pushed
  // message 7 is ignored whichever chat it names.
  if (message["message_id"].get(message_id) != simdjson::SUCCESS || message_id <= 0 ||
      message["chat"]["id"].get(chat_id) != simdjson::SUCCESS || !state.hasChat(chat_id) ||
      store.messages.contains(message_id)) {
    return;
  }
  // The arrival time is the fallback; the update's own date replaces it below when it is an
  // integer.
  StoredMessage m{.id = message_id, .chat_id = chat_id, .date = unixNow(), .from_bot = false};
  std::int64_t number = 0;
  if (message["date"].get(number) == simdjson::SUCCESS) {
    m.date = number;
  }
  if (message["message_thread_id"].get(number) == simdjson::SUCCESS) {
    m.thread_id = number;
  }
  if (simdjson::dom::element from; message["from"].get(from) == simdjson::SUCCESS) {
    learnUser(store, from);
    if (from["id"].get(number) == simdjson::SUCCESS) {
      // A pushed message whose sender has the bot's id counts as the bot's own, which is what the
      // edit handlers ask of from_bot before they change a message.
      m.from_bot = number == state.options.BotID;
      m.from_user = number;
    }
  }
  if (message["reply_to_message"]["message_id"].get(number) == simdjson::SUCCESS) {
    m.reply_to = number;
  }
  std::string members;
  // Members that have a StoredMessage field of their own go there; the others are collected as
  // content. A "text" or "caption" that is not a string fails its branch and ends up in the
  // content too.
  for (auto [key, value] : message) {
    std::string_view text;
    if (key == "text" && value.get(text) == simdjson::SUCCESS) {
      m.text = std::string(text);
    } else if (key == "caption" && value.get(text) == simdjson::SUCCESS) {
      m.caption = std::string(text);
      m.takes_caption = true;
    } else if (key == "entities") {
      m.entities_json = simdjson::minify(value);
    } else if (key == "caption_entities") {
      m.caption_entities_json = simdjson::minify(value);
    } else if (key == "media_group_id" && value.get(text) == simdjson::SUCCESS) {
      m.media_group_id = std::string(text);
    } else if (key != "message_id" && key != "date" && key != "chat" && key != "from" && key != "reply_to_message" &&
               key != "message_thread_id" && key != "is_topic_message") {
      // Writing a one-member object lets JsonWriter quote and escape the key; cutting the first
      // and last character then leaves just the member. Two rounds with "dice" and "via_bot" build
      // "dice":{...},"via_bot":{...}, ready to be put inside a larger object.
      JsonWriter w;
      w.beginObject().key(key).raw(simdjson::minify(value));
      const std::string object = w.endObject().take();
      members += (members.empty() ? "" : ",") + object.substr(1, object.size() - 2);
    }
  }
  m.content_json = std::move(members);
  // Keeps the bot's next id above each pushed one. With next_message_id 5 and a pushed id 9 it
  // becomes 10; with next_message_id 20 it stays 20.
  store.next_message_id = std::max(store.next_message_id, message_id + 1);
  store.messages.emplace(message_id, std::move(m));
}

// The member a ChatMember object names, as it now stands in `chat`: its status, title and
// date, and the rights or permissions it lists. The bot's own membership is left alone.
void learnMember(const State& state, Store& store, std::int64_t chat, simdjson::dom::object member) {
  static constexpr std::string_view kStatuses[] = {"creator",    "administrator", "member",
                                                   "restricted", "left",          "kicked"};
  std::string_view status;
  simdjson::dom::element user;
  std::int64_t user_id = 0;
  // The whole record is dropped unless the status is one of the six, the user has an integer id
  // and that user is not the bot. The order matters: user is read only once member["user"] has
  // filled it.
  if (member["status"].get(status) != simdjson::SUCCESS || member["user"].get(user) != simdjson::SUCCESS ||
      user["id"].get(user_id) != simdjson::SUCCESS || user_id == state.options.BotID ||
      std::find(std::begin(kStatuses), std::end(kStatuses), status) == std::end(kStatuses)) {
    return;
  }
  learnUser(store, user);
  StoredMember m{.user_id = user_id, .status = std::string(status)};
  std::string rest;  // the can_* members and the like, without braces
  for (auto [key, value] : member) {
    std::string_view text;
    if (key == "custom_title" && value.get(text) == simdjson::SUCCESS) {
      m.custom_title = std::string(text);
    } else if (key == "until_date") {
      // An until_date that is not an integer counts as 0 rather than rejecting the member.
      if (value.get(m.until_date) != simdjson::SUCCESS) {
        m.until_date = 0;
      }
    } else if (key != "status" && key != "user" && key != "is_member" && key != "custom_title") {
      // What is left over is collected without braces, as learnMessage does for content.
      // custom_title is excluded here again so that one of the wrong type is dropped instead of
      // landing among the rights.
      JsonWriter w;
      w.beginObject().key(key).raw(simdjson::minify(value));
      const std::string object = w.endObject().take();
      rest += (rest.empty() ? "" : ",") + object.substr(1, object.size() - 2);
    }
  }
  // The same leftover text is rights for an administrator and permissions for a restricted member.
  // For the other statuses it is discarded.
  if (m.status == "administrator") {
    m.rights_json = std::move(rest);
  } else if (m.status == "restricted") {
    m.permissions_json = std::move(rest);
  }
  // Replaces the stored member as a whole: a custom_title or right missing from this update is
  // gone afterwards, not carried over. pushUpdate has already checked that the chat is one the
  // service holds.
  store.chats[chat].members[user_id] = std::move(m);
}

// The joins and leaves a message in one of the service's chats tells of.
void learnJoinsAndLeaves(const State& state, Store& store, simdjson::dom::object message) {
  std::int64_t chat = 0;
  if (message["chat"]["id"].get(chat) != simdjson::SUCCESS || !state.hasChat(chat)) {
    return;
  }
  auto& members = store.chats[chat].members;
  if (simdjson::dom::array joined; message["new_chat_members"].get(joined) == simdjson::SUCCESS) {
    for (simdjson::dom::element user : joined) {
      std::int64_t id = 0;
      if (user["id"].get(id) != simdjson::SUCCESS || id == state.options.BotID) {
        continue;
      }
      learnUser(store, user);
      const auto it = members.find(id);
      // Only someone unknown, left or kicked gets a new record. A member who is already present
      // keeps theirs, so an administrator named in new_chat_members is not reset to the default
      // status.
      if (it == members.end() || it->second.status == "left" || it->second.status == "kicked") {
        members[id] = {.user_id = id};
      }
    }
  }
  if (simdjson::dom::element user; message["left_chat_member"].get(user) == simdjson::SUCCESS) {
    std::int64_t id = 0;
    if (user["id"].get(id) == simdjson::SUCCESS && id != state.options.BotID) {
      learnUser(store, user);
      const auto it = members.find(id);
      // Someone never seen before is also recorded as left, so the store knows of them afterwards.
      if (it == members.end() || it->second.status != "kicked") {
        members[id] = {.user_id = id, .status = "left"};  // a ban leaves them kicked
      }
    }
  }
}

// A vote an update brings for one of the bot's polls: counted, a user's earlier vote replaced.
void learnVote(Store& store, simdjson::dom::object answer) {
  std::string_view poll_id;
  simdjson::dom::array options;
  if (answer["poll_id"].get(poll_id) != simdjson::SUCCESS || answer["option_ids"].get(options) != simdjson::SUCCESS) {
    return;
  }
  const auto it = store.polls.find(std::string(poll_id));
  // A vote for an unknown poll or for a closed one changes nothing, which keeps the counts of a
  // stopped poll final.
  if (it == store.polls.end() || it->second.closed) {
    return;
  }
  StoredPoll& poll = it->second;
  std::int64_t user = 0;
  // The voter is keyed by user id, else by the voter_chat id. Answers that name neither share key
  // 0 and so replace one another.
  if (answer["user"]["id"].get(user) != simdjson::SUCCESS) {
    if (answer["voter_chat"]["id"].get(user) != simdjson::SUCCESS) {
      user = 0;
    }
  }
  std::vector<std::int64_t>& chosen = store.poll_voters[poll.id][user];
  // The earlier vote is taken back before the new one is counted. With votes {2,1}, three voters
  // and an earlier choice of option 0, a new choice of option 1 first gives {1,1} and two voters,
  // then {1,2} and three. The stored indexes were range-checked when they were added below.
  for (const std::int64_t option : chosen) {
    --poll.votes[static_cast<std::size_t>(option)];
  }
  if (!chosen.empty()) {
    --poll.total_voters;
  }
  chosen.clear();
  for (simdjson::dom::element o : options) {
    std::int64_t option = 0;
    // Options that are not integers or lie outside the poll are skipped. Only counted ones are
    // remembered, so the next vote takes back exactly what this one added.
    if (o.get(option) == simdjson::SUCCESS && option >= 0 && option < static_cast<std::int64_t>(poll.votes.size())) {
      ++poll.votes[static_cast<std::size_t>(option)];
      chosen.push_back(option);
    }
  }
  // An empty list withdraws the vote: nothing is chosen, and the user is no longer among
  // total_voters.
  if (!chosen.empty()) {
    ++poll.total_voters;
  }
}

}  // namespace

// Puts a user into a chat with a given status, where chat id 0 means options.ChatID. Arguments are
// checked before the lock is taken, so a refusal changes nothing. Unlike learnMember, it does not
// accept "creator".
Error addMember(State& state, std::int64_t chat_id, std::int64_t user_id, std::string_view first_name,
                std::string_view status) {
  static constexpr std::string_view kStatuses[] = {"member", "administrator", "restricted", "left", "kicked"};
  const std::int64_t chat = chat_id == 0 ? state.options.ChatID : chat_id;
  if (!state.hasChat(chat)) {
    return Error("standin: no such chat", ErrorKind::Invalid);
  }
  if (user_id <= 0 || user_id == state.options.BotID) {
    return Error("standin: the user id must be positive and not the bot's", ErrorKind::Invalid);
  }
  if (first_name.empty() || !simdjson::validate_utf8(first_name.data(), first_name.size())) {
    return Error("standin: the first name must be non-empty UTF-8", ErrorKind::Invalid);
  }
  if (std::find(std::begin(kStatuses), std::end(kStatuses), status) == std::end(kStatuses)) {
    return Error("standin: the status must be member, administrator, restricted, left or kicked", ErrorKind::Invalid);
  }
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  // A known user keeps the stored name; first_name is still checked but then has no effect.
  if (!store.users.contains(user_id)) {
    store.users.emplace(user_id, StoredUser{.id = user_id, .first_name = std::string(first_name)});
  }
  StoredMember m{.user_id = user_id, .status = std::string(status)};
  if (m.status == "restricted") {
    // A chat's permissions_json is a whole object while a member's is kept without braces, hence
    // membersOf.
    m.permissions_json = membersOf(store.chats.at(chat).permissions_json);  // the chat's own
  }
  store.chats.at(chat).members[user_id] = std::move(m);
  return {};
}

// Passes an update on for delivery and stores what it teaches. It returns the id from push,
// negative when push refuses it. An update that is delivered but could not be parsed as an object
// here teaches nothing.
std::int64_t pushUpdate(State& state, std::string_view update_json) {
  // The parser must live as long as update, because simdjson's elements point into the parser's
  // memory. Parsing happens before the lock, so a large update does not hold up other calls.
  simdjson::dom::parser parser;
  simdjson::dom::object update;
  const bool parsed = update_json.size() <= UpdateDelivery::kMaxUpdateBytes &&
                      parser.parse(update_json.data(), update_json.size()).get(update) == simdjson::SUCCESS;
  std::lock_guard lock(state.mutex);
  // Under state.mutex, so what the update holds is stored when the bot can first see it.
  const std::int64_t id = state.delivery.push(update_json);
  if (id < 0 || !parsed) {
    return id;
  }
  Store& store = state.store;
  // Each top-level member is tried, including plain values such as update_id: looking up "from" in
  // a number just yields an error, and no branch matches.
  for (auto [kind, object] : update) {
    if (simdjson::dom::element from; object["from"].get(from) == simdjson::SUCCESS) {
      learnUser(store, from);
    }
    std::string_view query_id;
    if (kind == "callback_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      // The id is remembered here so that an answer to the query can be matched against it and
      // refused when unknown.
      store.callback_ids.emplace(query_id);
    } else if (kind == "inline_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      store.inline_ids.emplace(query_id);
    } else if (kind == "message" || kind == "channel_post" || kind == "business_message") {
      if (simdjson::dom::object message; object.get(message) == simdjson::SUCCESS) {
        // Has checks of its own, so joins and leaves are recorded even when learnMessage then
        // ignores the message because its id is already held.
        learnJoinsAndLeaves(state, store, message);
        learnMessage(state, store, message);
      }
    } else if (kind == "chat_member") {
      std::int64_t chat = 0;
      simdjson::dom::object member;
      if (object["chat"]["id"].get(chat) == simdjson::SUCCESS && state.hasChat(chat) &&
          object["new_chat_member"].get(member) == simdjson::SUCCESS) {
        learnMember(state, store, chat, member);
      }
    } else if (kind == "chat_join_request") {
      std::int64_t chat = 0;
      std::int64_t user = 0;
      if (object["chat"]["id"].get(chat) == simdjson::SUCCESS && object["from"]["id"].get(user) == simdjson::SUCCESS &&
          store.chats.contains(chat)) {
        // A repeated request from the same user overwrites the earlier time instead of adding a
        // second entry.
        store.chats[chat].join_requests[user] = unixNow();
      }
    } else if (kind == "poll_answer") {
      if (simdjson::dom::object answer; object.get(answer) == simdjson::SUCCESS) {
        learnVote(store, answer);
      }
    }
  }
  return id;
}

}  // namespace larkwire::standin::detail
