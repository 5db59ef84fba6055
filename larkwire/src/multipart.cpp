/*
 * Builds a multipart/form-data body as a list of pieces, each a run of text followed by at most
 * one file source, and streams them in order through Read. A part's header goes into the last
 * piece's text; a file part then attaches its source there and opens a new piece, so the closing
 * delimiter always lands in a piece without one. PartContent counts the bytes of each source and
 * makes a wrong length an error, since the total is fixed beforehand. Add the parts first, then
 * call finish, then Read; Rewind allows a second pass if every source can start over.
 */
#include "multipart.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <variant>

#include "ascii.hpp"
#include "log.hpp"
#include "out_of_memory.hpp"

namespace larkwire::detail {

// The file part's bytes: exactly `size` of them, read piece by piece. The base
// keeps the count, so a source that ends early or holds more than it announced
// fails the body before its closing delimiter goes out.
class PartContent {
 public:
  explicit PartContent(std::int64_t size) : size_(size) {}
  virtual ~PartContent() = default;
  PartContent(const PartContent&) = delete;
  PartContent& operator=(const PartContent&) = delete;

  std::int64_t size() const noexcept { return size_; }

  // Fills up to buf_size of the bytes still owed; 0 once all were given and the
  // source was found to end there.
  Result<std::size_t> read(char* buf, std::size_t buf_size) {
    std::int64_t left = size_ - pos_;
    if (left == 0) {
      // The probe waits for the read after the last byte, so a source of size 0 is probed on its
      // first read. It runs once per pass; later reads give 0 without touching the source.
      if (!checked_end_) {
        checked_end_ = true;
        auto [more, err] = holdsMore();
        if (err) return {0, err};
        if (more) return {0, tooLong()};
      }
      return {0, {}};
    }
    // Never asks for more than is owed: with 10 bytes left and a buffer of 4096 it asks for 10, so
    // surplus bytes are found by holdsMore and not sent. The inner cap keeps the cast to size_t
    // lossless where that type has 32 bits.
    std::size_t want = std::min(
        buf_size, static_cast<std::size_t>(std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max())));
    auto [n, err] = readSome(buf, want);
    if (err) return {0, err};
    if (n == 0) return {0, tooShort()};
    pos_ += static_cast<std::int64_t>(n);
    return {n, {}};
  }

  // The count goes back to zero only after the source has restarted, and the end is probed afresh
  // on the next pass.
  bool rewind() {
    if (!restart()) return false;
    pos_ = 0;
    checked_end_ = false;
    return true;
  }

 protected:
  std::int64_t position() const noexcept { return pos_; }

 private:
  // Reads up to n bytes from where the last read ended; 0 at the source's end.
  virtual Result<std::size_t> readSome(char* buf, std::size_t n) = 0;
  // True when the source has a byte after the announced ones.
  virtual Result<bool> holdsMore() = 0;
  virtual bool restart() = 0;
  virtual Error tooShort() const = 0;
  virtual Error tooLong() const = 0;

  std::int64_t size_;
  std::int64_t pos_ = 0;
  bool checked_end_ = false;
};

namespace {

constexpr std::string_view kBadFileType = "bad file type";

std::string systemMessage(int code) { return std::error_code(code, std::generic_category()).message(); }

// Bytes in memory: a FileBytes' own (borrowed) or what a stream of unknown size gave (owned).
class MemoryContent final : public PartContent {
 public:
  explicit MemoryContent(std::string_view bytes)
      : PartContent(static_cast<std::int64_t>(bytes.size())), bytes_(bytes) {}
  explicit MemoryContent(std::string owned)
      : PartContent(static_cast<std::int64_t>(owned.size())), owned_(std::move(owned)), bytes_(owned_) {}

 private:
  Result<std::size_t> readSome(char* buf, std::size_t n) override {
    auto pos = static_cast<std::size_t>(position());
    // position() never exceeds the size given to the base, so the subtraction cannot wrap.
    n = std::min(n, bytes_.size() - pos);
    std::memcpy(buf, bytes_.data() + pos, n);
    return {n, {}};
  }
  Result<bool> holdsMore() override { return {false, {}}; }
  // Nothing to move: reads go by position(), which rewind sets to zero.
  bool restart() override { return true; }
  Error tooShort() const override { return Error("upload bytes ended early", ErrorKind::IO); }
  Error tooLong() const override { return Error("upload bytes ran long", ErrorKind::IO); }

