// A small loopback client for the stand-in's tests: form and multipart bodies written by hand
// (never the library's writers) and answers read as JSON.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <simdjson.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "larkwire/standin/server.hpp"

namespace larkwire::standin::testing {

constexpr char kAbsent[] = "<absent>";

/// One form field.
struct Field {
  std::string name, value;
};

/// One file part of a multipart body.
struct FilePart {
  std::string field, filename, content;
};

/// An answer; status 0 when none came.
struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;

  /// The minified JSON at `pointer` ("/result/file_path"), kAbsent when there is none.
  std::string at(std::string_view pointer) const {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(body).get(doc) != simdjson::SUCCESS) {
      return "<not JSON>";
    }
    simdjson::dom::element e;
    if (doc.at_pointer(pointer).get(e) != simdjson::SUCCESS) {
      return kAbsent;
    }
    return simdjson::minify(e);
  }
  /// The text at `pointer` without its quotes.
  std::string text(std::string_view pointer) const {
    std::string json = at(pointer);
    return json.size() >= 2 && json.front() == '"' ? json.substr(1, json.size() - 2) : json;
  }
};

/// The JSON envelope of a refusal.
inline std::string refusal(int code, std::string_view description) {
  return R"({"ok":false,"error_code":)" + std::to_string(code) + R"(,"description":")" + std::string(description) +
         R"("})";
}

inline std::string sample(const std::string& name) {
  std::ifstream in(std::string(LARKWIRE_SAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string formEncode(const std::vector<Field>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const Field& f : fields) {
    if (!out.empty()) {
      out += '&';
    }
    for (const std::string* s : {&f.name, &f.value}) {
      for (const unsigned char c : *s) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      if (s == &f.name) {
        out += '=';
      }
    }
  }
  return out;
}

/// Text parts, then file parts, then the closing delimiter, as a client lays them out.
inline std::string multipartBody(std::string_view boundary, const std::vector<Field>& fields,
                                 const std::vector<FilePart>& files) {
  std::string body;
  auto delimiter = [&] {
    body += body.empty() ? "--" : "\r\n--";
    body += boundary;
    body += "\r\n";
  };
  for (const Field& f : fields) {
    delimiter();
    body += "Content-Disposition: form-data; name=\"" + f.name + "\"\r\n\r\n" + f.value;
  }
  for (const FilePart& f : files) {
    delimiter();
    body += "Content-Disposition: form-data; name=\"" + f.field + "\"; filename=\"" + f.filename + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n" + f.content;
  }
  return body + "\r\n--" + std::string(boundary) + "--\r\n";
}

/// Starts a plain-HTTP stand-in with `token`.
inline std::unique_ptr<Server> startServer(const std::string& token) {
  auto [server, err] = Server::Start({.Token = token, .TLS = false});
  EXPECT_FALSE(err) << err;
  return std::move(server);
}

/// Posts `method` with form fields, or as multipart when there are files.
inline Reply call(const Server& server, const std::string& token, const std::string& method,
                  const std::vector<Field>& fields, const std::vector<FilePart>& files = {}) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));
  const std::string target = "/bot" + token + "/" + method;
  httplib::Result res = [&] {
    if (files.empty()) {
      return client.Post(target, formEncode(fields), "application/x-www-form-urlencoded");
    }
    constexpr char kBoundary[] = "standin-test-boundary-5f0e1d2c3b4a";
    return client.Post(target, multipartBody(kBoundary, fields, files),
                       std::string("multipart/form-data; boundary=") + kBoundary);
  }();
  if (!res) return {};
  return {res->status, res->body, res->get_header_value("Content-Type")};
}

/// GETs `target` as it is.
inline Reply get(const Server& server, const std::string& target) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_url_encode(false);
  auto res = client.Get(target);
  if (!res) return {};
  return {res->status, res->body, res->get_header_value("Content-Type")};
}

}  // namespace larkwire::standin::testing
