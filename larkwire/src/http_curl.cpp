// The HttpClient over libcurl.
//
// Each request borrows an easy handle from a small pool; a handle keeps its live
// connection between requests, so sequential and concurrent callers alike reuse
// connections. TLS sessions are shared across the pool. A handle
// runs its transfers through a multi handle of its own (which holds its
// connection), so that a request can watch its cancel flag while it waits.
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ascii.hpp"
#include "json_reader.hpp"
#include "larkwire/http.hpp"
#include "out_of_memory.hpp"

namespace larkwire {
namespace {

// How long a request with a cancel flag waits for the network between looks at the flag.
constexpr int kCancelCheckMillis = 100;
// The longest wait for the network otherwise; curl wakes sooner for its own timers.
constexpr int kIdleWaitMillis = 1000;
// curl's buffer for a streamed request body (its default is 64 KiB). Each block is
// read into it and then copied out to the socket, so it should stay in the core's
// cache between the two: on loopback 256 KiB measured fastest, 64 KiB and 512 KiB
// each 15-50 % slower.
constexpr long kUploadBufferSize = 256L * 1024;
// curl's buffer for answers (its default is 16 KiB): a getUpdates answer of 100
// updates (100-300 KB) then arrives in one or two reads instead of a dozen, each
// a system call and a write callback. The pages are touched only as far as the
// largest answer the handle has read.
constexpr long kReceiveBufferSize = 256L * 1024;
// TCP keep-alive: the first probe after this much silence, then one every interval.
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 15;

void initCurlOnce() {
  static std::once_flag once;
  // Never cleaned up: a poller thread may still use curl while the process exits.
  // For the same reason OpenSSL is told, before curl initialises it, not to free
  // its state from an atexit handler under a TLS connection still in use.
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

// The content type curl sends by itself for a POST without one of its own.
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

struct Handle {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;  // holds the handle's connection between requests
  std::array<char, CURL_ERROR_SIZE> error{};
  // The request headers of the last content type sent, kept so that a run of
  // requests of one type builds them once.
  std::string content_type;
  curl_slist* headers = nullptr;
  // The URL last set on the handle: curl keeps it, so a run of calls to one
  // method sets (and copies) it once.
  std::string url;
  // That URL parsed once, which curl then copies for each request instead of
  // parsing the text again; null while the URL is set as text.
  CURLU* parsed_url = nullptr;
  long timeout_millis = -1;  // the overall timeout last set on the handle; -1 for none yet
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    // The easy handle is never left in the multi handle after a transfer.
    if (curl != nullptr) curl_easy_cleanup(curl);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_url_cleanup(parsed_url);
  }

  // Points the handle at target; false when out of memory. Each URL is parsed
  // into a handle of its own (one set into a used handle would be read relative
  // to the last). A URL that curl cannot parse is set as text, so that the
  // request fails as curl reports it.
  bool useURL(const std::string& target) {
    url = target;
    CURLU* fresh = curl_url();
    if (fresh != nullptr &&
        curl_url_set(fresh, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      curl_url_cleanup(fresh);
      fresh = nullptr;
    }
    curl_easy_setopt(curl, CURLOPT_CURLU, fresh);
    curl_url_cleanup(parsed_url);
    parsed_url = fresh;
    if (fresh == nullptr && curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) != CURLE_OK) {
      url.clear();
      return false;
    }
    return true;
  }

  // Sets the headers for content_type on the handle, with the user agent line
  // when there is one; false when out of memory.
  bool useContentType(std::string_view type, const std::string& user_agent_line) {
    if (headers != nullptr && type == content_type) return true;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    headers = nullptr;
    content_type.assign(type);
    // curl writes every line of the list afresh on each request, through its own
    // formatter: only lines that must be there are listed. The form type is
    // curl's default for a POST, which it adds as one constant line, and the user
    // agent rides in the list rather than through CURLOPT_USERAGENT, which curl
    // formats twice over.
    std::string type_line;
    if (type != kFormType) type_line = "Content-Type: " + content_type;
    // An empty Expect header stops curl from waiting for "100 Continue" on large bodies.
    const std::array<const char*, 3> lines{user_agent_line.c_str(), type_line.c_str(), "Expect:"};
    curl_slist* list = nullptr;
    for (const char* line : lines) {
      if (*line == '\0') continue;
      curl_slist* longer = curl_slist_append(list, line);
      if (longer == nullptr) {
        curl_slist_free_all(list);
        return false;
      }
      list = longer;
    }
    headers = list;  // never null: the Expect line is always there
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    return true;
  }
};

// The outcome of one transfer.
struct Outcome {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  const char* multi_error = nullptr;  // set when the multi interface itself failed
};

bool raised(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(std::memory_order_acquire); }

// Runs the transfer that the handle is set up for, as curl_easy_perform would,
// and gives up when *cancel is raised.
Outcome perform(Handle& h, const std::atomic<bool>* cancel) {
  Outcome out;
  if (raised(cancel)) {
    out.cancelled = true;
    return out;
  }
  if (CURLMcode mc = curl_multi_add_handle(h.multi, h.curl); mc != CURLM_OK) {
    out.multi_error = curl_multi_strerror(mc);
    return out;
  }
  const int wait_millis = cancel != nullptr ? kCancelCheckMillis : kIdleWaitMillis;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(h.multi, &running);
    if (mc != CURLM_OK) {
      out.multi_error = curl_multi_strerror(mc);
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h.curl) {
        out.code = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (raised(cancel)) {
      out.cancelled = true;
      break;
    }
    mc = curl_multi_poll(h.multi, nullptr, 0, wait_millis, nullptr);
    if (mc != CURLM_OK) {
      out.multi_error = curl_multi_strerror(mc);
      break;
    }
  }
  curl_multi_remove_handle(h.multi, h.curl);
  return out;
}

// State of one request that the curl callbacks reach.
struct Exchange {
  CURL* curl = nullptr;
  std::string* body = nullptr;  // the caller's, emptied first, its storage kept
  std::size_t max_body = 0;     // a longer answer is refused
  bool too_large = false;
  const ProgressCallback* progress = nullptr;
  BodySource* stream = nullptr;
  std::int64_t left = 0;  // bytes the stream still owes
  Error stream_error;     // the stream's failure, or a callback's failed allocation
};

std::size_t appendAnswer(Exchange* ex, char* data, std::size_t n) {
  std::string& body = *ex->body;
  if (n > ex->max_body - body.size()) {
    ex->too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  if (body.empty()) {
    // One allocation for a sized answer instead of a run of regrowths and copies,
    // with room after it for the JSON reader to parse it where it lies; a length
    // above the limit reserves nothing and fails as the bytes arrive.
    curl_off_t length = -1;
    if (curl_easy_getinfo(ex->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::uint64_t>(length) <= ex->max_body) {
      body.reserve(static_cast<std::size_t>(length) + detail::kParsePadding);
    }
  }
  body.append(data, n);
  return n;
}

// curl's callbacks are called from C: nothing may be thrown through them.
std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    return appendAnswer(ex, data, size * count);
  } catch (const std::bad_alloc&) {
    ex->stream_error = detail::outOfMemory();
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
}

std::size_t readBody(Exchange* ex, char* buf, std::size_t room) {
  if (ex->left == 0) return 0;
  if (room > static_cast<std::size_t>(ex->left)) room = static_cast<std::size_t>(ex->left);
  auto [n, err] = ex->stream->Read(buf, room);
  if (err) {
    ex->stream_error = err;
    return CURL_READFUNC_ABORT;
  }
  if (n == 0) {
    ex->stream_error =
        Error("request body ended " + std::to_string(ex->left) + " bytes before its announced size", ErrorKind::IO);
    return CURL_READFUNC_ABORT;
  }
  if (n > room) {
    ex->stream_error = Error("request body source overran its buffer", ErrorKind::IO);
    return CURL_READFUNC_ABORT;
  }
  ex->left -= static_cast<std::int64_t>(n);
  return n;
}

std::size_t onRead(char* buf, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  try {
    return readBody(ex, buf, size * count);
  } catch (const std::bad_alloc&) {
    ex->stream_error = detail::outOfMemory();
    return CURL_READFUNC_ABORT;
  }
}

int onProgress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t ultotal, curl_off_t ulnow) {
  const auto* ex = static_cast<const Exchange*>(user);
  (*ex->progress)(static_cast<std::int64_t>(ulnow), static_cast<std::int64_t>(ultotal));
  return 0;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  if (offset != 0 || origin != SEEK_SET || !ex->stream->Rewind()) return CURL_SEEKFUNC_CANTSEEK;
  ex->left = ex->stream->Size();
  return CURL_SEEKFUNC_OK;
}

// Idle handles wait in shards, each under its own lock. A thread looks in its
// own shard first and gives its handle back there, so that concurrent callers
// seldom meet on one lock, and a sequential caller keeps using one handle (and
// its connection).
constexpr std::size_t kPoolShards = 16;

struct alignas(64) PoolShard {
  std::mutex mutex;
  std::vector<std::unique_ptr<Handle>> idle;
};

// Shards are dealt to threads in turn, so up to kPoolShards threads get one each.
std::size_t threadShard() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kPoolShards;
  return shard;
}

// The header line for a user agent; empty for none, or for a value with a
// control byte, which could end the line and start another header.
std::string userAgentLine(std::string_view agent) {
  if (std::any_of(agent.begin(), agent.end(), detail::isControl)) return {};
  return agent.empty() ? std::string() : "User-Agent: " + std::string(agent);
}

// What to do about a failed TLS set-up or verification, "" for other failures: the CA
// file that could not be used is named (on one line: a control byte shows as '?').
std::string tlsHint(CURLcode code, const std::string& ca_file) {
  std::string name = ca_file;
  std::replace_if(name.begin(), name.end(), detail::isControl, '?');
  if (code == CURLE_SSL_CACERT_BADFILE) {
    return name.empty() ? "the system's CA certificates could not be read"
                        : "the CA file \"" + name + "\" (HttpOptions::CAFile) is missing or holds no PEM certificate";
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    return name.empty() ? "for a service whose certificate a private CA signed, set HttpOptions::CAFile to that "
                          "CA's PEM file"
                        : "check that the CA file \"" + name +
                              "\" (HttpOptions::CAFile) holds the CA that signed the service's certificate and that "
                              "the URL names the certificate's host";
  }
  return {};
}

}  // namespace

