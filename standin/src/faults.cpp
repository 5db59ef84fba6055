// Faults a test injects: checking them, reading them from the control endpoint's JSON,
// and taking the one a request meets.
#include <simdjson.h>

#include <algorithm>
#include <type_traits>
#include <variant>

#include "json_writer.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {

namespace detail {
namespace {

constexpr auto kMaxDelay = std::chrono::hours(1);
constexpr std::int64_t kMinLargeBody = 64;
constexpr std::int64_t kMaxLargeBody = std::int64_t{16} << 30;

}  // namespace

int faultStatus(int status) { return status != 0 ? status : 200; }

// What is wrong with a fault, "" when nothing is. 1xx, 204, 205 and 304 answers carry no
// body, so a client would read the one we send as the start of the next answer.
std::string_view faultProblem(const Fault& f) {
  if (f.Count < 1) {
    return "a fault's count must be at least 1";
  }
  if (f.Delay.count() < 0 || f.Delay > kMaxDelay) {
    return "a fault's delay must be 0 to one hour";
  }
  if (hasControlByte(f.Method)) {
    return "a fault's method holds a control character";
  }
  auto bad_status = [](int status) {
    return status != 0 && (status < 200 || status > 599 || status == 204 || status == 205 || status == 304);
  };
  return std::visit(
      [&]<class Kind>(const Kind& send) -> std::string_view {
        if constexpr (std::is_same_v<Kind, faults::Answer> || std::is_same_v<Kind, faults::EmptyBody> ||
                      std::is_same_v<Kind, faults::LargeBody>) {
          if (bad_status(send.Status)) {
            return "a fault's status must be 0 or 200..599 other than 204, 205 and 304";
          }
        }
        if constexpr (std::is_same_v<Kind, faults::Answer>) {
          if (faultStatus(send.Status) == 200 && send.Body.empty()) {
            return "a fault's answer of status 200 needs a body";
          }
        }
        if constexpr (std::is_same_v<Kind, faults::LargeBody>) {
          if (send.Bytes < kMinLargeBody || send.Bytes > kMaxLargeBody) {
            return "a fault's large body must be 64 bytes to 16 GiB";
          }
        }
        return "";
      },
      f.Send);
}

// The bytes [offset, offset + n) of the envelope a LargeBodyBytes fault sends: a string
// result of "a"s, padded so that the whole text is exactly `total` bytes.
std::string largeBodyPiece(std::size_t offset, std::size_t n, std::size_t total) {
  static constexpr std::string_view kHead = R"({"ok":true,"result":")";
  static constexpr std::string_view kTail = R"("})";
  std::string out(n, 'a');
  for (std::size_t i = offset; i < offset + n && i < kHead.size(); ++i) {
    out[i - offset] = kHead[i];
  }
  for (std::size_t i = std::max(offset, total - kTail.size()); i < offset + n; ++i) {
    out[i - offset] = kTail[i - (total - kTail.size())];
  }
  return out;
}

