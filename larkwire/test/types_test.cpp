// The records' own operations and their debug rendering.
#include "larkwire/types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/configs.hpp"
#include "record_debug.hpp"
#include "record_desc.hpp"
#include "record_lookup.hpp"

namespace larkwire::test {

// Every kind of member the debug rendering distinguishes.
struct Holder {
  std::shared_ptr<const User> From{};
  std::shared_ptr<const Chat> Where{};
  std::optional<std::string> Caption{};
  std::optional<std::vector<std::int64_t>> Sizes{};
  std::vector<std::string> Words{};
  double Real = 0;
  ResponseParameters Plain{};
};

}  // namespace larkwire::test

namespace larkwire::detail {
// clang-format off
LARKWIRE_RECORD(test::Holder)
LARKWIRE_FIELD(test::Holder, From, "from")
LARKWIRE_FIELD(test::Holder, Where, "chat")
LARKWIRE_FIELD(test::Holder, Caption, "caption")
LARKWIRE_FIELD(test::Holder, Sizes, "sizes")
LARKWIRE_FIELD(test::Holder, Words, "words")
LARKWIRE_FIELD(test::Holder, Real, "real")
LARKWIRE_FIELD(test::Holder, Plain, "plain")
LARKWIRE_END_RECORD(test::Holder)
// clang-format on
}  // namespace larkwire::detail

