// What the edits of the bot's messages share: naming the message and changing it.
#pragma once

#include <string>

#include "bad_request.hpp"
#include "json_writer.hpp"
#include "methods.hpp"

namespace larkwire::standin::detail {

// The id of the message an edit names by chat_id and message_id. The service sends no
// inline messages, so one named by inline_message_id is never found.
struct Edited {
  std::int64_t chat = 0, id = 0;
};

Result<Edited> editedMessageID(const State& state, const Call& call);

// An edit's reply_markup: an inline keyboard's JSON, or "" when absent, which removes the
// keyboard the message had.
Result<std::string> readEditMarkup(const Call& call);

// True when the texts and markup of the two are the same.
inline bool sameContent(const StoredMessage& a, const StoredMessage& b) {
  return a.text == b.text && a.entities_json == b.entities_json && a.caption == b.caption &&
         a.caption_entities_json == b.caption_entities_json && a.reply_markup_json == b.reply_markup_json;
}

// Edits message `id` with `change` under the lock and answers the edited message. `change`
// may refuse; an edit that leaves the content as it was is refused as the service does.
template <class Change>
Answer edit(State& state, Edited which, Change&& change) {
  std::lock_guard lock(state.mutex);
  Store& store = state.store;
  StoredMessage* found = store.message(which.chat, which.id);
  if (found == nullptr) {
    return Answer::failure(badRequest("message to edit not found"));
  }
  StoredMessage& m = *found;
  if (!m.from_bot || m.forwarded) {
    return Answer::failure(badRequest("message can't be edited"));
  }
  StoredMessage edited = m;
  if (Error err = change(edited)) {
    return Answer::failure(err);
  }
  if (sameContent(edited, m) && edited.content_json == m.content_json && edited.live_until == m.live_until) {
    return Answer::failure(badRequest(
        "message is not modified: specified new message content and reply markup are exactly the same as a current "
        "content and reply markup of the message"));
  }
  edited.edit_date = unixNow();
  m = std::move(edited);
  JsonWriter w;
  writeMessage(w, state.options, store, m);
  return Answer::ok(w.text());
}

}  // namespace larkwire::standin::detail
