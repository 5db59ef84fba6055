/*
 * Answers HTTP requests on loopback from responses built once at startup, using a group of epoll
 * threads. Each thread owns the connections it serves and touches them without a lock; a socket
 * accepted for another thread crosses over through that thread's slot and eventfd. Bytes read go
 * through consume, which gathers a head, lets take_head choose the answer, discards the body and
 * queues the answer for flush to send. Either stop() or the timer thread ends the run by writing
 * to one eventfd that all the workers watch.
 */
#include "canned_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace larkwire::bench {
namespace {

// A request head longer than this is refused: nothing our clients send comes near it.
constexpr std::size_t kMaxHead = std::size_t{64} * 1024;
// Each worker has one such buffer for all its connections, since consume uses up or copies the
// bytes before the next recv.
constexpr std::size_t kReadBuffer = std::size_t{256} * 1024;

std::string httpResponse(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out.append(status).append("\r\nContent-Type: application/json\r\nContent-Length: ");
  out.append(std::to_string(body.size())).append("\r\n\r\n").append(body);
  return out;
}

// One client connection: the head being gathered, the body bytes still to
// discard, and answer bytes the socket has not taken yet.
struct Connection {
  int fd = -1;
  std::string head;
  std::int64_t body_left = 0;
  const std::string* answer = nullptr;  // the answer owed once the body is read
  std::string out;
  // Bytes of `out` already sent; a partial send moves this forward instead of shifting the string.
  std::size_t out_pos = 0;
  bool watching_out = false;  // EPOLLOUT is armed for the rest of `out`
};

// Starts after the request line and compares names without regard to case. The result is a view
// into head, valid only while head is unchanged; a missing header and a blank value both come back
// empty.
std::string_view headerValue(std::string_view head, std::string_view name) {
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    pos += 2;
    std::size_t end = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // The length is checked before line[name.size()] is read, and the colon test keeps a longer
    // header name with the same beginning from matching.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return value;
    }
    pos = end;
  }
  return {};
}

}  // namespace

// An empty file counts as read: copying nothing sets the failure flag on the string stream, not on
// `in`.
bool readWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = std::move(text).str();
  return static_cast<bool>(in) || in.eof();
}

// Everything the workers read without a lock (responses, slots, descriptors) is filled in before
// the first thread starts. A failure on the way returns null, and the destructor closes whatever
// was opened so far.
std::unique_ptr<CannedServer> CannedServer::start(Options options, std::string* error) {
  std::unique_ptr<CannedServer> server(new CannedServer(std::move(options)));
  for (const auto& [method, body] : server->options_.answers) server->responses_[method] = httpResponse("200 OK", body);
  server->unauthorized_ =
      httpResponse("401 Unauthorized", R"({"ok":false,"error_code":401,"description":"Unauthorized"})");
  server->not_found_ = httpResponse("404 Not Found", R"({"ok":false,"error_code":404,"description":"Not Found"})");

  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    return nullptr;
  };
  server->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listen_fd_ < 0) return fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(server->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(server->listen_fd_, 256) != 0) return fail("listen");
  // The port in addr was zero at bind, so the kernel chose one; this reads it back for baseURL.
  if (::getsockname(server->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");
  server->port_ = ntohs(addr.sin_port);
  server->stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (server->stop_fd_ < 0) return fail("eventfd");

  const auto workers = static_cast<std::size_t>(server->options_.workers > 0 ? server->options_.workers : 1);
  for (std::size_t i = 0; i < workers; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (slot->wake_fd < 0) return fail("eventfd");
    server->slots_.push_back(std::move(slot));
  }
  // A second loop, because pickWorker walks slots_ from any worker: the vector must have stopped
  // growing before a thread runs.
  for (std::size_t i = 0; i < workers; ++i) server->workers_.emplace_back([s = server.get(), i] { s->work(i); });
  server->timer_ = std::thread([s = server.get()] {
    std::unique_lock lock(s->stop_mutex_);
    // The wait gives up the mutex while it sleeps. It returns false only when max_run has passed
    // with stopping_ still unset; after a stop() the thread just ends.
    if (!s->stop_cv_.wait_for(lock, s->options_.max_run, [s] { return s->stopping_; })) {
      s->stopping_ = true;
      std::uint64_t one = 1;
      static_cast<void>(::write(s->stop_fd_, &one, sizeof one));  // wakes every worker; they never read it
      s->stop_cv_.notify_all();
    }
  });
  return server;
}

// The threads are joined first, so no worker still uses a descriptor closed below. Sockets handed
// to a slot but not yet adopted belong to no worker and are closed here.
CannedServer::~CannedServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  for (auto& slot : slots_) {
    for (int fd : slot->incoming) ::close(fd);
    if (slot->wake_fd >= 0) ::close(slot->wake_fd);
  }
}