namespace larkwire::test {
namespace {

std::string address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST(User, StringPrefersTheUserName) {
  struct Case {
    User user;
    std::string_view want;
  };
  const Case kCases[] = {
      {{.FirstName = "Test", .LastName = "Test"}, "Test Test"},
      {{.FirstName = "Test", .LastName = "Test", .UserName = "@test"}, "@test"},
      {{.FirstName = "Test"}, "Test"},
      {{.LastName = "Test"}, " Test"},
      {{.UserName = "test"}, "test"},
      {{}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.user.String(), c.want);
  }
}

TEST(Chat, PredicatesCompareTheTypeExactly) {
  struct Case {
    std::string_view type;
    bool is_private, is_group, is_super_group, is_channel;
  };
  constexpr Case kCases[] = {
      {"private", true, false, false, false},    {"group", false, true, false, false},
      {"supergroup", false, false, true, false}, {"channel", false, false, false, true},
      {"Private", false, false, false, false},   {"", false, false, false, false},
      {"bot", false, false, false, false},       {"group ", false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    Chat chat{.Type = std::string(c.type)};
    EXPECT_EQ(chat.IsPrivate(), c.is_private);
    EXPECT_EQ(chat.IsGroup(), c.is_group);
    EXPECT_EQ(chat.IsSuperGroup(), c.is_super_group);
    EXPECT_EQ(chat.IsChannel(), c.is_channel);
  }
}

// Keys that mix alike unless every byte counts: each must still get a slot of
// its own, or the lookup cannot be built.
constexpr std::array<std::string_view, 3> kMediaKeys{"can_send_audios", "can_send_photos", "can_send_videos"};
constexpr std::array<std::string_view, 2> kForumKeys{"forum_topic_edited", "forum_topic_closed"};
constexpr std::array<std::string_view, 14> kPermissionKeys{
    "can_send_messages",       "can_send_audios",           "can_send_documents",   "can_send_photos",
    "can_send_videos",         "can_send_video_notes",      "can_send_voice_notes", "can_send_polls",
    "can_send_other_messages", "can_add_web_page_previews", "can_change_info",      "can_invite_users",
    "can_pin_messages",        "can_manage_topics"};
// Keys of different lengths whose bytes differ by just what their lengths do
// ('l' ^ 1 == 'o' ^ 2): the length must not cancel against the first byte.
constexpr std::array<std::string_view, 4> kLengthKeys{"l", "ol", "`bb", "ab"};

template <const auto& Keys>
void expectPerfectLookup() {
  constexpr auto lookup = detail::makeLookup(Keys);  // built at compile time, as a record's is
  ASSERT_TRUE(lookup.perfect);
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    SCOPED_TRACE(Keys[i]);
    EXPECT_EQ(lookup.slots[lookup.slotOf(Keys[i])], static_cast<int>(i));
  }
}

TEST(KeyLookup, GivesKeysThatDifferLittleSlotsOfTheirOwn) {
  expectPerfectLookup<kMediaKeys>();
  expectPerfectLookup<kForumKeys>();
  expectPerfectLookup<kPermissionKeys>();
  expectPerfectLookup<kLengthKeys>();
}

TEST(DebugString, RendersRecordsWithFieldNames) {
  auto params = std::make_shared<const ResponseParameters>(ResponseParameters{.RetryAfter = 5});
  auto user = std::make_shared<const User>(User{.ID = 1, .FirstName = "Ann", .LastName = "Lee"});
  auto chat = std::make_shared<const Chat>(Chat{.ID = 2});
  Holder full{.From = user,
              .Where = chat,
              .Caption = "",
              .Sizes = std::vector<std::int64_t>{1, 2},
              .Words = {"a", "b c"},
              .Real = 1e21,
              .Plain = {.MigrateToChatID = -100}};
  struct Case {
    const char* name;
    std::string got, want;
  };
  const Case kCases[] = {
      {"user", DebugString(User{.ID = 1, .FirstName = "Ann", .UserName = "ann"}),
       "{ID:1 FirstName:Ann LastName: UserName:ann}"},
      {"chat", DebugString(Chat{.ID = -100, .Type = "group", .AllMembersAreAdmins = true}),
       "{ID:-100 Type:group Title: UserName: FirstName: LastName: AllMembersAreAdmins:true}"},
      {"envelope without parameters", DebugString(APIResponse{.Ok = true, .Result = R"({"id":1})"}),
       R"({Ok:true Result:{"id":1} ErrorCode:0 Description: Parameters:<nil>})"},
      {"envelope with parameters",
       DebugString(APIResponse{.ErrorCode = 429, .Description = "slow", .Parameters = params}),
       "{Ok:false Result: ErrorCode:429 Description:slow Parameters:" + address(params.get()) + "}"},
      {"every kind absent", detail::debugString(Holder{}),
       "{From:<nil> Where:<nil> Caption:<nil> Sizes:[] Words:[] Real:0 Plain:{MigrateToChatID:0 RetryAfter:0}}"},
      {"every kind present", detail::debugString(full),
       "{From:Ann Lee Where:" + address(chat.get()) + " Caption:" + address(&*full.Caption) +
           " Sizes:[1 2] Words:[a b c] Real:1e+21 Plain:{MigrateToChatID:-100 RetryAfter:0}}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Reals in the debug rendering: the shortest text that reads back as the same number, with an
// exponent of at least two digits from 1e21 and below 1e-4, "+Inf", "-Inf" and "NaN".
TEST(DebugString, RendersRealsInTheirShortestForm) {
  struct Case {
    double in;
    std::string_view want;
  };
  const Case kCases[] = {
      {40, "40"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {123456, "123456"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {1e-5, "1e-05"},
      {1.5e-300, "1.5e-300"},
      {-0.0, "-0"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(detail::debugString(c.in), c.want);
  }
}

// A record whose key the service renamed is written under today's key and read under both.
template <class T>
std::string throughJSON(std::string_view json) {
  T record;
  if (Error err = FromJSON(json, record)) return "error: " + err.message();
  auto [out, err] = ToJSON(record);
  return err ? "error: " + err.message() : out;
}

TEST(RenamedKeys, AreWrittenUnderTodaysKeyAndReadUnderBoth) {
  const struct {
    const char* name;
    std::string (*through)(std::string_view);
    const char* json;
    const char* want_in_output;
  } cases[] = {
      {"sticker, older key", &throughJSON<Sticker>, R"({"file_id":"s","thumb":{"file_id":"t"}})",
       R"("thumbnail":{"file_id":"t")"},
      {"sticker, today's key", &throughJSON<Sticker>, R"({"file_id":"s","thumbnail":{"file_id":"t"}})",
       R"("thumbnail":{"file_id":"t")"},
      {"document", &throughJSON<Document>, R"({"file_id":"d","thumb":{"file_id":"t"}})",
       R"("thumbnail":{"file_id":"t")"},
      {"video", &throughJSON<Video>, R"({"file_id":"v","thumb":{"file_id":"t"}})", R"("thumbnail":{"file_id":"t")"},
      {"video note", &throughJSON<VideoNote>, R"({"file_id":"n","thumb":{"file_id":"t"}})",
       R"("thumbnail":{"file_id":"t")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = c.through(c.json);
    EXPECT_NE(out.find(c.want_in_output), std::string::npos) << out;
    EXPECT_EQ(out.find(R"("thumb":)"), std::string::npos) << out;
  }
}

TEST(DebugString, RendersFormValuesAsAMap) {
  const Values values{{"chat_id", {"12"}}, {"text", {"hi there"}}, {"x", {"1", "2"}}};
  const Values empty;
  EXPECT_EQ(detail::debugString(&values), "map[chat_id:[12] text:[hi there] x:[1 2]]");
  EXPECT_EQ(detail::debugString(&empty), "map[]");
  EXPECT_EQ(detail::debugString(static_cast<const Values*>(nullptr)), "map[]");
}

}  // namespace
}  // namespace larkwire::test