struct HttpClient::Impl {
  HttpOptions options;
  std::string user_agent_line;  // empty when no User-Agent is sent
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::array<PoolShard, kPoolShards> shards;
  std::atomic<std::size_t> idle_count{0};  // handles in all shards together

  explicit Impl(HttpOptions opts) : options(std::move(opts)), user_agent_line(userAgentLine(options.UserAgent)) {
    initCurlOnce();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Only TLS sessions are shared, which curl locks for a handshake alone. A
    // shared DNS cache is locked by every transfer, so concurrent callers queued
    // on it; each handle keeps its own cache and resolves once per connection.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Impl() {
    for (auto& shard : shards) shard.idle.clear();  // handles first: they refer to the share
    curl_share_cleanup(share);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  std::unique_ptr<Handle> acquire() {
    if (idle_count.load(std::memory_order_relaxed) > 0) {
      const std::size_t home = threadShard();
      for (std::size_t i = 0; i < kPoolShards; ++i) {
        PoolShard& shard = shards[(home + i) % kPoolShards];
        std::lock_guard lock(shard.mutex);
        if (!shard.idle.empty()) {
          auto h = std::move(shard.idle.back());
          shard.idle.pop_back();
          idle_count.fetch_sub(1, std::memory_order_relaxed);
          return h;
        }
      }
    }
    auto h = std::make_unique<Handle>();
    h->curl = curl_easy_init();
    h->multi = curl_multi_init();
    if (h->curl == nullptr || h->multi == nullptr) return nullptr;
    configure(*h);
    return h;
  }

  void release(std::unique_ptr<Handle> h) {
    // Counted first, so that racing releases never keep more than the limit.
    if (idle_count.fetch_add(1, std::memory_order_relaxed) >= options.MaxIdleConnections) {
      idle_count.fetch_sub(1, std::memory_order_relaxed);
      return;  // h closes its connection
    }
    PoolShard& shard = shards[threadShard()];
    std::lock_guard lock(shard.mutex);
    shard.idle.push_back(std::move(h));
  }

  // Settings that stay the same for every request made with the handle.
  void configure(Handle& h) const {
    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.error.data());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Probes on an idle connection keep NAT and load balancer mappings alive and
    // find a peer that is gone, also while a long poll waits for its answer.
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeout.count()));
    if (!options.Proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, options.Proxy.c_str());
    if (!options.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.CAFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  }
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

