// Strict parsing of multipart/form-data bodies: the exact layout a well-behaved client
// writes, so that a wire fault in the client shows up as a refusal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "form.hpp"
#include "larkwire/error.hpp"

namespace larkwire::standin::detail {

/// A file part of a multipart body.
struct UploadedFile {
  std::string field;         // the part's name
  std::string filename;      // as sent, escapes undone (may be empty)
  std::string content_type;  // the part's Content-Type value as sent
  std::string bytes;

  friend bool operator==(const UploadedFile&, const UploadedFile&) = default;
};

/// What a multipart body carried: text parts as form fields, file parts as files, each in order.
struct ParsedMultipart {
  ParsedForm fields;
  std::vector<UploadedFile> files;
};

/// The boundary named by a multipart/form-data Content-Type value (quoted or not, 1..70
/// characters of RFC 2046's set, not ending in a space). Errors are "Bad Request: ..." texts.
Result<std::string> multipartBoundary(std::string_view content_type);

/// Parses `body` framed by `boundary`: "--B" CRLF first with nothing before it, CRLF "--B" CRLF
/// between parts, CRLF "--B--" at the end followed by any epilogue (ignored). Each part has a
/// Content-Disposition "form-data" with a non-empty name; a part with a filename is a file,
/// of type application/octet-stream when it names none. Errors are "Bad Request: invalid
/// multipart body: ..." texts.
Result<ParsedMultipart> parseMultipart(std::string_view boundary, std::string_view body);

}  // namespace larkwire::standin::detail
