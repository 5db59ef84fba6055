// A bot method call as the handlers see it: typed access to its fields, one reader that
// keeps a call's first error, and the answer envelope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "form.hpp"
#include "larkwire/error.hpp"
#include "multipart.hpp"

namespace larkwire::standin::detail {

/// An answer to a bot request: status and JSON body.
struct Answer {
  int status = 200;
  std::string body;

  /// {"ok":true,"result":<result_json>}.
  static Answer ok(std::string_view result_json);
  /// {"ok":true,"result":<result_json>,"description":...}, as some methods answer.
  static Answer ok(std::string_view result_json, std::string_view description);
  /// {"ok":false,"error_code":status,"description":...} with that status.
  static Answer failure(int status, std::string_view description);
  /// The failure an error from Call carries (its status, else 400).
  static Answer failure(const Error& err);
};

/// A bot method call: the method name, its fields and uploaded files, with typed access.
class Call {
 public:
  Call(std::string method, ParsedForm fields, std::vector<UploadedFile> files = {})
      : method_(std::move(method)), fields_(std::move(fields)), files_(std::move(files)) {}

  const std::string& method() const { return method_; }
  const ParsedForm& fields() const { return fields_; }
  const std::vector<UploadedFile>& files() const { return files_; }
  /// The first file part named `name`, nullptr when absent.
  const UploadedFile* file(std::string_view name) const;
  /// The first value of `name`, nullptr when absent.
  const std::string* find(std::string_view name) const;
  /// A required text: absent or empty gives "Bad Request: <name> is empty", invalid UTF-8
  /// "Bad Request: strings must be encoded in UTF-8".
  Result<std::string> text(std::string_view name) const;
  /// A required integer: absent or empty gives "Bad Request: <name> is empty", anything but an
  /// optional "-" and decimal digits within 64 bits (a fraction after them is dropped)
  /// "Bad Request: <name> must be a number".
  Result<std::int64_t> integer(std::string_view name) const;
  /// An optional integer: `fallback` when absent or empty, otherwise as integer().
  Result<std::int64_t> optionalInteger(std::string_view name, std::int64_t fallback) const;
  /// An optional flag: `fallback` when absent or empty, else as readFlag reads it; never an error.
  Result<bool> optionalFlag(std::string_view name, bool fallback) const;
  /// A required finite real in decimal or exponent form: absent or empty gives
  /// "Bad Request: <name> is empty", anything else "Bad Request: <name> must be a number".
  Result<double> real(std::string_view name) const;

 private:
  std::string method_;
  ParsedForm fields_;
  std::vector<UploadedFile> files_;
};

/// Reads a call's parameters one after another and keeps the first error: once one is kept,
/// later reads give an empty value without reading, so a call with several faults is refused
/// for the first one its handler reads, and the handler checks failed() once per run of reads.
class Params {
 public:
  explicit Params(const Call& call) : call_(call) {}

  /// As Call::text, Call::integer, ... of the same name.
  std::string text(std::string_view name) { return failed() ? std::string() : take(call_.text(name)); }
  std::int64_t integer(std::string_view name) { return failed() ? 0 : take(call_.integer(name)); }
  std::int64_t optionalInteger(std::string_view name, std::int64_t fallback) {
    return failed() ? 0 : take(call_.optionalInteger(name, fallback));
  }
  bool optionalFlag(std::string_view name, bool fallback) {
    return failed() ? false : take(call_.optionalFlag(name, fallback));
  }
  double real(std::string_view name) { return failed() ? 0 : take(call_.real(name)); }

  /// The value of a read made by other means; its error is kept when it is the first.
  template <class T>
  T take(Result<T> read) {
    keep(std::move(read.error));
    return std::move(read.value);
  }
  /// Keeps `err` when no error is kept yet.
  void keep(Error err) {
    if (!failed() && err) {
      error_ = std::move(err);
    }
  }

  bool failed() const { return static_cast<bool>(error_); }
  const Error& error() const { return error_; }
  /// The answer to the call refused for the kept error.
  Answer failure() const { return Answer::failure(error_); }

 private:
  const Call& call_;
  Error error_;
};

/// A flag as the service reads it: trimmed and lower-cased, "true", "yes" and "1" are true,
/// anything else false.
bool readFlag(std::string_view text);

/// "Bad Request: <name> <what>".
Error fieldError(std::string_view name, std::string_view what);

}  // namespace larkwire::standin::detail
