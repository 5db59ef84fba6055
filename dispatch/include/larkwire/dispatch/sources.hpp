// larkwire/dispatch/sources.hpp: the dispatcher's two built-in sources of updates.
//
// PollingSource long-polls getUpdates and confirms to the service only updates whose handling
// finished. An offset confirms every update below it, so it polls from the lowest unfinished
// update and drops what it already took; a handler that never ends therefore holds the
// service's window of 100 updates in place (see docs/dispatch.md). WebhookSource runs the
// webhook receiver and answers each POST once its update was handled, or as soon as it was
// taken:
//
//   auto [hook, err] = larkwire::dispatch::WebhookSource::Listen({.Receiver = {.Port = 8443}});
//   dispatcher.AddSource(hook);
//   bot->SetWebhook(...);  // with AllowedUpdates = dispatcher.AllowedUpdates()
//   dispatcher.Run();
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "larkwire/dispatch/source.hpp"
#include "larkwire/error.hpp"
#include "larkwire/webhook.hpp"

namespace larkwire::dispatch {

/// How a PollingSource polls.
struct PollingOptions {
  /// Seconds a poll waits at the service for an update, while none is unfinished.
  std::int64_t Timeout = 30;
  /// The kinds to ask for; unset takes the dispatcher's AllowedUpdates(). A list that leaves
  /// out a kind the handling handles is logged and kept in Dispatcher::MissingKinds().
  std::optional<std::vector<std::string>> AllowedUpdates{};
  /// While an update is unfinished the service answers every poll at once with it, so polls
  /// that bring nothing new are spaced out, up to this pause (shorter when a handling ends).
  std::chrono::milliseconds MaxRecheckPause{250};
};

/// The dispatcher's own getUpdates loop on one thread.
class PollingSource final : public Source {
 public:
  /// A source that polls with options.
  explicit PollingSource(PollingOptions options = {});
  ~PollingSource() override;
  PollingSource(const PollingSource&) = delete;
  PollingSource& operator=(const PollingSource&) = delete;

  /// Starts polling for intake's bot.
  Error Start(Intake& intake) override;
  /// Stops polling.
  void Stop() override;
  /// Tells the service, with one short getUpdates, every update below the lowest unfinished one.
  Error Close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// When a WebhookSource answers the service's POST.
enum class AnswerWhen {
  /// Once the update was handled to its end: a stop or crash before that gets no 2xx, so
  /// the service delivers the update again.
  Handled,
  /// As soon as the dispatcher took the update: quicker, but an update taken and not
  /// finished at a stop or crash is lost.
  Taken,
};

/// How a WebhookSource listens and answers.
struct WebhookSourceOptions {
  /// The receiver's settings; its Handoff is the source's own, and Buffer goes unused (the
  /// dispatcher's MaxPending bounds the updates). QueueWait is how long a POST waits for room.
  WebhookServerOptions Receiver{};
  /// When each POST is answered.
  AnswerWhen Answer = AnswerWhen::Handled;
};

/// The webhook receiver as a source.
class WebhookSource final : public Source {
 public:
  /// Starts the receiver; it listens when this returns (and answers 503 until the dispatcher
  /// starts), so the program can register URL() first.
  static Result<std::shared_ptr<WebhookSource>> Listen(WebhookSourceOptions options);
  ~WebhookSource() override;
  WebhookSource(const WebhookSource&) = delete;
  WebhookSource& operator=(const WebhookSource&) = delete;

  /// The URL the receiver serves, e.g. "http://127.0.0.1:8443/hook".
  std::string URL() const;
  /// The port it listens on.
  int Port() const;

  /// Starts handing POSTed updates to intake.
  Error Start(Intake& intake) override;
  /// Refuses new updates: their POSTs answer 503 and are delivered again.
  void Stop() override;
  /// Stops the receiver once the POSTs of the updates taken were answered.
  Error Close() override;

 private:
  struct Impl;
  explicit WebhookSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkwire::dispatch