// Reads a fault from the control endpoint's JSON; errors are "Bad Request: ..." texts. The
// keys are flat ("status", "body", "cut_body", ...); at most one of the flags, or
// "large_body_bytes", says what is sent, and "status" and "body" go only where they mean something.
Result<Fault> faultFromJSON(std::string_view body) {
  auto bad = [](std::string text) { return Result<Fault>{{}, Error("Bad Request: " + std::move(text))}; };
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc) != simdjson::SUCCESS) {
    return bad("the fault is not valid JSON");
  }
  simdjson::dom::object obj;
  if (doc.get(obj) != simdjson::SUCCESS) {
    return bad("the fault must be a JSON object");
  }
  Fault f;
  int status = 0;
  std::string answer_body;
  std::int64_t large_bytes = 0;
  bool cut = false;
  bool drop = false;
  bool not_json = false;
  bool empty = false;
  bool drop_after_headers = false;
  for (const simdjson::dom::key_value_pair member : obj) {
    const std::string_view key = member.key;
    const simdjson::dom::element value = member.value;
    auto text = [&](std::string& out) {
      std::string_view s;
      if (value.get(s) != simdjson::SUCCESS) {
        return false;
      }
      out = std::string(s);
      return true;
    };
    auto number = [&](std::int64_t& out) { return value.get(out) == simdjson::SUCCESS; };
    auto flag = [&](bool& out) { return value.get(out) == simdjson::SUCCESS; };
    std::int64_t n = 0;
    bool ok = true;
    const char* kind = "";
    if (key == "method") {
      ok = text(f.Method), kind = "a string";
    } else if (key == "body") {
      ok = text(answer_body), kind = "a string";
    } else if (key == "status") {
      ok = number(n) && n >= 0 && n <= 999, kind = "an integer 0..999";
      status = static_cast<int>(n);
    } else if (key == "delay_ms") {
      ok = number(n) && n >= 0 && n <= std::chrono::milliseconds(kMaxDelay).count(), kind = "an integer 0..3600000";
      f.Delay = std::chrono::milliseconds(n);
    } else if (key == "count") {
      ok = number(n) && n >= 1 && n <= 1'000'000'000, kind = "an integer 1..1000000000";
      f.Count = static_cast<int>(n);
    } else if (key == "cut_body") {
      ok = flag(cut), kind = "true or false";
    } else if (key == "drop_connection") {
      ok = flag(drop), kind = "true or false";
    } else if (key == "not_json") {
      ok = flag(not_json), kind = "true or false";
    } else if (key == "empty_body") {
      ok = flag(empty), kind = "true or false";
    } else if (key == "drop_after_headers") {
      ok = flag(drop_after_headers), kind = "true or false";
    } else if (key == "large_body_bytes") {
      ok = number(large_bytes), kind = "an integer";
    } else {
      std::string quoted;
      appendJSONString(quoted, key);
      return bad("unknown fault key " + quoted);
    }
    if (!ok) {
      return bad("fault key \"" + std::string(key) + "\" must be " + kind);
    }
  }

  // The keys that say what is sent, each with whether "status" and "body" may go with it.
  struct Shape {
    const char* key;
    bool set;
    bool takes_status;
    bool takes_body;
    faults::Send send;
  };
  const Shape shapes[] = {
      {"cut_body", cut, false, false, faults::CutBody{}},
      {"drop_connection", drop, false, false, faults::DropConnection{}},
      {"not_json", not_json, false, false, faults::NotJSON{}},
      {"empty_body", empty, true, false, faults::EmptyBody{.Status = status}},
      {"drop_after_headers", drop_after_headers, false, false, faults::DropAfterHeaders{}},
      {"large_body_bytes", large_bytes != 0, true, false, faults::LargeBody{.Status = status, .Bytes = large_bytes}},
  };
  const Shape* chosen = nullptr;
  for (const Shape& shape : shapes) {
    if (!shape.set) {
      continue;
    }
    if (chosen != nullptr) {
      return bad("fault keys \"" + std::string(chosen->key) + "\" and \"" + shape.key + "\" cannot go together");
    }
    chosen = &shape;
  }
  const bool has_status = status != 0 && status != 200;
  if (chosen == nullptr) {
    if (has_status || !answer_body.empty()) {
      f.Send = faults::Answer{.Status = status, .Body = std::move(answer_body)};
    }  // else the method's own answer, perhaps delayed
    return {std::move(f), {}};
  }
  if (has_status && !chosen->takes_status) {
    return bad("fault keys \"" + std::string(chosen->key) + "\" and \"status\" cannot go together");
  }
  if (!answer_body.empty() && !chosen->takes_body) {
    return bad("fault keys \"" + std::string(chosen->key) + "\" and \"body\" cannot go together");
  }
  f.Send = chosen->send;
  return {std::move(f), {}};
}

}  // namespace detail

std::optional<Fault> Server::Impl::takeFault(std::string_view method, bool bot_request) {
  std::lock_guard lock(mutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->Method.empty() ? it->Method != method : !bot_request) {
      continue;
    }
    Fault f = *it;
    if (--it->Count <= 0) {
      faults.erase(it);
    }
    return f;
  }
  return std::nullopt;
}

Error Server::InjectFault(Fault fault) {
  if (const std::string_view problem = detail::faultProblem(fault); !problem.empty()) {
    return detail::standinError(std::string(problem));
  }
  std::lock_guard lock(impl_->mutex);
  impl_->faults.push_back(std::move(fault));
  return {};
}

void Server::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

}  // namespace larkwire::standin
