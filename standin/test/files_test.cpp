// File queries over real loopback HTTP: getFile and the download link it leads to, and the
// chat user's profile photos.
#include <gtest/gtest.h>
#include <httplib.h>

#include "client.hpp"

namespace larkwire::standin {
namespace {

using testing::call;
using testing::kAbsent;
using testing::refusal;

// Used both for method calls and for building download links, which carry the same token in their
// path.
constexpr char kFilesToken[] = "123456789:files-test-made-up-secret-012345678";

// One server serves every test of the suite, so files uploaded by one test are still stored when
// the next one runs. Tests should therefore look only at ids they obtained themselves or at seeded
// ones, not at totals of stored files.
class StandinFiles : public ::testing::Test {
 protected:
  // Ownership leaves the unique_ptr here and ends with the delete in TearDownTestSuite, which does
  // nothing if the start gave a null pointer.
  static void SetUpTestSuite() { server_ = testing::startServer(kFilesToken).release(); }
  static void TearDownTestSuite() { delete server_; }
  static Server& server() { return *server_; }
  static testing::Reply send(const std::string& method, const std::vector<testing::Field>& fields,
                             const std::vector<testing::FilePart>& files = {}) {
    return call(*server_, kFilesToken, method, fields, files);
  }
  // The profile photo tests pass this same number as user_id, because the chat's id is also its
  // user's id.
  static std::string chat() { return std::to_string(server_->Options().ChatID); }

