// The requests and calls the stand-in records for tests: kept within their caps, read and
// awaited through the test API.
#include <simdjson.h>

#include <algorithm>

#include "ascii.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {

namespace detail {

namespace {

// The bytes of `raw` with each "%XX" escape undone, and where each starts in `raw` (plus one
// entry for the end). A "%" without two hex digits stands for itself.
struct Decoded {
  std::string text;
  std::vector<std::size_t> at;
};

Decoded decodeWithOffsets(std::string_view raw, std::size_t base) {
  Decoded d;
  for (std::size_t i = 0; i < raw.size();) {
    d.at.push_back(base + i);
    const int hi = raw[i] == '%' && i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(raw[i + 2]) : -1;
    if (lo >= 0) {
      d.text += static_cast<char>(hi * 16 + lo);
      i += 3;
    } else {
      d.text += raw[i];
      ++i;
    }
  }
  d.at.push_back(base + raw.size());
  return d;
}

}  // namespace

std::string redactTarget(std::string_view target, std::string_view token) {
  // The target is searched as the service reads it, with its escapes undone, so that no
  // spelling of the token stays: the spans of the raw target found are replaced whole.
  const std::size_t question = std::min(target.find('?'), target.size());
  const Decoded path = decodeWithOffsets(target.substr(0, question), 0);
  const Decoded query =
      question < target.size() ? decodeWithOffsets(target.substr(question + 1), question + 1) : Decoded{};
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::string_view prefix : {"/bot", "/file/bot"}) {
    if (!path.text.starts_with(prefix)) {
      continue;
    }
    const std::size_t end = std::min(path.text.find('/', prefix.size()), path.text.size());
    if (end > prefix.size()) {
      spans.emplace_back(path.at[prefix.size()], path.at[end]);
    }
    break;
  }
  for (const Decoded* d : {&path, &query}) {
    for (std::size_t at = token.empty() ? std::string::npos : d->text.find(token); at != std::string::npos;
         at = d->text.find(token, at + token.size())) {
      spans.emplace_back(d->at[at], d->at[at + token.size()]);
    }
  }
  std::sort(spans.begin(), spans.end());
  std::string out;
  std::size_t done = 0;
  for (const auto& [from, to] : spans) {
    if (from < done) {
      done = std::max(done, to);  // overlaps the span just replaced
      continue;
    }
    out.append(target.substr(done, from - done));
    out += "<token>";
    done = to;
  }
  out.append(target.substr(done));
  return out;
}

}  // namespace detail

namespace {

constexpr std::size_t kMaxRecorded = 10000;
constexpr std::size_t kMaxRecordedBytes = std::size_t{256} << 20;

}  // namespace

void Server::Impl::record(RecordedRequest r) {
  {
    std::lock_guard lock(mutex);
    recorded_bytes += r.Body.size();
    requests.push_back(std::move(r));
    while (requests.size() > kMaxRecorded || (recorded_bytes > kMaxRecordedBytes && requests.size() > 1)) {
      recorded_bytes -= requests.front().Body.size();
      requests.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::recordCall(const detail::Call& call, const detail::Answer& answer) {
  BotCall c{.Method = call.method(), .Params = call.fields(), .Status = answer.status};
  std::size_t bytes = 0;
  for (const auto& [name, value] : c.Params) {
    bytes += name.size() + value.size();
  }
  for (const detail::UploadedFile& f : call.files()) {
    c.Files.push_back({.Field = f.field,
                       .FileName = f.filename,
                       .ContentType = f.content_type.empty() ? "application/octet-stream" : f.content_type,
                       .Size = f.bytes.size()});
  }
  if (answer.status != 200) {
    simdjson::dom::parser parser;
    std::string_view description;
    if (parser.parse(answer.body)["description"].get(description) == simdjson::SUCCESS) {
      c.Description = std::string(description);
    }
  }
  if (page) {
    page->noteCall(c, answer.body);
  }
  {
    std::lock_guard lock(mutex);
    call_bytes += bytes;
    calls.push_back(std::move(c));
    while (calls.size() > kMaxRecorded || (call_bytes > kMaxRecordedBytes && calls.size() > 1)) {
      for (const auto& [name, value] : calls.front().Params) {
        call_bytes -= name.size() + value.size();
      }
      calls.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::clearRecords() {
  std::lock_guard lock(mutex);
  requests.clear();
  recorded_bytes = 0;
  calls.clear();
  call_bytes = 0;
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->requests.begin(), impl_->requests.end()};
}

void Server::ClearRequests() { impl_->clearRecords(); }

std::vector<BotCall> Server::Calls() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->calls.begin(), impl_->calls.end()};
}

bool Server::AwaitCalls(std::string_view method, std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(impl_->mutex);
  auto answered = [&] {
    return static_cast<std::size_t>(std::count_if(impl_->calls.begin(), impl_->calls.end(), [&](const BotCall& c) {
      return method.empty() || c.Method == method;
    }));
  };
  return impl_->recorded_cv.wait_for(lock, within, [&] { return impl_->stopping || answered() >= count; }) &&
         !impl_->stopping;
}

bool Server::AwaitRequests(std::string_view method, std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(impl_->mutex);
  auto recorded = [&] {
    if (method.empty()) {
      return impl_->requests.size();
    }
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                                  [&](const RecordedRequest& r) { return r.BotMethod == method; }));
  };
  return impl_->recorded_cv.wait_for(lock, within, [&] { return impl_->stopping || recorded() >= count; }) &&
         !impl_->stopping;
}

std::string BotCall::Param(std::string_view name) const {
  for (const auto& [key, value] : Params) {
    if (key == name) {
      return value;
    }
  }
  return "";
}

}  // namespace larkwire::standin
