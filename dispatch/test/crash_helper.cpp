// A bot whose process is killed inside a handler: dispatcher_test runs it against its
// stand-in to see that nothing unfinished is lost. Settings come from the environment:
// LARKWIRE_BOT_TOKEN, LARKWIRE_API_URL, LARKWIRE_CA_FILE, and LARKWIRE_CRASH_AFTER, the count
// of other updates to finish before the update whose text is "crash" kills the process. It
// writes the id of every update it finished to standard output, one a line.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "larkwire/dispatch.hpp"

namespace {

class Crashing final : public larkwire::dispatch::Handling {
 public:
  explicit Crashing(int crash_after) : crash_after_(crash_after) {}

  void Handle(const larkwire::BotAPI& /*bot*/, const larkwire::Update& update) override {
    if (update.Message && update.Message->Text == "crash") {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return finished_ >= crash_after_; });
      ::kill(::getpid(), SIGKILL);
    }
    const std::string line = std::to_string(update.UpdateID) + "\n";
    std::lock_guard lock(mutex_);
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    ++finished_;
    cv_.notify_all();
  }
  std::vector<std::string> Kinds() const override { return {"message"}; }

 private:
  const int crash_after_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int finished_ = 0;
};

}  // namespace

int main() {
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  const char* url = std::getenv("LARKWIRE_API_URL");
  const char* ca_file = std::getenv("LARKWIRE_CA_FILE");
  const char* after = std::getenv("LARKWIRE_CRASH_AFTER");
  if (token == nullptr || url == nullptr || after == nullptr) {
    std::cerr << "LARKWIRE_BOT_TOKEN, LARKWIRE_API_URL and LARKWIRE_CRASH_AFTER must be set\n";
    return 2;
  }
  larkwire::HttpOptions options;
  options.BaseURL = url;
  if (ca_file != nullptr) options.CAFile = ca_file;
  auto [bot, err] = larkwire::NewBotAPIWithClient(token, std::make_shared<larkwire::HttpClient>(options));
  if (err) {
    std::cerr << "NewBotAPIWithClient: " << err << '\n';
    return 2;
  }
  Crashing handling(std::atoi(after));
  larkwire::dispatch::Dispatcher dispatcher(bot, handling, {.Workers = 4});
  if (larkwire::Error run_err = dispatcher.Run()) {
    std::cerr << "Run: " << run_err << '\n';
  }
  return 3;  // never reached while a "crash" update is pending
}
