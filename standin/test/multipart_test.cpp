/*
 * Follows a multipart upload through its two steps. multipartBoundary takes the boundary out of
 * the Content-Type, and parseMultipart uses a boundary to split the body into text fields and
 * uploaded files. The steps are tested apart, so the body tests pass their boundary in directly.
 * Each step returns its result with an Error, and the refusals are compared by their full message,
 * so a layout refused for the wrong reason also fails.
 */
#include "multipart.hpp"

#include <gtest/gtest.h>

namespace larkwire::standin::detail {
namespace {

struct BoundaryCase {
  const char* name;
  // A view only, so the text behind it must outlive the table.
  std::string_view content_type;
  std::string want;  // the boundary, or the error text
  bool ok;
};

TEST(StandinMultipartBoundary, ComesFromTheContentTypeQuotedOrNot) {
  constexpr const char* kBad =
      "Bad Request: invalid multipart body: the boundary must be 1 to 70 letters, digits or "
      "'()+_,-./:=? (no space at the end)";
  const std::string seventy(70, 'b');
  const std::string seventy_one(71, 'b');
  // Named strings, not temporaries, since BoundaryCase keeps only a view: a string built inside
  // the table would be gone before the loop reads it.
  const std::string at_most = "multipart/form-data; boundary=" + seventy;
  const std::string too_long = "multipart/form-data; boundary=" + seventy_one;
  // Quoting decides which characters may appear. A slash is accepted inside quotes but makes an
  // unquoted value malformed, and a backslash in quotes is dropped, so a\'b gives a'b. An empty
  // quoted value parses and then fails the length rule, while a bare "boundary=" is already
  // malformed. The limit falls between 70 characters, accepted, and 71, refused.
  const BoundaryCase cases[] = {
      {"token", "multipart/form-data; boundary=0123abcdef", "0123abcdef", true},
      {"no space before it", "multipart/form-data;boundary=x", "x", true},
      {"parameter name in any case", "multipart/form-data; BOUNDARY=x; charset=utf-8", "x", true},
      {"quoted, with characters a token cannot hold", R"(multipart/form-data; boundary="a b/c:d=e?")", "a b/c:d=e?",
       true},
      {"quoted with an escape", R"(multipart/form-data; boundary="a\'b")", "a'b", true},
      {"70 characters", at_most, seventy, true},
      {"71 characters", too_long, kBad, false},
      {"empty quoted", R"(multipart/form-data; boundary="")", kBad, false},
      {"quoted ending in a space", R"(multipart/form-data; boundary="ab ")", kBad, false},
      {"quoted with a character outside the set", R"(multipart/form-data; boundary="a@b")", kBad, false},
      {"missing", "multipart/form-data", "Bad Request: invalid multipart body: no boundary in the Content-Type", false},
      {"missing beside others", "multipart/form-data; charset=utf-8",
       "Bad Request: invalid multipart body: no boundary in the Content-Type", false},
      {"named twice", "multipart/form-data; boundary=a; boundary=b",
       "Bad Request: invalid multipart body: the Content-Type names two boundaries", false},
      {"unquoted with a slash", "multipart/form-data; boundary=a/b",
       "Bad Request: invalid multipart body: malformed Content-Type parameters", false},
      {"unclosed quote", R"(multipart/form-data; boundary="ab)",
       "Bad Request: invalid multipart body: malformed Content-Type parameters", false},
      {"no value", "multipart/form-data; boundary=",
       "Bad Request: invalid multipart body: malformed Content-Type parameters", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [boundary, err] = multipartBoundary(c.content_type);
    EXPECT_EQ(static_cast<bool>(err), !c.ok);
    // One column serves both outcomes: the boundary when the case is good, the error text when it
    // is not.
    EXPECT_EQ(c.ok ? boundary : err.message(), c.want);
  }
}

struct MultipartGoodCase {
  const char* name;
  std::string boundary;
  std::string body;
  // Fields and files are separate lists, so order is checked within each list but not between a
  // field and a file.
  ParsedForm fields;
  // Each entry gives the field name, file name, content type and content, in that order.
  std::vector<UploadedFile> files;
};

TEST(StandinMultipart, ReadsTextPartsAndFilePartsInOrder) {
  // The delimiter for boundary B is CRLF, two dashes and B. This content holds CRLF--A, with the
  // wrong letter, and CRLF-B, with one dash too few, so a search for less than the whole delimiter
  // would cut it short. The length of 13 keeps the leading NUL.
  const std::string binary("\0\r\n--A\r\n-B\xff--", 13);  // near-delimiters inside the content
  // A filename parameter is what makes a part a file. The CRLF before a delimiter belongs to the
  // delimiter, not to the content: "42\r\n--B" gives "42", and a CRLF right after the blank line
  // gives an empty value. File names keep their path, as in tests/image.jpg, and lose only the
  // escaping backslashes. Text after the closing delimiter is ignored, even straight after its
  // dashes, as in "--B--more".
  const MultipartGoodCase cases[] = {
      {"the layout clients write",
       "B",
       "--B\r\nContent-Disposition: form-data; name=\"chat_id\"\r\n\r\n42\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nTest\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"tests/image.jpg\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n" +
           binary + "\r\n--B--\r\n",
       {{"chat_id", "42"}, {"caption", "Test"}},
       {{"photo", "tests/image.jpg", "application/octet-stream", binary}}},
      {"file part alone",
       "xyz",
       "--xyz\r\nContent-Disposition: form-data; name=\"document\"; filename=\"a.txt\"\r\nContent-Type: "
       "text/plain\r\n\r\n"
       "hi\r\n--xyz--\r\n",
       {},
       {{"document", "a.txt", "text/plain", "hi"}}},
      {"escaped quote and backslash in names",
       "b",
       "--b\r\nContent-Disposition: form-data; name=\"a\\\"b\\\\c\"\r\n\r\nv\r\n"
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\\\"y\\\\z.jpg\"\r\nContent-Type: "
       "image/jpeg\r\n\r\n"
       "\r\n--b--\r\n",
       {{"a\"b\\c", "v"}},
       {{"f", "x\"y\\z.jpg", "image/jpeg", ""}}},
      {"a boundary with spaces and punctuation",
       "a b'()+_,-./:=?",
       "--a b'()+_,-./:=?\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n\r\n--a b'()+_,-./:=?--\r\n",
       {{"t", ""}},
       {}},
      {"header names in any case, unread headers and a token name",
       "B",
       "--B\r\ncontent-disposition: Form-Data; name=text\r\nX-Other: 1\r\n\r\nhello\r\n"
       "--B\r\nCONTENT-DISPOSITION:form-data;name=\"text\"\r\n\r\nagain\r\n--B--\r\n",
       {{"text", "hello"}, {"text", "again"}},
       {}},
      {"blank lines after the closing delimiter",
       "B",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n\r\n",
       {{"a", "1"}},
       {}},
      {"nothing after the closing delimiter",
       "B",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--",
       {{"a", "1"}},
       {}},
      {"other epilogue bytes",
       "B",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--more",
       {{"a", "1"}},
       {}},
      {"a file part without Content-Type is octet-stream",
       "B",
       "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.jpg\"\r\n\r\n1\r\n--B--\r\n",
       {},
       {{"photo", "a.jpg", "application/octet-stream", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [body, err] = parseMultipart(c.boundary, c.body);
    // A failed parse ends the whole test here, so the later cases do not run.
    ASSERT_FALSE(err) << err;
    EXPECT_EQ(body.fields, c.fields);
    EXPECT_EQ(body.files, c.files);
  }
}

struct MultipartBadCase {
  const char* name;
  std::string body;
  // Holds only the ending of the message; the shared prefix is added in the comparison.
  const char* want;  // after "Bad Request: invalid multipart body: "
};

TEST(StandinMultipart, RefusesEveryMalformedLayout) {
  // One good part without the CRLF that would end its content, so a case can choose what follows.
  // Used alone it has no closing delimiter; with "\r\n--Bx\r\n" added it meets a bad later
  // delimiter.
  const std::string part = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1";
  // The place of a fault decides its message. "--B " and "--BB" at the start count as a boundary
  // that does not match, while "--B" with a bare LF, or "--Bx" later on, counts as a delimiter
  // without its CRLF. A body of only "--B--" is well delimited but has no parts. An empty name is
  // treated like a missing one, and a header line that starts with a space is refused instead of
  // being joined to the line before.
  const MultipartBadCase cases[] = {
      {"another boundary", "--C\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--C--\r\n",
       "the first delimiter does not match the boundary"},
      {"a longer boundary", "--BB\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--BB--\r\n",
       "the first delimiter does not match the boundary"},
      {"a preamble", "hello\r\n" + part + "\r\n--B--\r\n", "data before the first delimiter"},
      {"a blank line first", "\r\n" + part + "\r\n--B--\r\n", "data before the first delimiter"},
      {"empty body", "", "data before the first delimiter"},
      {"no closing delimiter", part, "missing closing delimiter"},
      {"closing delimiter without its dashes", part + "\r\n--B\r\n", "missing closing delimiter"},
      {"a delimiter with padding", "--B \r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n",
       "the first delimiter does not match the boundary"},
      {"a later delimiter with other text", part + "\r\n--Bx\r\n\r\n--B--\r\n", "a delimiter is not followed by CRLF"},
      {"bare LF line ends", "--B\nContent-Disposition: form-data; name=\"a\"\n\n1\n--B--\n",
       "a delimiter is not followed by CRLF"},
      {"only the closing delimiter", "--B--\r\n", "a body without parts"},
      {"a part without a name", "--B\r\nContent-Disposition: form-data\r\n\r\n1\r\n--B--\r\n", "a part without a name"},
      {"a part with an empty name", "--B\r\nContent-Disposition: form-data; name=\"\"\r\n\r\n1\r\n--B--\r\n",
       "a part without a name"},
      {"a part without Content-Disposition", "--B\r\nContent-Type: text/plain\r\n\r\n1\r\n--B--\r\n",
       "a part without Content-Disposition"},
      {"a part that is not form-data", "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--B--\r\n",
       "a part is not form-data"},
      {"a name given twice", "--B\r\nContent-Disposition: form-data; name=\"a\"; name=\"b\"\r\n\r\n1\r\n--B--\r\n",
       "a part's Content-Disposition repeats \"name\""},
      {"two Content-Disposition headers",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Disposition: form-data; "
       "name=\"b\"\r\n\r\n1\r\n--B--\r\n",
       "a part has two Content-Disposition headers"},
      {"an unclosed quote", "--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--B--\r\n",
       "a malformed Content-Disposition"},
      {"a header line without a colon", "--B\r\nContent-Disposition form-data\r\n\r\n1\r\n--B--\r\n",
       "a malformed part header line"},
      {"a folded header line",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\nX-A: 1\r\n more\r\n\r\n1\r\n--B--\r\n",
       "a malformed part header line"},
      {"headers that never end", "--B\r\nContent-Disposition: form-data; name=\"a\"",
       "a part's headers do not end with an empty line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [body, err] = parseMultipart("B", c.body);
    // Nothing is checked about the parsed body after an error, only the message.
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), std::string("Bad Request: invalid multipart body: ") + c.want);
  }
}

}  // namespace
}  // namespace larkwire::standin::detail
