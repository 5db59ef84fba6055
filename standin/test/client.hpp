// Shared pieces of the stand-in's tests (the standin_test_support library): a small loopback
// client whose form and multipart bodies are written by hand (never the library's writers),
// answers read as JSON, and a wait on a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "larkwire/standin/server.hpp"

namespace larkwire::standin::testing {

/// What Reply::at gives where the answer has nothing.
inline constexpr char kAbsent[] = "<absent>";

/// One form field.
struct Field {
  std::string name, value;
};

/// One file part of a multipart body.
struct FilePart {
  std::string field, filename, content;
  std::string content_type = "application/octet-stream";
};

/// An answer; status 0 when none came.
struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;

  /// The minified JSON at `pointer` ("/result/file_path"), kAbsent when there is none.
  std::string at(std::string_view pointer) const;
  /// The text at `pointer` without its quotes.
  std::string text(std::string_view pointer) const;
};

/// Waits until `done` holds, looking again every millisecond; false once `within` has passed.
/// For what the service records, prefer its own waits (AwaitRequests, AwaitPolls).
template <class F>
bool eventually(F done, std::chrono::milliseconds within = std::chrono::seconds{20}) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

/// A made-up token of the real shape for bot 123456789; the secret part differs on every call.
std::string madeUpToken();

/// The JSON envelope of a refusal.
std::string refusal(int code, std::string_view description);

/// The bytes of a sample file from the scenarios' tests/ directory.
std::string sample(const std::string& name);

/// The fields percent-encoded as a form body, in the order given.
std::string formEncode(const std::vector<Field>& fields);

/// Text parts, then file parts, then the closing delimiter, as a client lays them out.
std::string multipartBody(std::string_view boundary, const std::vector<Field>& fields,
                          const std::vector<FilePart>& files);

/// Starts a plain-HTTP stand-in with `token`.
std::unique_ptr<Server> startServer(const std::string& token);

/// Posts `method` with form fields, or as multipart when there are files.
Reply call(const Server& server, const std::string& token, const std::string& method, const std::vector<Field>& fields,
           const std::vector<FilePart>& files = {});

/// Sends `method target` with `headers` (each line ending in CRLF) and `body` as exact bytes
/// (the Host and Connection: close headers added, and Content-Length unless `headers` frame
/// the body themselves), ends the sending side and reads the answer.
Reply rawRequest(const Server& server, std::string_view method, std::string_view target, std::string_view headers,
                 std::string_view body);

/// GETs `target` as it is.
Reply get(const Server& server, const std::string& target);

}  // namespace larkwire::standin::testing