std::string CannedServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void CannedServer::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    // Only the first caller goes on to join; a thread can be joined once.
    if (joined_) return;
    joined_ = true;
    if (!stopping_) {
      stopping_ = true;
      std::uint64_t one = 1;
      if (stop_fd_ >= 0) static_cast<void>(::write(stop_fd_, &one, sizeof one));
    }
    stop_cv_.notify_all();
  }
  // Joined outside the lock, since the timer must take stop_mutex_ again to leave its wait and
  // would otherwise deadlock with this call.
  for (auto& w : workers_) w.join();
  if (timer_.joinable()) timer_.join();
}

bool CannedServer::running() {
  std::lock_guard lock(stop_mutex_);
  return !stopping_;
}

// Ties stay with the caller, which saves a hand-over: with live counts 2, 1, 1 and self 2, worker
// 2 is kept. The mutex makes comparing and counting one step, so two workers accepting at once do
// not both pick the same slot from the same old counts.
std::size_t CannedServer::pickWorker(std::size_t self) {
  std::lock_guard lock(pick_mutex_);
  std::size_t best = self;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i]->live.load(std::memory_order_relaxed) < slots_[best]->live.load(std::memory_order_relaxed)) best = i;
  }
  slots_[best]->live.fetch_add(1, std::memory_order_relaxed);
  return best;
}

