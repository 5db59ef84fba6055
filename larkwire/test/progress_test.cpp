// Upload progress: a file config's Progress and UploadFile's callback, against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

class UploadProgress : public testing::StandinSuite {
 protected:
  // The body of the last upload the service received, by its size.
  static std::int64_t lastBodySize() {
    auto requests = server().Requests();
    // With no request recorded this gives -1, a size no callback can report, so the comparisons
    // that use it fail instead of reading past an empty list.
    return requests.empty() ? -1 : static_cast<std::int64_t>(requests.back().Body.size());
  }

  // Each call must name the full body size as its total, and the sent count may repeat but not
  // fall. The ASSERT here ends only this helper, so a caller carries on after it.
  static void expectWholeAndMonotonic(const Calls& calls, std::int64_t body_size) {
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calls[i].second, body_size);
      EXPECT_LE(calls[i].first, calls[i].second);
      if (i > 0) {
        EXPECT_GE(calls[i].first, calls[i - 1].first);
      }
    }
    EXPECT_EQ(calls.back().first, body_size);
  }
};

TEST_F(UploadProgress, ReportsEveryByteOfAFileConfigsBody) {
  auto b = bot();
  ASSERT_TRUE(b);
  Calls calls;
  auto cfg = NewDocumentUpload(server().Options().ChatID,
                               FileBytes{.Name = "big.bin", .Bytes = std::string(std::size_t{1} << 20, 'x')});
  cfg.Progress = [&](std::int64_t sent, std::int64_t total) {
    if (total > 0) calls.emplace_back(sent, total);  // curl reports 0 of 0 before it knows
  };
  auto [msg, err] = b->Send(cfg);
  ASSERT_FALSE(err) << err;
  // The file alone is 1 MiB (1048576 bytes), and the multipart framing around it makes the body
  // larger. The totals are compared with the body, so progress that counted just the file's bytes
  // would fail.
  EXPECT_GT(lastBodySize(), std::int64_t{1} << 20);
  expectWholeAndMonotonic(calls, lastBodySize());
}

TEST_F(UploadProgress, ReportsAnUploadFileBodyAndLeavesOthersSilent) {
  auto b = bot();
  ASSERT_TRUE(b);
  Calls calls;
  auto [env, err] = b->UploadFile("sendDocument", {{"chat_id", std::to_string(server().Options().ChatID)}}, "document",
                                  FileBytes{.Name = "a.txt", .Bytes = std::string(5000, 'a')},
                                  [&](std::int64_t sent, std::int64_t total) {
                                    if (total > 0) calls.emplace_back(sent, total);
                                  });
  ASSERT_FALSE(err) << err;
  expectWholeAndMonotonic(calls, lastBodySize());

  // A config without a callback still uploads.
  auto cfg = NewDocumentUpload(server().Options().ChatID, FileBytes{.Name = "b.txt", .Bytes = "b"});
  // This upload has to come after the checks on calls, because lastBodySize() reads the newest
  // request and would then give the size of this one.
  EXPECT_FALSE(b->Send(cfg).error);
}

}  // namespace
}  // namespace larkwire
