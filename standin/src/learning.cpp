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
  if (user["id"].get(id) != simdjson::SUCCESS || user["first_name"].get(first_name) != simdjson::SUCCESS ||
      store.users.contains(id)) {
    return;
  }
  StoredUser u{.id = id, .first_name = std::string(first_name)};
  bool is_bot = false;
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
  if (message["message_id"].get(message_id) != simdjson::SUCCESS || message_id <= 0 ||
      message["chat"]["id"].get(chat_id) != simdjson::SUCCESS || !state.hasChat(chat_id) ||
      store.messages.contains(message_id)) {
    return;
  }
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
      m.from_bot = number == state.options.BotID;
      m.from_user = number;
    }
  }
  if (message["reply_to_message"]["message_id"].get(number) == simdjson::SUCCESS) {
    m.reply_to = number;
  }
  std::string members;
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
      JsonWriter w;
      w.beginObject().key(key).raw(simdjson::minify(value));
      const std::string object = w.endObject().take();
      members += (members.empty() ? "" : ",") + object.substr(1, object.size() - 2);
    }
  }
  m.content_json = std::move(members);
  store.next_message_id = std::max(store.next_message_id, message_id + 1);
  store.messages.emplace(message_id, std::move(m));
}

// A vote an update brings for one of the bot's polls: counted, a user's earlier vote replaced.
void learnVote(Store& store, simdjson::dom::object answer) {
  std::string_view poll_id;
  simdjson::dom::array options;
  if (answer["poll_id"].get(poll_id) != simdjson::SUCCESS || answer["option_ids"].get(options) != simdjson::SUCCESS) {
    return;
  }
  const auto it = store.polls.find(std::string(poll_id));
  if (it == store.polls.end() || it->second.closed) {
    return;
  }
  StoredPoll& poll = it->second;
  std::int64_t user = 0;
  if (answer["user"]["id"].get(user) != simdjson::SUCCESS) {
    if (answer["voter_chat"]["id"].get(user) != simdjson::SUCCESS) {
      user = 0;
    }
  }
  std::vector<std::int64_t>& chosen = store.poll_voters[poll.id][user];
  for (const std::int64_t option : chosen) {
    --poll.votes[static_cast<std::size_t>(option)];
  }
  if (!chosen.empty()) {
    --poll.total_voters;
  }
  chosen.clear();
  for (simdjson::dom::element o : options) {
    std::int64_t option = 0;
    if (o.get(option) == simdjson::SUCCESS && option >= 0 && option < static_cast<std::int64_t>(poll.votes.size())) {
      ++poll.votes[static_cast<std::size_t>(option)];
      chosen.push_back(option);
    }
  }
  if (!chosen.empty()) {
    ++poll.total_voters;
  }
}

}  // namespace

std::int64_t pushUpdate(State& state, std::string_view update_json) {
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
  for (auto [kind, object] : update) {
    if (simdjson::dom::element from; object["from"].get(from) == simdjson::SUCCESS) {
      learnUser(store, from);
    }
    std::string_view query_id;
    if (kind == "callback_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      store.callback_ids.emplace(query_id);
    } else if (kind == "inline_query" && object["id"].get(query_id) == simdjson::SUCCESS) {
      store.inline_ids.emplace(query_id);
    } else if (kind == "message" || kind == "channel_post" || kind == "business_message") {
      if (simdjson::dom::object message; object.get(message) == simdjson::SUCCESS) {
        learnMessage(state, store, message);
      }
    } else if (kind == "chat_join_request") {
      std::int64_t chat = 0;
      std::int64_t user = 0;
      if (object["chat"]["id"].get(chat) == simdjson::SUCCESS && object["from"]["id"].get(user) == simdjson::SUCCESS &&
          store.chats.contains(chat)) {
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
