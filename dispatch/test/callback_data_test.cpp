// The callback-data packer: what it packs, what it refuses, what it reads back, and its filter.
#include <larkwire/dispatch.hpp>

#include "router_fixture.hpp"

namespace larkwire::dispatch::callback_data_test {
namespace {

// Checks a packer that writes a struct's listed members as colon-separated text behind a prefix
// and reads them back, and a router that picks a handler by that packer. The tables pair inputs
// with the exact data or error text expected, so a change of wording fails them too. The last test
// sends presses through a router, where data that does not unpack goes on to the fallback.
enum class Side : std::int8_t { Left = -1, Right = 1 };

struct Vote {
  std::string Choice;
  std::int64_t Poll = 0;
  bool Final = false;
  Side Where = Side::Left;
  std::uint8_t Small = 0;
};

// The order of these member pointers is the order of the fields in the data, and errors count from
// 1 in it: Small is "field 5".
const CallbackPacker<Vote> kVote("vote", &Vote::Choice, &Vote::Poll, &Vote::Final, &Vote::Where, &Vote::Small);

TEST(CallbackPacker, PacksFieldsInOrderAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* about;
    Vote in;
    std::string want;
    std::string error;
  };
  // Prefix and separators count towards the limit: "vote:" is 5 bytes, then 51 letters, then
  // ":1:1:1:9" is 8, exactly 64. One more letter is refused.
  const Case cases[] = {
      {"every kind of field", {"yes", -7, true, Side::Right, 255}, "vote:yes:-7:1:1:255", ""},
      {"an empty text", {"", 0, false, Side::Left, 0}, "vote::0:0:-1:0", ""},
      {"exactly 64 bytes",
       {std::string(51, 'a'), 1, true, Side::Right, 9},
       "vote:" + std::string(51, 'a') + ":1:1:1:9",
       ""},
      {"65 bytes",
       {std::string(52, 'a'), 1, true, Side::Right, 9},
       "",
       "callback data of \"vote\": 65 bytes, more than the 64 a button holds"},
      {"a field holding the separator",
       {"a:b", 1, true, Side::Right, 0},
       "",
       "callback data of \"vote\": field 1 holds the separator \":\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    auto [data, err] = kVote.Pack(c.in);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(static_cast<bool>(err), !c.error.empty());
    EXPECT_EQ(data, c.want);
    if (err) continue;
    auto [back, back_err] = kVote.Unpack(data);
    ASSERT_FALSE(back_err) << back_err;
    EXPECT_EQ(back.Choice, c.in.Choice);
    EXPECT_EQ(back.Poll, c.in.Poll);
    EXPECT_EQ(back.Final, c.in.Final);
    EXPECT_EQ(back.Where, c.in.Where);
    EXPECT_EQ(back.Small, c.in.Small);
  }
}

TEST(CallbackPacker, ForeignDataIsAnError) {
  struct Case {
    std::string data, error;
  };
  // The prefix must end at a separator or at the end of the data, so "voter:" is foreign while a
  // bare "vote" has 0 fields. A trailing separator opens a sixth, empty field. The last row holds
  // a single field, yet reports its length: size is checked before fields are counted.
  const Case cases[] = {
      {"poll:yes:1:1:1:2", "callback data: not packed by \"vote\""},
      {"voter:yes:1:1:1:2", "callback data: not packed by \"vote\""},
      {"vote", "callback data of \"vote\": 0 fields, it packs 5"},
      {"vote:yes:1:1:1", "callback data of \"vote\": 4 fields, it packs 5"},
      {"vote:yes:1:1:1:2:", "callback data of \"vote\": 6 fields, it packs 5"},
      {"vote:yes:x:1:1:2", "callback data of \"vote\": field 2 does not read: \"x\""},
      {"vote:yes:+1:1:1:2", "callback data of \"vote\": field 2 does not read: \"+1\""},
      {"vote:yes:99999999999999999999:1:1:2",
       "callback data of \"vote\": field 2 does not read: \"99999999999999999999\""},
      {"vote:yes:1:2:1:2", "callback data of \"vote\": field 3 does not read: \"2\""},
      {"vote:yes:1:1:1:256", "callback data of \"vote\": field 5 does not read: \"256\""},
      {"vote:yes:1:1:1:-1", "callback data of \"vote\": field 5 does not read: \"-1\""},
      {"vote:yes:1:1:1:", "callback data of \"vote\": field 5 does not read: \"\""},
      {"vote:" + std::string(60, 'a'), "callback data: 65 bytes, more than the 64 a button holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto [value, err] = kVote.Unpack(c.data);
    EXPECT_EQ(err.message(), c.error);
    // Choice is empty even where "yes" was readable and a later field failed, so a failed read
    // does not hand out what it had read.
    EXPECT_EQ(value.Choice, "");
  }
}

TEST(CallbackPacker, BadPrefixesAreRefused) {
  struct Empty {};
  struct Case {
    std::string prefix, error;
  };
  const Case cases[] = {
      {"", "callback data: the prefix is empty"},
      {"a:b", "callback data: the prefix \"a:b\" holds the separator \":\""},
      {std::string(65, 'p'),
       "callback data: the prefix \"" + std::string(65, 'p') + "\" is longer than the 64 bytes data holds"},
  };
  // The constructor takes a bad prefix without complaint and the later calls report it. Unpacking
  // the 65-byte prefix still gives the prefix error, not the one about data length.
  for (const auto& c : cases) {
    const CallbackPacker<Empty> packer(c.prefix);
    EXPECT_EQ(packer.Pack({}).error.message(), c.error);
    EXPECT_EQ(packer.Unpack(c.prefix).error.message(), c.error);
    EXPECT_EQ(packer.Presses().error().message(), c.error);
  }
  // With no fields the data is the prefix alone, without a separator.
  const CallbackPacker<Empty> bare("menu");
  EXPECT_EQ(bare.Pack({}).value, "menu");
  EXPECT_FALSE(bare.Unpack("menu").error);
}

class CallbackRoutes : public router_testing::RouterSuite {};

TEST_F(CallbackRoutes, HandlerGetsTheUnpackedValueAndFields) {
  std::vector<std::string> got;
  Router router;
  router.OnCallback(kVote, [&](Context& ctx, const Vote& v) {
    got.push_back(v.Choice + "/" + std::to_string(v.Poll));
    // Fields holds the raw texts after the prefix, counted from 0, so at(1) is the poll, "3".
    got.emplace_back(ctx.Matched().Fields.at(1));
  });
  router.Fallback([&](Context& ctx) { got.push_back("fallback " + ctx.Update().CallbackQuery->Data); });
  EXPECT_EQ(router.Kinds(), std::vector<std::string>{"callback_query"});
  router.Handle(theBot(), router_testing::pressOf(kVote.Pack({"no", 3, false, Side::Left, 0}).value));
  // The prefix fits but field 2 does not read, which counts as no match: the press reaches the
  // fallback.
  router.Handle(theBot(), router_testing::pressOf("vote:no:x:0:-1:0"));
  router.Handle(theBot(), router_testing::pressOf("voter:no:3:0:-1:0"));
  EXPECT_EQ(got, (std::vector<std::string>{"no/3", "3", "fallback vote:no:x:0:-1:0", "fallback voter:no:3:0:-1:0"}));
}

}  // namespace
}  // namespace larkwire::dispatch::callback_data_test