  // Must stay declared before bytes_: members are initialised in declaration order, and bytes_
  // views the string held here.
  std::string owned_;
  std::string_view bytes_;
};

// An open file, read by offset so that a resend can start over. Closed with the body.
class FileContent final : public PartContent {
 public:
  FileContent(int fd, std::int64_t size, std::string path) : PartContent(size), fd_(fd), path_(std::move(path)) {}
  ~FileContent() override { ::close(fd_); }
  // A copy would hold the same descriptor, and both destructors would close it.
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

 private:
  Result<std::size_t> readAt(char* buf, std::size_t n, std::int64_t offset) const {
    // Loops only when a signal interrupts the call. A result of 0 is the end of the file, which
    // the base judges.
    for (;;) {
      ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (got >= 0) return {static_cast<std::size_t>(got), {}};
      if (errno != EINTR) return {0, Error("read " + path_ + ": " + systemMessage(errno), ErrorKind::IO)};
    }
  }
  Result<std::size_t> readSome(char* buf, std::size_t n) override { return readAt(buf, n, position()); }
  Result<bool> holdsMore() override {
    char probe = 0;
    auto [n, err] = readAt(&probe, 1, position());
    return {n > 0, err};
  }
  bool restart() override { return true; }
  Error tooShort() const override {
    return Error("read " + path_ + ": the file shrank while it was being sent", ErrorKind::IO);
  }
  Error tooLong() const override {
    return Error("read " + path_ + ": the file grew while it was being sent", ErrorKind::IO);
  }

  int fd_;
  std::string path_;  // log-safe form, for error texts
};

// A caller's stream of known size, read only while the body is sent and never closed.
class StreamContent final : public PartContent {
 public:
  StreamContent(std::istream& in, std::int64_t size) : PartContent(size), in_(in) {
    // A seekable stream can start over for a resend; tellg reads nothing.
    try {
      // Sending begins where the stream stands now, not at its beginning, and a restart returns to
      // this same place.
      start_ = in_.tellg();
    } catch (const std::exception&) {
      start_ = std::istream::pos_type(-1);
    }
  }

 private:
  Result<std::size_t> readSome(char* buf, std::size_t n) override {
    try {
      in_.read(buf, static_cast<std::streamsize>(n));
      auto got = static_cast<std::size_t>(in_.gcount());
      // A read that meets the end sets the fail bit but still counts the bytes it got, so a short
      // read is data. If the stream goes bad after giving some bytes, those are returned and the
      // next read reports the failure.
      if (got == 0 && in_.bad()) return {0, readFailed()};
      return {got, {}};
    } catch (const std::exception&) {
      return {0, readFailed()};
    }
  }
  Result<bool> holdsMore() override {
    try {
      // peek leaves the surplus byte in the caller's stream.
      bool more = in_.peek() != std::istream::traits_type::eof();
      if (!more && in_.bad()) return {false, readFailed()};
      return {more, {}};
    } catch (const std::exception&) {
      return {false, readFailed()};
    }
  }
  bool restart() override {
    if (start_ == std::istream::pos_type(-1)) return false;
    try {
      // seekg does nothing on a stream whose fail bit is set, and an earlier short read may have
      // left it so.
      in_.clear();
      return static_cast<bool>(in_.seekg(start_));
    } catch (const std::exception&) {
      return false;
    }
  }
  Error tooShort() const override {
    return Error(
        "FileReader stream ended after " + std::to_string(position()) + " of " + std::to_string(size()) + " bytes",
        ErrorKind::IO);
  }
  Error tooLong() const override {
    return Error("FileReader stream holds more than its Size of " + std::to_string(size()) + " bytes", ErrorKind::IO);
  }
  static Error readFailed() { return Error("FileReader stream read failed", ErrorKind::IO); }