 private:
  static inline Server* server_ = nullptr;
};

TEST_F(StandinFiles, GetFileNamesAPathThatServesTheExactBytes) {
  const std::string image = testing::sample("image.jpg");
  // The file name carries a directory, yet the path wanted below is only "documents/file_"
  // followed by something ending in ".jpg": the extension is kept and the sender's directory is
  // not.
  const testing::Reply sent = send("sendDocument", {{"chat_id", chat()}}, {{"document", "tests/image.jpg", image}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // Read with text, not at, because the id goes back as a form value and must not carry JSON
  // quotes.
  const std::string uploaded = sent.text("/result/document/file_id");

  struct Case {
    const char* name;
    std::string file_id;
    std::string want_directory;
    std::string want_extension;
  };
  const Case cases[] = {
      {"seeded photo", server().Seeds().PhotoFileID, "photos/", ".png"},
      {"seeded document", server().Seeds().DocumentFileID, "documents/", ".txt"},
      {"seeded voice", server().Seeds().VoiceFileID, "voice/", ".oga"},
      {"uploaded document", uploaded, "documents/", ".jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Reply r = send("getFile", {{"file_id", c.file_id}});
    // ASSERT leaves the whole test, not just this case, so the remaining cases are skipped after a
    // failure.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.text("/result/file_id"), c.file_id);
    EXPECT_NE(r.at("/result/file_unique_id"), kAbsent);
    const std::string path = r.text("/result/file_path");
    EXPECT_TRUE(path.starts_with(c.want_directory + "file_") && path.ends_with(c.want_extension)) << path;
    EXPECT_EQ(send("getFile", {{"file_id", c.file_id}}).body, r.body);  // the path stays

    const testing::Reply download = testing::get(server(), "/file/bot" + std::string(kFilesToken) + "/" + path);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.content_type, "application/octet-stream");
    // at gives the JSON number as text, so the length is turned into text for the comparison.
    EXPECT_EQ(std::to_string(download.body.size()), r.at("/result/file_size"));
  }
  // Only the uploaded file can be compared byte by byte, since its source is at hand; for the
  // seeded ones the size has to do.
  const testing::Reply r = send("getFile", {{"file_id", uploaded}});
  EXPECT_EQ(testing::get(server(), "/file/bot" + std::string(kFilesToken) + "/" + r.text("/result/file_path")).body,
            image);
}

TEST_F(StandinFiles, GetFileRefusesWhatItDoesNotStore) {
  EXPECT_EQ(send("getFile", {{"file_id", "AgACAgIAAxkBAAIBnothingstoredunderthisid"}}).body,
            refusal(400, "Bad Request: invalid file_id"));
  // An empty file_id and a missing one get the same refusal, unlike an id that is present but
  // unknown.
  EXPECT_EQ(send("getFile", {{"file_id", ""}}).body, refusal(400, "Bad Request: file_id is empty"));
  EXPECT_EQ(send("getFile", {}).body, refusal(400, "Bad Request: file_id is empty"));

  // A file given by URL was never fetched: it has neither a size nor a path.
  const testing::Reply sent = send("sendPhoto", {{"chat_id", chat()}, {"photo", "https://example.com/a.jpg"}});
  ASSERT_EQ(sent.status, 200) << sent.body;
  // The file still has an id that getFile accepts; only the fields that depend on stored bytes are
  // left out of the answer.
  const testing::Reply r = send("getFile", {{"file_id", sent.text("/result/photo/0/file_id")}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.at("/result/file_path"), kAbsent);
  EXPECT_EQ(r.at("/result/file_size"), kAbsent);
}

TEST_F(StandinFiles, DownloadLinksRefuseWrongTokensAndStrangePaths) {
  const testing::Reply named = send("getFile", {{"file_id", server().Seeds().StickerFileID}});
  ASSERT_EQ(named.status, 200);
  const std::string path = named.text("/result/file_path");
  // Ends in a slash, so joining it with a path gives the plain link, and adding one more slash
  // makes the double-slash case.
  const std::string base = "/file/bot" + std::string(kFilesToken) + "/";
  struct Case {
    const char* name;
    std::string target;
    int want_status;
  };
  // A wrong token gives 401, while an empty one gives 404 like an unknown path. Dot segments are
  // refused even where resolving them would lead back to the real file, as in "stickers/../"
  // before the path. In the escaped-slash case "stickers%2F" plus the bare file name decodes to
  // the very link of the first case, hence 200.
  const Case cases[] = {
      {"the link", base + path, 200},
      {"a query is ignored", base + path + "?x=1", 200},
      {"wrong token", "/file/bot123456789:wrong/" + path, 401},
      {"empty token", "/file/bot/" + path, 404},
      {"no path", base, 404},
      {"unknown path", base + "stickers/file_999.png", 404},
      {"dot-dot segment", base + "stickers/../" + path, 404},
      {"dot segment", base + "./" + path, 404},
      {"double slash", base + "/" + path, 404},
      {"trailing slash", base + path + "/", 404},
      {"escaped dot-dot", base + "stickers/%2e%2e/" + path, 404},
      {"escaped slash, undone before the path is read", base + "stickers%2F" + path.substr(path.find('/') + 1), 200},
      {"a bad escape", base + "stickers%2" + path.substr(path.find('/') + 1), 404},
      {"a system path", base + "../../../../etc/passwd", 404},
      {"an absolute path", base + "/etc/passwd", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // get sends the target without encoding it, so the dots and percent signs reach the server as
    // written here.
    const testing::Reply r = testing::get(server(), c.target);
    EXPECT_EQ(r.status, c.want_status);
    if (c.want_status != 200) {
      EXPECT_EQ(r.body, refusal(c.want_status, c.want_status == 401 ? "Unauthorized" : "Not Found"));
    }
  }
  // call can only post to a bot method, so the download link is posted to directly. The path is
  // the one that gave 200 above, which leaves the method as the reason for the 405.
  httplib::Client client("127.0.0.1", server().Port());
  auto posted = client.Post(base + path, "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
}

TEST_F(StandinFiles, ProfilePhotosHonourOffsetAndLimit) {
  const testing::Reply all = send("getUserProfilePhotos", {{"user_id", chat()}});
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_EQ(all.at("/result/total_count"), "2");
  for (const char* picture : {"/result/photos/0", "/result/photos/1"}) {
    SCOPED_TRACE(picture);
    // Starts again at 0 for each picture, so the smallest size must be above zero and each later
    // one larger than the one before.
    std::int64_t last_size = 0;
    for (const char* size : {"/0", "/1", "/2"}) {
      const std::string at = std::string(picture) + size;
      EXPECT_EQ(all.at(at + "/width"), all.at(at + "/height"));
      // If the field is missing, stoll gets "<absent>" and throws, which gtest reports as a
      // failure of this test.
      const std::int64_t file_size = std::stoll(all.at(at + "/file_size"));
      EXPECT_GT(file_size, last_size);
      last_size = file_size;
      const testing::Reply file = send("getFile", {{"file_id", all.text(at + "/file_id")}});
      EXPECT_EQ(file.at("/result/file_size"), all.at(at + "/file_size"));
    }
    // With sizes 0 to 2 read above, a missing index 3 shows that there are exactly three.
    EXPECT_EQ(all.at(std::string(picture) + "/3"), kAbsent);
  }
  EXPECT_EQ(all.at("/result/photos/0/0/width"), "160");
  EXPECT_EQ(all.at("/result/photos/0/2/width"), "640");

  // Kept as minified JSON so that the expected arrays can be put together as text: "[" + first +
  // "," + second + "]" is just what at gives for both.
  const std::string first = all.at("/result/photos/0");
  const std::string second = all.at("/result/photos/1");
  struct Case {
    const char* name;
    std::vector<testing::Field> fields;
    std::string want_photos;
  };
  // With two photos, offset 1 leaves the second and offset 5 leaves none. Limit 101 is not refused
  // but lowered, and still covers both. total_count stays 2 throughout, as it counts the photos
  // the user has and not those returned.
  const Case cases[] = {
      {"offset", {{"offset", "1"}}, "[" + second + "]"},
      {"limit", {{"limit", "1"}}, "[" + first + "]"},
      {"limit 0 clamps to 1", {{"limit", "0"}}, "[" + first + "]"},
      {"limit over 100 clamps", {{"limit", "101"}}, "[" + first + "," + second + "]"},
      {"offset past the end", {{"offset", "5"}}, "[]"},
      {"negative offset counts as 0", {{"offset", "-1"}, {"limit", "1"}}, "[" + first + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<testing::Field> fields = c.fields;
    fields.push_back({"user_id", chat()});
    const testing::Reply r = send("getUserProfilePhotos", fields);
    EXPECT_EQ(r.at("/result/total_count"), "2");
    EXPECT_EQ(r.at("/result/photos"), c.want_photos);
  }
}

// 123456789 is the bot's own id, the part of the token before the colon. A known user without
// photos gets an empty list, whereas the unknown user 42 is refused.
TEST_F(StandinFiles, ProfilePhotosOfOtherUsers) {
  EXPECT_EQ(send("getUserProfilePhotos", {{"user_id", "123456789"}}).body,
            R"({"ok":true,"result":{"total_count":0,"photos":[]}})");  // the bot has none
  EXPECT_EQ(send("getUserProfilePhotos", {{"user_id", "42"}}).body, refusal(400, "Bad Request: user not found"));
  EXPECT_EQ(send("getUserProfilePhotos", {}).body, refusal(400, "Bad Request: user_id is empty"));
  // The user is valid here, so the refusal can only come from the limit: text that is no number is
  // refused, while numbers out of range are clamped.
  EXPECT_EQ(send("getUserProfilePhotos", {{"user_id", chat()}, {"limit", "x"}}).body,
            refusal(400, "Bad Request: limit must be a number"));
}

}  // namespace
}  // namespace larkwire::standin
