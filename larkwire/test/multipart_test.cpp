/*
 * Checks the multipart/form-data body that carries a request's text fields and one file. Most
 * tests build a body with a fixed boundary, drain it through Read in small pieces, and compare the
 * result with text assembled by hand from the part and delimiter helpers. The others cover what is
 * refused when the body is made, content that turns out not to match its size while being read,
 * the release of the file's descriptor, and the random boundary. Streams and files are created by
 * each test and have to outlive the bodies that read them.
 */
#include "multipart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "test_support.hpp"

namespace larkwire {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixed, so that whole expected bodies can be spelled out and compared byte for byte.
constexpr std::string_view kBoundary = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";

// A file in a fresh temporary directory, removed with it.
class TempDir {
 public:
  // mkdtemp overwrites the six X's in place, so the pattern has to be a mutable string, and it
  // returns that same buffer.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "larkwire-multipart-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // A copy would remove the directory a second time, and the first one destroyed would take it
  // away from the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The temporary ofstream is destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before a test opens the path.
  std::string write(const std::string& name, std::string_view bytes) const {
    std::string path = (path_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the whole body in pieces of `piece` bytes; stops at the first error.
struct Drained {
  // On an error this still holds what was read before it, which the failure tests inspect.
  std::string bytes;
  Error error;
};
// Zero bytes without an error means the end of the body. Does not rewind, so a second drain needs
// a Rewind first.
Drained drain(detail::MultipartBody& body, std::size_t piece) {
  Drained out;
  std::string buf(piece, '\0');
  for (;;) {
    auto [n, err] = body.Read(buf.data(), buf.size());
    if (err) {
      out.error = err;
      return out;
    }
    if (n == 0) return out;
    out.bytes.append(buf.data(), n);
  }
}

// EXPECT_FALSE does not stop the test, so callers check for null before using the body. The
// std::move is required: a structured binding is not moved implicitly on return, and a unique_ptr
// cannot be copied.
std::unique_ptr<detail::MultipartBody> make(const Params& params, std::string_view fieldname, const FileValue& file) {
  auto [body, err] = detail::MultipartBody::make(params, fieldname, file, kBoundary);
  EXPECT_FALSE(err) << err;
  return std::move(body);
}

// Ends right after the value: the line break that follows belongs to the next delimiter, not to
// the part.
std::string textPart(std::string_view name, std::string_view value) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(value);
}

// Puts the names in as given, so a name that needs escaping has to be passed already escaped.
std::string filePart(std::string_view field, std::string_view filename, std::string_view bytes) {
  return "Content-Disposition: form-data; name=\"" + std::string(field) + "\"; filename=\"" + std::string(filename) +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(bytes);
}

// The delimiter of the first part, of every later part, and the closing one.
std::string first() { return "--" + std::string(kBoundary) + "\r\n"; }
// The leading line break closes the part before it, which is why first() has none.
std::string next() { return "\r\n--" + std::string(kBoundary) + "\r\n"; }
std::string closing() { return "\r\n--" + std::string(kBoundary) + "--\r\n"; }

TEST(MultipartBody, WritesEveryKindOfFileByteForByte) {
  TempDir dir;
  // The explicit length keeps the NUL at index 4 from cutting the content to four bytes. The line
  // break and dashes imitate the start of a delimiter, which must pass through as plain data.
  const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\r\n--not a boundary", 28);
  std::string path = dir.write("image.jpg", jpeg);
  std::istringstream known("stream bytes");
  std::istringstream unknown(std::string(100000, 'u'));
  auto url = URL::Parse("https://example.org/cat.jpg?size=big");
  ASSERT_FALSE(url.error) << url.error;
  const Params fields{{"chat_id", "42"}, {"caption", "a cat"}};

  struct Case {
    const char* name;
    Params params;
    std::string fieldname;
    FileValue file;
    std::string want;
  };
  // Text parts are expected in key order, not in the order written: caption comes before chat_id
  // although `fields` lists chat_id first. The file part follows all of them, while a URL is
  // sorted in among them under its own key.
  const Case cases[] = {
      {"path, named by the path as given", fields, "photo", FilePath{path},
       first() + textPart("caption", "a cat") + next() + textPart("chat_id", "42") + next() +
           filePart("photo", path, jpeg) + closing()},
      {"bytes", fields, "document", FileBytes{"notes.txt", "hello"},
       first() + textPart("caption", "a cat") + next() + textPart("chat_id", "42") + next() +
           filePart("document", "notes.txt", "hello") + closing()},
      {"stream of known size",
       {{"chat_id", "42"}},
       "audio",
       FileReader{"song.mp3", &known, 12},
       first() + textPart("chat_id", "42") + next() + filePart("audio", "song.mp3", "stream bytes") + closing()},
      {"stream of unknown size, read to its end",
       {{"chat_id", "42"}},
       "voice",
       FileReader{"v.ogg", &unknown, -1},
       first() + textPart("chat_id", "42") + next() + filePart("voice", "v.ogg", std::string(100000, 'u')) + closing()},
      {"no text fields: the file part comes first",
       {},
       "photo",
       FileBytes{"", ""},
       first() + filePart("photo", "", "") + closing()},
      {"URL: a text field in its name's place, replacing an entry, no file part",
       {{"caption", "c"}, {"photo", "old"}, {"reply_to_message_id", "7"}},
       "photo",
       url.value,
       first() + textPart("caption", "c") + next() + textPart("photo", "https://example.org/cat.jpg?size=big") +
           next() + textPart("reply_to_message_id", "7") + closing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = make(c.params, c.fieldname, c.file);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->contentType(), "multipart/form-data; boundary=" + std::string(kBoundary));
    // Size is exact even for the stream given as -1, whose 100000 bytes are counted before the
    // first Read here.
    EXPECT_EQ(body->Size(), static_cast<std::int64_t>(c.want.size()));
    // One byte at a time stops at every position, 7 cuts across part edges at uneven places, and
    // 65536 takes a short body in one go but still needs several reads for the 100000-byte stream.
    for (std::size_t piece : {1, 7, 65536}) {
      SCOPED_TRACE(piece);
      auto got = drain(*body, piece);
      EXPECT_FALSE(got.error) << got.error;
      EXPECT_EQ(got.bytes, c.want);
      ASSERT_TRUE(body->Rewind());  // a resend starts over with the same bytes
    }
  }
}

TEST(MultipartBody, QuotesNamesSoTheyCannotEndTheHeaderLine) {
  struct Case {
    std::string_view name, want;
  };
  // Backslash and quote get a backslash in front, control bytes become % and two uppercase hex
  // digits, and bytes beyond ASCII stay as they are. So the three bytes backslash, quote, line
  // feed come out as the seven characters \\\"%0A.
  constexpr Case cases[] = {
      {R"(back\slash)", R"(back\\slash)"},
      {R"(say "hi".jpg)", R"(say \"hi\".jpg)"},
      {"a\rb", "a%0Db"},
      {"evil\r\nContent-Type: text/html", "evil%0D%0AContent-Type: text/html"},
      {"\\\"\n", "\\\\\\\"%0A"},
      {std::string_view("a\0b", 3), "a%00b"},
      {"\x01\x1f\x7f", "%01%1F%7F"},
      {"tab\there", "tab%09here"},
      {"plain é.jpg", "plain é.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name(c.name);
    FileValue file = FileBytes{name, "x"};  // the body borrows its bytes
    // The same name serves as text key, file field and filename, so one body checks the escaping
    // in all three places. The text entry stays beside the file part, unlike with a URL, which
    // replaces it.
    auto body = make({{name, "v"}}, name, file);
    ASSERT_NE(body, nullptr);
    std::string want_name = "name=\"" + std::string(c.want) + "\"";
    EXPECT_EQ(drain(*body, 4096).bytes, first() + "Content-Disposition: form-data; " + want_name + "\r\n\r\nv" +
                                            next() + "Content-Disposition: form-data; " + want_name + "; filename=\"" +
                                            std::string(c.want) +
                                            "\"\r\nContent-Type: application/octet-stream\r\n\r\nx" + closing());
  }
}

// A stream buffer whose every read fails.
class BrokenBuf : public std::streambuf {
 protected:
  // std::istream's read functions catch this and set badbit, as the stream's exception mask is
  // left at its default, so the reader sees a failed stream and not an exception.
  int_type underflow() override { throw std::runtime_error("device gone"); }
};

TEST(MultipartBody, RefusesWhatItCannotSendBeforeAnyByte) {
  TempDir dir;
  BrokenBuf broken_buf;
  std::istream broken(&broken_buf);
  std::istringstream fine("abc");
  std::string missing = (dir.path() / "nothere.jpg").string();
  std::string dir_path = dir.path().string();
  struct Case {
    const char* name;
    FileValue file;
    std::string want;
    ErrorKind kind;
  };
  // INT64_MAX fits on its own but overflows once the headers and delimiters around the file are
  // added. The stream of unknown size fails already in make, because its length can only be
  // learned by reading it.
  const Case cases[] = {
      {"nothing", FileValue(), "bad file type", ErrorKind::Invalid},
      {"a missing path", FilePath{missing}, "open " + missing + ": No such file or directory", ErrorKind::IO},
      {"a directory", FilePath{dir_path}, "open " + dir_path + ": Is a directory", ErrorKind::IO},
      {"a device", FileValue("/dev/null"), "open /dev/null: not a regular file", ErrorKind::IO},
      {"a path with a NUL byte", FilePath{std::string("a\0b", 3)}, "open a\\x00b: the file path holds a NUL byte",
       ErrorKind::Invalid},
      {"a reader without a stream", FileReader{"f", nullptr, 3}, "FileReader has no stream", ErrorKind::Invalid},
      {"a size below -1", FileReader{"f", &fine, -2}, "FileReader size must be -1 or at least 0", ErrorKind::Invalid},
      {"a size that overflows the body", FileReader{"f", &fine, INT64_MAX}, "FileReader size is too large",
       ErrorKind::Invalid},
      {"an unknown size whose stream fails", FileReader{"f", &broken, -1}, "FileReader stream read failed",
       ErrorKind::IO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [body, err] = detail::MultipartBody::make({{"chat_id", "1"}}, "photo", c.file, kBoundary);
    EXPECT_EQ(body, nullptr);
    EXPECT_THAT(err, HasError(c.want));
    EXPECT_EQ(err.kind(), c.kind);
  }
  EXPECT_EQ(fine.tellg(), 0);  // refused before the stream was touched
}

TEST(MultipartBody, FailsBeforeTheClosingDelimiterWhenTheContentDisagreesWithItsSize) {
  TempDir dir;
  std::istringstream short_stream("abc");
  std::istringstream long_stream("abc");
  std::string shrinking = dir.write("shrinking.bin", "0123456789");
  std::string growing = dir.write("growing.bin", "0123456789");
  struct Case {
    const char* name;
    FileValue file;
    std::function<void()> change;  // run after the body was made
    std::string want;
  };
  // Sizes are fixed when the body is made: "abc" declared as 10 bytes runs out after 3, and
  // declared as 2 has one left over. The files start at 10 bytes and become 4 and 14.
  const Case cases[] = {
      {"a stream shorter than its Size",
       FileReader{"f", &short_stream, 10},
       {},
       "FileReader stream ended after 3 of 10 bytes"},
      {"a stream longer than its Size",
       FileReader{"f", &long_stream, 2},
       {},
       "FileReader stream holds more than its Size of 2 bytes"},
      {"a file that shrank", FilePath{shrinking}, [&] { std::filesystem::resize_file(shrinking, 4); },
       "read " + shrinking + ": the file shrank while it was being sent"},
      {"a file that grew", FilePath{growing}, [&] { std::ofstream(growing, std::ios::app) << "more"; },
       "read " + growing + ": the file grew while it was being sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = make({{"chat_id", "1"}}, "document", c.file);
    ASSERT_NE(body, nullptr);
    // Has to come after make; changed earlier, the file would simply be measured at its new size
    // and nothing would disagree.
    if (c.change) c.change();
    auto got = drain(*body, 3);
    EXPECT_THAT(got.error, HasError(c.want));
    EXPECT_EQ(got.error.kind(), ErrorKind::IO);
    // Only the closing delimiter has dashes right after the boundary, so their absence shows that
    // a receiver cannot take the cut-off body for a complete one.
    EXPECT_THAT(got.bytes, Not(HasSubstr(std::string(kBoundary) + "--")));
    EXPECT_LT(static_cast<std::int64_t>(got.bytes.size()), body->Size());
    // The failure sticks: a later read cannot finish the body.
    char more[16];
    EXPECT_THAT(body->Read(more, sizeof more).error, HasError(c.want));
  }
}

TEST(MultipartBody, ClosesThePathFileWithTheBody) {
  TempDir dir;
  std::string path = dir.write("f.bin", "abc");
  // Counts this process's open descriptors through Linux's /proc. The iterator's own descriptor is
  // in every count, so it cancels out when counts are compared.
  auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  auto before = open_files();
  {
    auto body = make({}, "document", FilePath{path});
    // The file is already open before any Read, and takes exactly one descriptor.
    EXPECT_EQ(open_files(), before + 1);
  }
  EXPECT_EQ(open_files(), before);
}

TEST(MultipartBoundary, IsSixtyLowercaseHexDigitsFreshEachTime) {
  auto [a, err_a] = detail::randomBoundary();
  auto [b, err_b] = detail::randomBoundary();
  ASSERT_FALSE(err_a) << err_a;
  ASSERT_FALSE(err_b) << err_b;
  // MatchesRegex has to match the whole string, so a longer boundary fails as well.
  EXPECT_THAT(a, ::testing::MatchesRegex("[0-9a-f]{60}"));
  // Sixty hex digits are 240 bits, so two random draws being equal by chance is not a practical
  // concern.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace larkwire