  std::istream& in_;
  std::istream::pos_type start_;
};

// A stream of unknown size, read to its end before anything is sent.
Result<std::string> readAll(std::istream& in) {
  std::string out;
  try {
    std::array<char, std::size_t{64} * 1024> chunk{};
    // The last, partial chunk is appended before the condition is tested again: 150000 bytes
    // arrive as 65536, 65536 and 18928.
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      out.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    // The fail and end bits are the normal way out of the loop; only the bad bit means lost data.
    if (in.bad()) return {{}, Error("FileReader stream read failed", ErrorKind::IO)};
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, so that running out of memory keeps its own
    // error kind.
    return {{}, Error("FileReader stream does not fit in memory", ErrorKind::Memory)};
  } catch (const std::exception&) {
    return {{}, Error("FileReader stream read failed", ErrorKind::IO)};
  }
  return {std::move(out), {}};
}

// Opens a path for reading; the size comes from the opened file itself, so the
// bytes read later are those of the file that was measured.
Result<std::unique_ptr<PartContent>> openPath(const std::string& path) {
  std::string shown = escapeControlBytes(path);
  // c_str() would be cut at the NUL, and a different file from the one named could be opened.
  if (path.find('\0') != std::string::npos) {
    return {nullptr, Error("open " + shown + ": the file path holds a NUL byte", ErrorKind::Invalid)};
  }
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {nullptr, Error("open " + shown + ": " + systemMessage(errno), ErrorKind::IO)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    int code = errno;
    ::close(fd);
    return {nullptr, Error("stat " + shown + ": " + systemMessage(code), ErrorKind::IO)};
  }
  // Only a regular file has a st_size that counts its bytes and can be read by offset, as
  // FileContent does.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // Opening a directory read-only succeeds, so the usual message for one has to be supplied
    // here.
    std::string why = S_ISDIR(st.st_mode) ? systemMessage(EISDIR) : "not a regular file";
    return {nullptr, Error("open " + shown + ": " + why, ErrorKind::IO)};
  }
  // Until FileContent exists nothing owns the descriptor, so a failed allocation must close it
  // before passing on.
  try {
    return {std::make_unique<FileContent>(fd, static_cast<std::int64_t>(st.st_size), std::move(shown)), {}};
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// One delimiter line: the first part of a body starts without the CRLF.
void appendDelimiter(std::string& out, std::string_view boundary, bool first) {
  // The CRLF belongs to the delimiter, not to the part before it. With boundary "ab" the first
  // line is "--ab" and each later one is CRLF, then "--ab".
  if (!first) out += "\r\n";
  out += "--";
  out += boundary;
  out += "\r\n";
}

void appendTextPart(std::string& out, std::string_view boundary, bool first, std::string_view name,
                    std::string_view value) {
  appendDelimiter(out, boundary, first);
  out += "Content-Disposition: form-data; name=\"";
  appendQuotedName(out, name);
  out += "\"\r\n\r\n";
  // The value goes in unescaped, so the body is well formed only if the boundary does not occur in
  // it.
  out += value;
}

void appendFileHeader(std::string& out, std::string_view boundary, bool first, std::string_view fieldname,
                      std::string_view filename) {
  appendDelimiter(out, boundary, first);
  out += "Content-Disposition: form-data; name=\"";
  appendQuotedName(out, fieldname);
  out += "\"; filename=\"";
  appendQuotedName(out, filename);
  out += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// filename is borrowed from the file value and must be used while that lives. A null content means
// there is no file part to send.
struct FilePart {
  std::string_view filename;
  std::unique_ptr<PartContent> content;
};

// The file part for each accepted kind; a URL has none and an empty value is refused.
Result<FilePart> filePart(const FileValue::Variant& file) {
  struct Visitor {
    Result<FilePart> operator()(std::monostate) const { return {{}, Error(std::string(kBadFileType))}; }
    // An empty part without an error tells make to send the value as a text field.
    Result<FilePart> operator()(const larkwire::URL&) const { return {}; }
    Result<FilePart> operator()(const StoredFile&) const { return {}; }
    Result<FilePart> operator()(const FilePath& p) const {
      auto [content, err] = openPath(p.Path);
      if (err) return {{}, err};
      return {{p.Path, std::move(content)}, {}};
    }
    Result<FilePart> operator()(const FileBytes& b) const {
      return {{b.Name, std::make_unique<MemoryContent>(std::string_view(b.Bytes))}, {}};
    }
    Result<FilePart> operator()(const FileReader& r) const {
      if (r.Reader == nullptr) return {{}, Error("FileReader has no stream")};
      if (r.Size < -1) return {{}, Error("FileReader size must be -1 or at least 0")};
      if (r.Size == -1) {
        // Read to the end now because finish needs every size before the first byte is sent.
        auto [bytes, err] = readAll(*r.Reader);
        if (err) return {{}, err};
        return {{r.Name, std::make_unique<MemoryContent>(std::move(bytes))}, {}};
      }
      return {{r.Name, std::make_unique<StreamContent>(*r.Reader, r.Size)}, {}};
    }
  };
  return std::visit(Visitor{}, file);
}

}  // namespace

Result<std::string> randomBoundary() {
  std::array<unsigned char, 30> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    // getrandom may give fewer bytes than asked or be interrupted, so the loop goes on until the
    // array is full.
    ssize_t got = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return {{}, Error("multipart boundary: getrandom: " + systemMessage(errno), ErrorKind::IO)};
    }
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: 0xa7 gives indexes 10 and 7, so "a7".
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0f];
  }
  return {std::move(out), {}};
}

