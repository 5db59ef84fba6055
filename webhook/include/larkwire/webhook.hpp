// larkwire/webhook.hpp: a receiver for the updates the service pushes to a webhook.
//
// WebhookServer is an HTTP or HTTPS server (event-driven, on Boost.Beast) that takes the
// service's POSTs, checks the secret token header, decodes each body as an Update and
// queues it on the same kind of UpdatesChannel that GetUpdatesChan gives, so a bot reads
// webhook and polled updates alike:
//
//   auto [hook, err] = larkwire::WebhookServer::Start({.Port = 8443, .SecretToken = secret,
//                                                      .CertFile = "cert.pem", .KeyFile = "key.pem"});
//   while (auto update = hook->Updates().Receive()) handle(*update);
//
// A program may take each update itself instead (a Handoff) and answer its POST only once
// the update was handled, so that one not handled is delivered again by the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "larkwire/error.hpp"
#include "larkwire/types.hpp"
#include "larkwire/updates.hpp"

namespace larkwire {

/// Answers the POST that brought an update: true answers 200, false 503 (so the service
/// delivers the update again). Call it once, from any thread; a call after the POST was
/// answered otherwise (AnswerWait passed, the receiver stopped) does nothing.
using WebhookAnswer = std::function<void(bool handled)>;

/// Takes an update in place of the receiver's queue, on a receiver thread and without
/// blocking: true when taken (its POST is answered when answer is called), false when there
/// is no room now (the receiver looks again until QueueWait has passed, then answers 503).
using WebhookHandoff = std::function<bool(const Update& update, WebhookAnswer answer)>;

/// How a webhook receiver is started.
struct WebhookServerOptions {
  /// The address to listen on: an IP address or a host name.
  std::string Host = "127.0.0.1";
  /// The port to listen on; 0 picks a free one.
  int Port = 0;
  /// The one path updates are posted to; other paths answer 404.
  std::string Path = "/";
  /// When set (1 to 256 of A-Z a-z 0-9 _ -), a POST must carry it in the
  /// "X-Telegram-Bot-Api-Secret-Token" header.
  std::string SecretToken{};
  /// PEM certificate chain for HTTPS; with KeyFile, the receiver serves HTTPS.
  std::string CertFile{};
  /// PEM private key of CertFile.
  std::string KeyFile{};
  /// The largest body accepted, counted after any decompression; a longer one answers 413.
  std::size_t MaxBodyBytes = std::size_t{1} << 20;
  /// How long a connection may stay idle before a request's first byte (and how long an
  /// answer may take to write) before it is closed.
  std::chrono::seconds ReadTimeout{10};
  /// How long a request head may take from its first byte to its end, however it trickles.
  std::chrono::milliseconds HeadTimeout{std::chrono::seconds{10}};
  /// How long a request body may take from the end of its head to its end.
  std::chrono::milliseconds BodyTimeout{std::chrono::seconds{30}};
  /// How many connections are open at most; more are closed as soon as they are accepted.
  std::size_t MaxConnections = 1024;
  /// How many connections one peer address may hold open at most (behind a reverse proxy,
  /// every connection comes from the proxy's address).
  std::size_t MaxConnectionsPerPeer = 128;
  /// How many updates wait in the queue at most.
  std::size_t Buffer = 100;
  /// How long a POST waits for room in a full queue before it answers 503, so the
  /// service delivers it again later.
  std::chrono::milliseconds QueueWait{std::chrono::seconds{5}};
  /// When set, each update goes to it instead of the queue (which then stays empty), and its
  /// POST is answered when the program calls the answer it was given.
  WebhookHandoff Handoff{};
  /// With a Handoff: how long a POST waits for its answer before it answers 503 itself.
  std::chrono::milliseconds AnswerWait{std::chrono::seconds{50}};
};

/// A running webhook receiver; stops when destroyed.
class WebhookServer {
 public:
  /// Starts a receiver; it is listening when this returns.
  static Result<std::unique_ptr<WebhookServer>> Start(WebhookServerOptions options);
  /// Stops the receiver.
  ~WebhookServer();
  WebhookServer(const WebhookServer&) = delete;
  WebhookServer& operator=(const WebhookServer&) = delete;

  /// The queue of received updates; Stop ends it once drained.
  const UpdatesChannel& Updates() const;
  /// The port it listens on.
  int Port() const;
  /// The URL to register with SetWebhook, e.g. "https://127.0.0.1:8443/hook".
  std::string URL() const;
  /// Stops listening, ends the queue (updates already queued can still be received) and
  /// closes every connection, giving answers being written a moment to finish; it returns
  /// promptly whatever the peers do, and is safe to call again.
  void Stop();

 private:
  struct Impl;
  explicit WebhookServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkwire
