// The requests and calls the stand-in records for tests: kept within their caps, read and
// awaited through the test API.
#include <malloc.h>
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

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The heap block of a text; a short one is kept inside its handle.
std::size_t heap(const std::string& s) {
  static const std::size_t kInline = std::string().capacity();
  return s.capacity() > kInline ? s.capacity() + 1 : 0;
}

std::size_t heap(const Pairs& list) {
  std::size_t n = list.capacity() * sizeof(Pairs::value_type);
  for (const auto& [name, value] : list) {
    n += heap(name) + heap(value);
  }
  return n;
}

// What one record costs in its deque besides itself: its share of the deque's block map.
constexpr std::size_t kEntry = 2 * sizeof(void*);

// What a recorded request or call holds in memory, every field, header and part with its
// bookkeeping, so a million empty fields cost what their records cost, not nothing.
std::size_t heldBytes(const RecordedRequest& r) {
  return sizeof(RecordedRequest) + kEntry + heap(r.HTTPMethod) + heap(r.Path) + heap(r.BotMethod) + heap(r.Headers) +
         heap(r.Body);
}

std::size_t heldBytes(const BotCall& c) {
  std::size_t n = sizeof(BotCall) + kEntry + heap(c.Method) + heap(c.Params) + heap(c.Description) +
                  c.Files.capacity() * sizeof(CallFile);
  for (const CallFile& f : c.Files) {
    n += heap(f.Field) + heap(f.FileName) + heap(f.ContentType);
  }
  return n;
}

}  // namespace

void Server::Impl::record(RecordedRequest r) {
  {
    std::lock_guard lock(mutex);
    recorded_bytes += heldBytes(r);
    requests.push_back(std::move(r));
    while (requests.size() > kMaxRecorded || (recorded_bytes > options.MaxRecordedBytes && requests.size() > 1)) {
      recorded_bytes -= heldBytes(requests.front());
      requests.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::recordCall(const detail::Call& call, const detail::Answer& answer) {
  BotCall c{.Method = call.method(), .Params = call.fields(), .Status = answer.status};
  c.Files.reserve(call.files().size());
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
  const std::size_t held = heldBytes(c);
  {
    std::lock_guard lock(mutex);
    call_bytes += held;
    calls.push_back(std::move(c));
    while (calls.size() > kMaxRecorded || (call_bytes > options.MaxRecordedBytes && calls.size() > 1)) {
      call_bytes -= heldBytes(calls.front());
      calls.pop_front();
    }
  }
  recorded_cv.notify_all();
}

void Server::Impl::clearRecords() {
  std::deque<RecordedRequest> old_requests;
  std::deque<BotCall> old_calls;
  {
    std::lock_guard lock(mutex);
    old_requests.swap(requests);
    old_calls.swap(calls);
    recorded_bytes = 0;
    call_bytes = 0;
  }
  // Freed outside the lock, then handed back to the system: a test that cleared a large
  // record sees the process shrink again.
  old_requests = {};
  old_calls = {};
  ::malloc_trim(0);
}

std::size_t Server::Impl::recordedBytes() const {
  std::lock_guard lock(mutex);
  return recorded_bytes + call_bytes;
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->requests.begin(), impl_->requests.end()};
}

void Server::ClearRequests() { impl_->clearRecords(); }

std::size_t Server::RecordedBytes() const { return impl_->recordedBytes(); }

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
