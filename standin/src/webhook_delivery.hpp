// Delivery of queued updates to a webhook the bot set, the way the service pushes them:
// one POST at a time, in order, again after a failure with a short bounded backoff. Only
// loopback receivers are ever connected to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "updates.hpp"

namespace larkwire::standin::detail {

/// Where a loopback webhook URL points.
struct WebhookTarget {
  bool https = false;
  std::string host;  // "127.0.0.1", "localhost" or "[::1]"
  int port = 0;
  std::string target;  // path and query, at least "/"
};

/// The target of `url` when it is an http or https URL on a loopback host (127.x.x.x,
/// localhost, [::1]) with a valid port; nullopt otherwise.
std::optional<WebhookTarget> loopbackTarget(std::string_view url);

/// The thread that pushes updates to the webhook. It ends once UpdateDelivery::stop() was
/// called, after the POST in flight (at most a few seconds: its timeouts are short).
class WebhookPusher {
 public:
  /// What is done with a receiver's 2xx answer that is JSON: the service runs the method it names.
  using AnswerHandler = std::function<void(const std::string& body)>;

  /// `ca_file`: PEM file also trusted for HTTPS receivers, besides an uploaded certificate.
  WebhookPusher(UpdateDelivery& delivery, std::string ca_file, AnswerHandler on_answer = {});
  ~WebhookPusher();
  WebhookPusher(const WebhookPusher&) = delete;
  WebhookPusher& operator=(const WebhookPusher&) = delete;

  /// Starts the thread.
  void start();
  /// Ends the thread and waits for it; delivery.stop() must have been called first.
  void stop();

 private:
  void run();
  /// Posts one update; "" on a 2xx answer, else what went wrong. A 2xx answer of type
  /// application/json is put in `json_answer`.
  std::string post(const WebhookDelivery& job, std::string& json_answer);

  UpdateDelivery& delivery_;
  const std::string ca_file_;
  const AnswerHandler on_answer_;
  std::thread thread_;
};

}  // namespace larkwire::standin::detail