void appendQuotedName(std::string& out, std::string_view name) {
  for (char c : name) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (isControl(c)) {
      // Unsigned, so that the shift gives a valid index: a line feed, 0x0a, gives 0 and 10 and is
      // written %0A.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHexDigitsUpper[byte >> 4];
      out += kHexDigitsUpper[byte & 0xf];
    } else {
      out += c;
    }
  }
}

// Defined here because destroying the pieces needs the complete PartContent, which the header only
// declares.
MultipartBody::~MultipartBody() = default;

std::unique_ptr<MultipartBody> MultipartBody::start(std::string_view boundary) {
  std::unique_ptr<MultipartBody> body(new MultipartBody());
  body->boundary_.assign(boundary);
  // There is a piece from the outset, so text() always has a last one to return.
  body->pieces_.emplace_back();
  return body;
}

std::string& MultipartBody::text() { return pieces_.back().text; }

void MultipartBody::addText(std::string_view name, std::string_view value) {
  appendTextPart(text(), boundary_, !any_part_, name, value);
  any_part_ = true;
}

Error MultipartBody::addFile(std::string_view name, const FileValue& file) {
  if (!file.IsUpload()) return Error(std::string(kBadFileType));
  // Runs before anything is appended, so a file that cannot be opened or read leaves the body as
  // it was.
  auto [part, err] = filePart(file.Value());
  if (err) return err;
  appendFileHeader(text(), boundary_, !any_part_, name, part.filename);
  any_part_ = true;
  pieces_.back().content = std::move(part.content);
  // Text is sent ahead of its piece's content, so whatever follows the file needs a new piece.
  pieces_.emplace_back();
  return {};
}

Error MultipartBody::finish() {
  text().append("\r\n--").append(boundary_).append("--\r\n");
  std::int64_t size = 0;
  for (const Piece& piece : pieces_) {
    const std::int64_t content = piece.content ? piece.content->size() : 0;
    const auto fixed = static_cast<std::int64_t>(piece.text.size());
    // Compared by subtraction because the sum itself could overflow: a caller may announce a size
    // near the maximum. If the text alone no longer fits, the right side is negative and even a
    // content of 0 is refused.
    if (content > std::numeric_limits<std::int64_t>::max() - fixed - size) {
      return Error("FileReader size is too large");
    }
    size += fixed + content;
  }
  size_ = size;
  content_type_ = "multipart/form-data; boundary=";
  content_type_ += boundary_;
  return {};
}

