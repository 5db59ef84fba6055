// Text fields and a file built from fuzz bytes go through the library's multipart writer,
// read in fuzz-chosen pieces, and back through the stand-in's multipart parser: the same
// fields, the same file name and bytes. The writer escapes backslash and double quote and
// writes every control byte of a name as % and two hex digits (CR as %0D); the parser
// refuses a part without a name, and only that refusal is accepted. A stream whose size
// is wrong must fail the body with the stream's error text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "larkwire/src/multipart.hpp"
#include "standin/src/multipart.hpp"

namespace {

using larkwire::Error;
using larkwire::Params;
using larkwire::fuzz::Bytes;
using larkwire::fuzz::check;
namespace detail = larkwire::detail;
namespace standin = larkwire::standin::detail;

// The shape of the writer's own boundaries: 60 lowercase hex digits.
constexpr std::string_view kBoundary = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

// A name as the parser gives it back: CR and LF arrive as the writer spelled them.
std::string sentName(std::string_view name) {
  // Every control byte (NUL to 0x1f, and 0x7f) goes out as % and two uppercase hex digits,
  // so that no name can end its header line or carry a byte a header may not hold.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the whole body in pieces of piece bytes (0: one read of all of it).
larkwire::Result<std::string> readAll(detail::MultipartBody& body, std::size_t piece) {
  std::string out;
  std::vector<char> buf(piece == 0 ? static_cast<std::size_t>(body.Size()) + 1 : piece);
  for (;;) {
    auto [n, err] = body.Read(buf.data(), buf.size());
    if (err) {
      return {out, err};
    }
    if (n == 0) {
      return {out, {}};
    }
    out.append(buf.data(), n);
  }
}

void checkBoundaries() {
  auto [boundary, err] = detail::randomBoundary();
  check(!err && boundary.size() == 60 && boundary.find_first_not_of("0123456789abcdef") == std::string::npos,
        "a fresh boundary is not 60 lowercase hex digits", boundary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  if (in.empty()) {
    checkBoundaries();
  }

  Params params;
  const int count = in.byte() % 5;
  for (int i = 0; i < count; ++i) {
    std::string name = in.text(64);
    params[std::move(name)] = in.text(200);
  }
  const std::string fieldname = in.text(32);
  const std::string filename = in.text(64);
  const std::uint8_t kind = in.byte();
  const std::size_t piece = in.byte();
  const std::string bytes(in.rest());

  // 0: bytes in memory; 1: a stream of unknown size; 2: a stream of its exact size;
  // 3: a stream announced one byte short; 4: one byte long.
  std::istringstream stream(bytes);
  std::int64_t announced = static_cast<std::int64_t>(bytes.size());
  larkwire::FileValue file;
  switch (kind % 5) {
    case 0:
      file = larkwire::FileBytes{filename, bytes};
      break;
    case 1:
      file = larkwire::FileReader{filename, &stream, -1};
      break;
    default:
      announced += kind % 5 == 3 ? -1 : kind % 5 == 4 ? 1 : 0;
      file = larkwire::FileReader{filename, &stream, announced};
      break;
  }
  if (announced == -1) {
    announced = 0;  // an empty stream announced one short reads as one of unknown size
  }
  auto [body, make_err] = detail::MultipartBody::make(params, fieldname, file, kBoundary);
  check(!make_err, "the writer refused a body", make_err.message());
  check(body->contentType() == "multipart/form-data; boundary=" + std::string(kBoundary), "the wrong content type",
        body->contentType());
  auto [named, named_err] = standin::multipartBoundary(body->contentType());
  check(!named_err && named == kBoundary, "the content type does not name the boundary", named_err.message());

  auto [wire, read_err] = readAll(*body, piece);
  if (announced != static_cast<std::int64_t>(bytes.size())) {
    const std::string want =
        announced > static_cast<std::int64_t>(bytes.size())
            ? "FileReader stream ended after " + std::to_string(bytes.size()) + " of " + std::to_string(announced) +
                  " bytes"
            : "FileReader stream holds more than its Size of " + std::to_string(announced) + " bytes";
    check(read_err && read_err.message() == want, "a wrong stream size is not reported as such",
          read_err.message() + " / want " + want);
    auto [n, again] = body->Read(wire.data(), wire.size());  // a failed body stays failed
    check(n == 0 && again.message() == read_err.message(), "a failed body read on");
    return 0;
  }
  check(!read_err, "reading the body failed", read_err.message());
  check(static_cast<std::int64_t>(wire.size()) == body->Size(), "the body's size is not what it holds");
  check(body->Rewind(), "a body of memory or a seekable stream does not rewind");
  auto [again, again_err] = readAll(*body, 0);
  check(!again_err && again == wire, "a rewound body reads differently");

  // A value holding the delimiter ends its part early: that is why boundaries are random.
  const std::string delimiter = "\r\n--" + std::string(kBoundary);
  bool ambiguous = bytes.find(delimiter) != std::string::npos;
  for (const auto& [name, value] : params) {
    ambiguous = ambiguous || value.find(delimiter) != std::string::npos;
  }
  if (ambiguous) {
    return 0;
  }

  bool refused_name = sentName(fieldname).empty();
  for (const auto& [name, value] : params) {
    refused_name = refused_name || name.empty();
  }
  auto [parts, parse_err] = standin::parseMultipart(kBoundary, wire);
  if (refused_name) {
    const std::string& why = parse_err.message();
    check(parse_err && why == "Bad Request: invalid multipart body: a part without a name",
          "a body with a part without a name is not refused as such", why);
    return 0;
  }
  check(!parse_err, "the writer's body does not parse", parse_err.message());
  standin::ParsedForm want;
  for (const auto& [name, value] : params) {
    want.emplace_back(sentName(name), value);
  }
  check(parts.fields == want, "the parsed text fields differ from those written");
  check(parts.files.size() == 1, "not one file part");
  const standin::UploadedFile want_file{sentName(fieldname), sentName(filename), "application/octet-stream", bytes};
  check(parts.files[0] == want_file, "the parsed file part differs from the one written",
        parts.files[0].field + " / " + parts.files[0].filename);
  return 0;
}
