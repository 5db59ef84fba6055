// What the router's tests share: a stand-in with a bot on it, updates written as the service sends
// them, and a router of one handler that tells what its filter found.
#pragma once

#include <gtest/gtest.h>

#include <larkwire/dispatch.hpp>
#include <larkwire/updates_feed.hpp>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace larkwire::dispatch::router_testing {

/// A copy of what the filters found, kept past the handler.
struct Seen {
  std::string command, args, payload;
  std::vector<std::string> captures, fields;
};

inline Seen copyOf(const Match& m) {
  Seen s{std::string(m.Command), std::string(m.Args), std::string(m.Payload), {}, {}};
  for (auto c : m.Captures) s.captures.emplace_back(c);
  for (auto f : m.Fields) s.fields.emplace_back(f);
  return s;
}

/// The update decoded from its JSON text; fails the test when it does not decode.
inline Update decode(const std::string& json) {
  auto u = DecodeWebhookUpdate(json);
  EXPECT_TRUE(u) << json;
  return u ? *u : Update{};
}

/// A message JSON object: text (or caption), a bot_command entity of length command_units at
/// offset 0 when command_units > 0, in a chat of chat_type.
inline std::string messageJSON(const std::string& text, int command_units, const std::string& chat_type = "private",
                               bool caption = false, const std::string& extra = "") {
  std::string chat_id = chat_type == "private" ? "100000001" : "-1001000000001";
  std::string json = R"({"message_id":5,"date":1,"chat":{"id":)" + chat_id + R"(,"type":")" + chat_type +
                     R"("},"from":{"id":7,"is_bot":false,"first_name":"A"},")" + (caption ? "caption" : "text") +
                     R"(":)" + "\"" + text + "\"";
  if (caption) json += R"(,"photo":[{"file_id":"p","file_unique_id":"u","width":1,"height":1}])";
  if (command_units > 0)
    json += std::string(",\"") + (caption ? "caption_entities" : "entities") +
            R"(":[{"type":"bot_command","offset":0,"length":)" + std::to_string(command_units) + "}]";
  return json + extra + "}";
}

/// An update of the kind holding the object.
inline Update updateOf(const std::string& kind, const std::string& object_json, int id = 1) {
  return decode(R"({"update_id":)" + std::to_string(id) + R"(,")" + kind + R"(":)" + object_json + "}");
}

/// A button press with the data.
inline Update pressOf(const std::string& data) {
  return updateOf("callback_query", R"({"id":"q1","from":{"id":7,"is_bot":false,"first_name":"A"},)"
                                    R"("chat_instance":"c","data":")" +
                                        data + R"(","message":)" + messageJSON("menu", 0) + "}");
}

/// One stand-in for the suite, and a verified bot on it (its Self names "standin_bot").
class RouterSuite : public testing::StandinSuite {
 protected:
  static void SetUpTestSuite() {
    StandinSuite::SetUpTestSuite();
    bot_ = StandinSuite::bot();
  }
  static void TearDownTestSuite() {
    bot_.reset();
    StandinSuite::TearDownTestSuite();
  }
  static const BotAPI& theBot() { return *bot_; }

  /// What the filter found in the update, when it passed.
  static std::optional<Seen> found(const Filter& filter, const Update& update) {
    std::optional<Seen> seen;
    Router router;
    router.On(filter, [&](Context& ctx) { seen = copyOf(ctx.Matched()); });
    EXPECT_FALSE(router.Check()) << router.Check();
    router.Handle(theBot(), update);
    return seen;
  }

 private:
  static inline std::shared_ptr<BotAPI> bot_;
};

}  // namespace larkwire::dispatch::router_testing