Result<std::unique_ptr<MultipartBody>> MultipartBody::make(
    const Params& params, std::string_view fieldname, const FileValue& file, std::string_view boundary,
    const std::vector<std::pair<std::string_view, const FileValue*>>& extra) {
  try {
    auto [part, err] = filePart(file.Value());
    if (err) return {nullptr, err};

    std::unique_ptr<MultipartBody> body = start(boundary);
    // Params is ordered by byte order of its names, which is the order on the wire.
    // A URL or a stored file goes as the text field fieldname, replacing an entry of that name.
    const Params* fields = &params;
    // Declared outside the branch because fields may point to it during the loop below. The
    // caller's params are copied only when a field has to be set.
    Params with_text;
    const auto* url = std::get_if<larkwire::URL>(&file.Value());
    const auto* stored = std::get_if<StoredFile>(&file.Value());
    if (url != nullptr || stored != nullptr) {
      with_text = params;
      with_text[std::string(fieldname)] = url != nullptr ? url->String() : stored->FileID;
      fields = &with_text;
    }
    for (const auto& [name, value] : *fields) body->addText(name, value);

    // Not done through addFile, which would call filePart again and so open the path or drain the
    // stream a second time.
    if (part.content) {
      appendFileHeader(body->text(), boundary, !body->any_part_, fieldname, part.filename);
      body->any_part_ = true;
      body->pieces_.back().content = std::move(part.content);
      body->pieces_.emplace_back();
    }
    for (const auto& [name, extra_file] : extra) {
      if (Error extra_err = body->addFile(name, *extra_file)) {
        return {nullptr, Error(std::string(name) + ": " + extra_err.message(), extra_err.kind())};
      }
    }
    if (Error finish_err = body->finish()) return {nullptr, finish_err};
    return {std::move(body), {}};
  } catch (const std::bad_alloc&) {
    return {nullptr, Error("multipart body: out of memory", ErrorKind::Memory)};
  }
}

Result<std::size_t> MultipartBody::Read(char* buf, std::size_t buf_size) {
  if (failed_) return {0, failed_};
  // Called from inside curl: nothing may be thrown through it.
  try {
    auto result = readPieces(buf, buf_size);
    if (result.error) failed_ = result.error;
    return result;
  } catch (const std::bad_alloc&) {
    failed_ = outOfMemory();
    return {0, failed_};
  } catch (...) {
    failed_ = Error("reading the upload body failed", ErrorKind::IO);
    return {0, failed_};
  }
}

// One call may cross several pieces. With 100 bytes of text, a 50-byte file, 70 bytes of closing
// text and a buffer of 64, the reads give 64, 64, 64 and 28; the third takes the file's last 22
// bytes and 42 of the closing text.
Result<std::size_t> MultipartBody::readPieces(char* buf, std::size_t buf_size) {
  std::size_t done = 0;
  while (done < buf_size && piece_ < pieces_.size()) {
    Piece& piece = pieces_[piece_];
    if (!in_content_) {
      std::size_t n = std::min(buf_size - done, piece.text.size() - text_pos_);
      std::memcpy(buf + done, piece.text.data() + text_pos_, n);
      text_pos_ += n;
      done += n;
      if (text_pos_ == piece.text.size()) {
        text_pos_ = 0;
        if (piece.content) {
          in_content_ = true;
        } else {
          ++piece_;
        }
      }
      continue;
    }
    auto [n, err] = piece.content->read(buf + done, buf_size - done);
    // Bytes already copied by this call are not reported; the error takes their place.
    if (err) return {0, err};
    // A 0 comes only after the source has passed its end check, so the text behind it cannot go
    // out before that.
    if (n == 0) {
      in_content_ = false;
      ++piece_;
    }
    done += n;
  }
  return {done, {}};
}

// After false, some sources may already be back at their start while the body's own position is
// unchanged, so the body must not be read further.
bool MultipartBody::Rewind() {
  for (Piece& piece : pieces_) {
    if (piece.content && !piece.content->rewind()) return false;
  }
  piece_ = 0;
  in_content_ = false;
  text_pos_ = 0;
  // Without this, Read would keep returning the error of the earlier pass.
  failed_ = Error();
  return true;
}

}  // namespace larkwire::detail