const HttpOptions& HttpClient::Options() const noexcept { return impl_->options; }

Result<HttpResponse> HttpClient::Post(const HttpRequest& request) const {
  Result<HttpResponse> out;
  out.error = Post(request, out.value);
  return out;
}

Error HttpClient::Post(const HttpRequest& request, HttpResponse& answer) const {
  answer.Status = 0;
  answer.Body.clear();
  Error err = detail::guardMemory([&] { return exchange(request, answer); });
  if (err) {
    answer.Status = 0;
    answer.Body.clear();
  }
  return err;
}

Error HttpClient::exchange(const HttpRequest& request, HttpResponse& answer) const {
  auto handle = impl_->acquire();
  if (!handle) return Error("cannot make a curl handle", ErrorKind::Transport);
  CURL* c = handle->curl;
  handle->error[0] = '\0';

  Exchange ex;
  ex.curl = c;
  ex.body = &answer.Body;
  ex.max_body = impl_->options.MaxAnswerBytes;
  if (!handle->useContentType(request.ContentType, impl_->user_agent_line)) return detail::outOfMemory();

  if (request.URL != handle->url && !handle->useURL(request.URL)) return detail::outOfMemory();
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  auto timeout = request.Timeout.count() > 0 ? request.Timeout : impl_->options.Timeout;
  if (const auto millis = static_cast<long>(timeout.count()); millis != handle->timeout_millis) {
    handle->timeout_millis = millis;
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, millis);
  }
  if (request.Progress) {
    ex.progress = &request.Progress;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (request.Stream != nullptr) {
    ex.stream = request.Stream;
    ex.left = request.Stream->Size();
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &ex);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &onSeek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &ex);
    // Larger reads from the source and fewer, larger writes to the socket; the
    // buffer stays with the handle for its later uploads.
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    // Size set first so curl sends Content-Length instead of chunking.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ex.left));
  } else {
    // Never a null pointer here: curl would then read the body from stdin.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.empty() ? "" : request.Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  }

  Outcome outcome = perform(*handle, request.Cancel);
  CURLcode code = outcome.code;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The handle must not keep pointers into this frame (its headers are its own).
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  if (request.Stream != nullptr) {
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, nullptr);
  }
  if (request.Progress) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
  }

  if (outcome.cancelled) {
    // The connection may be half way through an answer; the handle goes with it.
    return Error("request cancelled", ErrorKind::Transport);
  }
  if (outcome.multi_error != nullptr) return Error(outcome.multi_error, ErrorKind::Transport);
  if (code != CURLE_OK) {
    Error err;
    if (ex.stream_error) {
      err = ex.stream_error;
    } else if (ex.too_large) {
      err = Error("answer larger than the limit of " + std::to_string(ex.max_body) + " bytes", ErrorKind::Transport);
    } else {
      std::string text = curl_easy_strerror(code);
      std::size_t detail_len = strnlen(handle->error.data(), handle->error.size());
      if (detail_len > 0) {
        std::string_view detail(handle->error.data(), detail_len);
        if (detail.back() == '\n') detail.remove_suffix(1);
        text += " (";
        text += detail;
        text += ')';
      }
      err = Error(std::move(text), ErrorKind::Transport).withHint(tlsHint(code, impl_->options.CAFile));
    }
    // A handle whose transfer failed may hold a broken connection; let it go.
    return err;
  }
  impl_->release(std::move(handle));
  answer.Status = static_cast<int>(status);
  return {};
}

}  // namespace larkwire