void CannedServer::work(std::size_t self) {
  Slot& mine = *slots_[self];
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return;
  // The listening socket is shared; EPOLLEXCLUSIVE wakes one worker per new connection.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  // The event's pointer tells the sources apart: null is the listening socket, the addresses of
  // stop_fd_ and wake_fd are the eventfds, and anything else is a Connection.
  ev.data.ptr = nullptr;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd_, &ev);
  epoll_event stop_ev{};
  stop_ev.events = EPOLLIN;
  stop_ev.data.ptr = &stop_fd_;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, stop_fd_, &stop_ev);
  epoll_event wake_ev{};
  wake_ev.events = EPOLLIN;
  wake_ev.data.ptr = &mine.wake_fd;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, mine.wake_fd, &wake_ev);

  // Held by pointer so that a Connection keeps its address, which epoll hands back, when the map
  // rehashes.
  std::unordered_map<int, std::unique_ptr<Connection>> conns;
  std::vector<char> buf(kReadBuffer);
  const std::string prefix = "/bot" + options_.token + "/";

  // Frees c, so the caller must not use it afterwards. The decrement matches the increment
  // pickWorker made.
  auto close_conn = [&](Connection* c) {
    ::epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    conns.erase(c->fd);
    mine.live.fetch_sub(1, std::memory_order_relaxed);
  };
  // Does not raise the live count: pickWorker did so when it chose this worker.
  auto adopt = [&](int fd) {
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    epoll_event cev{};
    cev.events = EPOLLIN;
    cev.data.ptr = conn.get();
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
    conns.emplace(fd, std::move(conn));
  };
  // Sends what is owed; false when the connection is gone.
  auto flush = [&](Connection* c) {
    while (c->out_pos < c->out.size()) {
      ssize_t n = ::send(c->fd, c->out.data() + c->out_pos, c->out.size() - c->out_pos, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        // The socket is full, so epoll is asked to report when it can take more; the unsent rest
        // stays in `out` from out_pos on.
        if (!c->watching_out) {
          epoll_event wev{};
          wev.events = EPOLLIN | EPOLLOUT;
          wev.data.ptr = c;
          ::epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &wev);
          c->watching_out = true;
        }
        return true;
      }
      c->out_pos += static_cast<std::size_t>(n);
    }
    c->out.clear();
    c->out_pos = 0;
    // Back to reads alone; an answer the socket took at once needs no system call here.
    if (c->watching_out) {
      epoll_event rev{};
      rev.events = EPOLLIN;
      rev.data.ptr = c;
      ::epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &rev);
      c->watching_out = false;
    }
    return true;
  };
  // Takes a complete head; false when the request cannot be served.
  auto take_head = [&](Connection* c) {
    std::string_view head = c->head;
    if (!headerValue(head, "Transfer-Encoding").empty()) return false;  // only sized bodies
    std::string_view length = headerValue(head, "Content-Length");
    std::int64_t size = 0;
    if (!length.empty()) {
      auto [ptr, ec] = std::from_chars(length.data(), length.data() + length.size(), size);
      // The whole value must be a number: "12x" stops at the x and is refused, as are a negative
      // and an overflowing length.
      if (ec != std::errc{} || ptr != length.data() + length.size() || size < 0) return false;
    }
    std::string_view line = head.substr(0, head.find("\r\n"));
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) return false;
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // With token T the prefix is "/botT/", so "POST /botT/getMe HTTP/1.1" looks up "getMe". The
    // verb is not examined, and a query string would count as part of the name.
    if (target.substr(0, prefix.size()) != prefix) {
      c->answer = &unauthorized_;
    } else {
      auto it = responses_.find(std::string(target.substr(prefix.size())));
      c->answer = it == responses_.end() ? &not_found_ : &it->second;
    }
    c->body_left = size;
    // Cleared last, because head, line and target are views into this string.
    c->head.clear();
    return true;
  };
  // Consumes bytes read from the connection; false to drop it.
  auto consume = [&](Connection* c, const char* data, std::size_t n) {
    while (n > 0) {
      if (c->answer != nullptr) {
        // Takes no more than the body: with 5 bytes left and 8 at hand, 5 are dropped and the
        // other 3 begin the next head.
        auto k = static_cast<std::size_t>(std::min<std::int64_t>(c->body_left, static_cast<std::int64_t>(n)));
        c->body_left -= static_cast<std::int64_t>(k);
        data += k;
        n -= k;
        if (c->body_left == 0) {
          c->out.append(*c->answer);
          c->answer = nullptr;
        }
        continue;
      }
      std::size_t old = c->head.size();
      c->head.append(data, n);
      // Steps back three bytes in case the blank line was split between reads. If 100 bytes ending
      // in "\r\n\r" are held and "\n" arrives, the search from 97 finds it at 97, and used is 97 +
      // 4 - 100 = 1.
      std::size_t end = c->head.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
      if (end == std::string::npos) {
        if (c->head.size() > kMaxHead) return false;
        return true;
      }
      std::size_t used = end + 4 - old;
      c->head.resize(end + 4);
      data += used;
      n -= used;
      if (!take_head(c)) return false;
      // A request without a body is answered now; with n at zero the loop would end and the answer
      // would wait for further bytes.
      if (c->body_left == 0) {
        c->out.append(*c->answer);
        c->answer = nullptr;
      }
    }
    return true;
  };

  std::vector<epoll_event> events(64);
  for (;;) {
    int ready = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool stop_now = false;
    for (int i = 0; i < ready; ++i) {
      void* tag = events[static_cast<std::size_t>(i)].data.ptr;
      std::uint32_t what = events[static_cast<std::size_t>(i)].events;
      if (tag == &stop_fd_) {
        stop_now = true;
        break;
      }
      if (tag == nullptr) {
        // Accepts until the non-blocking socket has nothing more to give, as one wake-up may stand
        // for several connections.
        for (;;) {
          int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          const std::size_t to = pickWorker(self);
          if (to == self) {
            adopt(fd);
            continue;
          }
          Slot& other = *slots_[to];
          {
            std::lock_guard lock(other.mutex);
            // Queued before the eventfd is written, so the worker it wakes finds the descriptor.
            other.incoming.push_back(fd);
          }
          std::uint64_t one_more = 1;
          static_cast<void>(::write(other.wake_fd, &one_more, sizeof one_more));
        }
        continue;
      }
      if (tag == &mine.wake_fd) {
        std::uint64_t count = 0;
        // Reading resets the eventfd, and comes before the swap: a socket queued after the swap
        // then raises it again, where the opposite order could swallow that signal. Several
        // signals may merge into one, hence the whole list is taken.
        static_cast<void>(::read(mine.wake_fd, &count, sizeof count));
        std::vector<int> handed;
        {
          std::lock_guard lock(mine.mutex);
          handed.swap(mine.incoming);
        }
        for (int fd : handed) adopt(fd);
        continue;
      }
      auto* c = static_cast<Connection*>(tag);
      bool alive = true;
      if ((what & EPOLLOUT) != 0) alive = flush(c);
      if (alive && (what & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
        // One read per event is enough: epoll is level-triggered here and reports the connection
        // again while bytes remain.
        ssize_t n = ::recv(c->fd, buf.data(), buf.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          alive = false;
        } else if (n > 0) {
          alive = consume(c, buf.data(), static_cast<std::size_t>(n)) && (c->out.empty() || flush(c));
        }
      }
      if (!alive) close_conn(c);
    }
    if (stop_now) break;
  }
  // Connections still open at the stop are closed without sending what they are owed.
  for (auto& [fd, conn] : conns) ::close(fd);
  ::close(ep);
}

}  // namespace larkwire::bench
