// larkwire-example-driver: runs one example program against a fresh stand-in service
// and checks what it did, so every example is exercised as a smoke test.
//
//   larkwire-example-driver [options] -- PROGRAM [ARGS...]
//
// The program gets the stand-in's settings in its environment (LARKWIRE_BOT_TOKEN,
// LARKWIRE_API_URL, LARKWIRE_CA_FILE, LARKWIRE_CHAT_ID, ...). Its standard output is
// passed through line by line and watched. The run passes when the program exits 0
// within the time limit and every expectation holds; a program that runs until it is
// stopped (--stop-when-met) is sent SIGTERM once they hold, and passes when that ends it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "larkwire/standin/server.hpp"

extern char** environ;

namespace {

// Goes to standard output for --help and to standard error after a bad command line. An option
// added to parseArgs needs its line here too.
constexpr char kUsage[] =
    "usage: larkwire-example-driver [options] -- PROGRAM [ARGS...]   (PROGRAM is a path)\n"
    "  --push JSON              queue an update (without \"update_id\") before the program starts\n"
    "  --push-on REGEX JSON     once an output line matches REGEX, queue JSON with $1 replaced\n"
    "                           by the first group of the match (each fires once, in order)\n"
    "  --fault METHOD:STATUS[:COUNT]  answer the next COUNT (default 1) calls of METHOD with STATUS\n"
    "  --fault-body TEXT        the body of the --fault before it (default: a fitting envelope)\n"
    "  --env NAME=VALUE         set a variable in the program's environment\n"
    "  --scratch-file BYTES     make a file of BYTES bytes; its path goes to LARKWIRE_EXAMPLE_FILE\n"
    "                           and replaces {scratch-file} in ARGS\n"
    "  --expect-output REGEX    some output line must match REGEX\n"
    "  --expect-request METHOD  the service must have received METHOD with the right token\n"
    "  --expect-reply TEXT      the bot must have sent a message TEXT that replies to another\n"
    "  --watch-stderr           watch the program's standard error as its output\n"
    "  --stop-when-met          the program runs until stopped: send it SIGTERM once every\n"
    "                           expectation holds (its end by SIGTERM then passes)\n"
    "  --stops-cleanly          with --stop-when-met: the program must end by itself with status 0\n"
    "                           on SIGTERM, not be ended by the signal\n"
    "  --timeout SECONDS        stop the program and fail after SECONDS (default 60)\n";

// One --push-on: the update is a template whose $1 is filled from the matching line just before it
// is pushed.
struct Trigger {
  std::regex pattern;
  std::string update;
};

// One --expect-output. The text is kept beside the compiled pattern so that a failure can quote
// it, and met stays true once a line has matched.
struct Expectation {
  std::string text;
  std::regex pattern;
  bool met = false;
};

// Filled by parseArgs before anything starts. Later, main rewrites {scratch-file} in command and
// watchLine sets met in outputs.
struct Plan {
  std::vector<std::string> pushes;
  std::vector<Trigger> triggers;
  std::vector<larkwire::standin::Fault> faults;
  std::vector<std::string> env;
  // -1 means that no scratch file was asked for; 0 is a valid size and makes an empty file.
  std::int64_t scratch_bytes = -1;
  std::vector<Expectation> outputs;
  std::vector<std::string> requests;
  std::vector<std::string> replies;
  bool watch_stderr = false;
  bool stop_when_met = false;
  bool stops_cleanly = false;
  int timeout_seconds = 60;
  std::vector<std::string> command;
};

// Returns 1 so that a setup step can return it directly as the exit status and the final checks
// can add it to their count of failures.
int fail(std::string_view problem) {
  std::cerr << "example-driver: " << problem << '\n';
  return 1;
}

// Accepts text only when the whole of it is a number that fits T: "5" passes, while "5x", "" and
// an overflowing value fail. from_chars stops at the first character it cannot use, hence the
// comparison of end with the end of the text.
template <class T>
bool parseNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// METHOD:STATUS[:COUNT]
bool parseFault(std::string_view text, larkwire::standin::Fault& fault) {
  // For "sendMessage:429:2" the first colon gives the method "sendMessage" and the rest "429:2";
  // the second colon then splits that into the status "429" and the count "2".
  const auto first = text.find(':');
  if (first == std::string_view::npos) {
    return false;
  }
  fault.Method = std::string(text.substr(0, first));
  std::string_view rest = text.substr(first + 1);
  std::string_view count;
  if (const auto second = rest.find(':'); second != std::string_view::npos) {
    count = rest.substr(second + 1);
    rest = rest.substr(0, second);
  }
  int status = 0;
  // Without a count, fault.Count keeps the default it was constructed with.
  if (!parseNumber(rest, status) || (!count.empty() && !parseNumber(count, fault.Count))) {
    return false;
  }
  fault.Send = larkwire::standin::faults::Answer{.Status = status};
  return true;
}

// A regular expression, or nullopt when text is not one.
std::optional<std::regex> compile(const char* text) {
  try {
    return std::regex(text);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

// Gives an error text, "" when the arguments make a plan.
std::string parseArgs(int argc, char** argv, Plan& plan) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Tells whether n operands follow the option. When they do not, its branch is skipped and the
    // chain ends in the "unknown or incomplete option" error.
    auto value = [&](int n) { return i + n < argc; };
    if (arg == "--") {
      // Everything after "--" belongs to the program, even words that look like options of the
      // driver, so parsing ends here.
      plan.command.assign(argv + i + 1, argv + argc);
      break;
    } else if (arg == "--push" && value(1)) {
      plan.pushes.emplace_back(argv[++i]);
    } else if (arg == "--push-on" && value(2)) {
      auto pattern = compile(argv[i + 1]);
      if (!pattern) {
        return "bad REGEX of --push-on";
      }
      plan.triggers.push_back({std::move(*pattern), argv[i + 2]});
      i += 2;
    } else if (arg == "--fault" && value(1)) {
      larkwire::standin::Fault fault;
      if (!parseFault(argv[++i], fault)) {
        return "bad --fault, want METHOD:STATUS[:COUNT]";
      }
      plan.faults.push_back(std::move(fault));
    } else if (arg == "--fault-body" && value(1) && !plan.faults.empty()) {
      // Applies to the latest --fault, which is why one must come first. parseFault stores an
      // Answer in Send, so this std::get finds the alternative it asks for.
      std::get<larkwire::standin::faults::Answer>(plan.faults.back().Send).Body = argv[++i];
    } else if (arg == "--env" && value(1) && std::string_view(argv[i + 1]).find('=') != std::string_view::npos) {
      plan.env.emplace_back(argv[++i]);
    } else if (arg == "--scratch-file" && value(1)) {
      if (!parseNumber(std::string_view(argv[++i]), plan.scratch_bytes) || plan.scratch_bytes < 0) {
        return "bad --scratch-file size";
      }
    } else if (arg == "--expect-output" && value(1)) {
      auto pattern = compile(argv[i + 1]);
      if (!pattern) {
        return "bad REGEX of --expect-output";
      }
      plan.outputs.push_back({argv[i + 1], std::move(*pattern)});
      ++i;
    } else if (arg == "--expect-request" && value(1)) {
      plan.requests.emplace_back(argv[++i]);
    } else if (arg == "--expect-reply" && value(1)) {
      plan.replies.emplace_back(argv[++i]);
    } else if (arg == "--watch-stderr") {
      plan.watch_stderr = true;
    } else if (arg == "--stop-when-met") {
      plan.stop_when_met = true;
    } else if (arg == "--stops-cleanly") {
      plan.stops_cleanly = true;
    } else if (arg == "--timeout" && value(1)) {
      if (!parseNumber(std::string_view(argv[++i]), plan.timeout_seconds) || plan.timeout_seconds <= 0) {
        return "bad --timeout";
      }
    } else {
      return "unknown or incomplete option " + std::string(arg);
    }
  }
  return plan.command.empty() ? "no program after --" : "";
}

// A token of the real shape: digits, ':', 35 of [A-Za-z0-9_-].
std::string randomToken() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device device;
  // kChars has 64 characters, so any picks an index from 0 to 63. digit starts at 1, so the number
  // before the colon has no leading zero.
  std::uniform_int_distribution<std::size_t> digit(1, 9), any(0, kChars.size() - 1);
  std::string token;
  for (int i = 0; i < 9; ++i) {
    token += static_cast<char>('0' + digit(device));
  }
  token += ':';
  for (int i = 0; i < 35; ++i) {
    token += kChars[any(device)];
  }
  return token;
}

// Fills $1 in an update. With the pattern "message (\d+)" and the line "sent message 42", each $1
// becomes 42; a pattern without a group inserts the whole match. The search resumes behind the
// inserted text, so a group that itself contains "$1" cannot make the loop run forever.
std::string replaceGroup(std::string text, const std::smatch& match) {
  const std::string group = match.size() > 1 ? match[1].str() : match[0].str();
  for (auto at = text.find("$1"); at != std::string::npos; at = text.find("$1", at + group.size())) {
    text.replace(at, 2, group);
  }
  return text;
}

// The environment of the program: ours, minus any LARKWIRE_ setting, plus the stand-in's
// settings (without its control key), the token and the plan's own variables.
std::vector<std::string> childEnvironment(const larkwire::standin::Server& server, const std::string& token,
                                          const Plan& plan) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LARKWIRE_")) {
      env.emplace_back(*e);
    }
  }
  std::istringstream settings(server.Settings());
  for (std::string line; std::getline(settings, line);) {
    if (line.starts_with("LARKWIRE_") && !line.starts_with("LARKWIRE_STANDIN_CONTROL_KEY=")) {
      env.push_back(line);
    }
  }
  env.push_back("LARKWIRE_BOT_TOKEN=" + token);
  env.insert(env.end(), plan.env.begin(), plan.env.end());
  return env;
}

// Passes one output line through, checks the expectations and fires the next trigger.
void watchLine(const std::string& line, Plan& plan, std::size_t& next_trigger, larkwire::standin::Server& server) {
  std::cout << line << '\n' << std::flush;
  for (auto& e : plan.outputs) {
    if (!e.met && std::regex_search(line, e.pattern)) {
      e.met = true;
    }
  }
  // The match holds iterators into line, so line has to outlive it; the update is therefore built
  // before this function returns.
  std::smatch match;
  // Only the trigger that is next in order is tried, and a line fires at most one. With triggers A
  // and B, a line matching B while A still waits has no effect, and a later line must match B
  // again.
  if (next_trigger < plan.triggers.size() && std::regex_search(line, match, plan.triggers[next_trigger].pattern)) {
    if (server.PushUpdate(replaceGroup(plan.triggers[next_trigger].update, match)) < 0) {
      std::cerr << "example-driver: the stand-in refused a triggered update\n";
    }
    ++next_trigger;
  }
}

// The expectations on what the service received and kept that do not hold yet.
std::vector<std::string> unmetServiceExpectations(const Plan& plan, const larkwire::standin::Server& server) {
  std::vector<std::string> unmet;
  const auto received = server.Requests();
  for (const auto& method : plan.requests) {
    bool seen = false;
    for (const auto& r : received) {
      // A request made with another token does not count, even when its method is the right one.
      seen = seen || (r.TokenMatched && r.BotMethod == method);
    }
    if (!seen) {
      unmet.push_back("the service never received " + method);
    }
  }
  const auto messages = server.Messages();
  for (const auto& text : plan.replies) {
    bool seen = false;
    for (const auto& m : messages) {
      // A nonzero ReplyToMessageID marks a reply; the same text sent as a plain message does not
      // meet the expectation.
      seen = seen || (m.FromBot && m.Kind == "text" && m.Text == text && m.ReplyToMessageID != 0);
    }
    if (!seen) {
      unmet.push_back("the bot never replied " + text);
    }
  }
  return unmet;
}

bool allMet(const Plan& plan, const larkwire::standin::Server& server) {
  for (const auto& e : plan.outputs) {
    if (!e.met) {
      return false;
    }
  }
  return unmetServiceExpectations(plan, server).empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::cout << kUsage
              << "Starts a stand-in, runs PROGRAM with LARKWIRE_BOT_TOKEN, LARKWIRE_API_URL, LARKWIRE_CA_FILE\n"
                 "and LARKWIRE_CHAT_ID set to it, and fails unless every expectation is met.\n";
    return 0;
  }
  Plan plan;
  if (std::string problem = parseArgs(argc, argv, plan); !problem.empty()) {
    std::cerr << "example-driver: " << problem << '\n' << kUsage;
    return 2;
  }
  const std::string token = randomToken();
  auto [server, err] = larkwire::standin::Server::Start({.Token = token});
  if (err) {
    return fail("cannot start the stand-in: " + err.message());
  }
  // Faults and queued updates go in before the fork, so that the program's first calls already
  // meet them.
  for (auto& fault : plan.faults) {
    if (larkwire::Error fault_err = server->InjectFault(fault)) {
      return fail("bad fault: " + fault_err.message());
    }
  }
  for (auto& update : plan.pushes) {
    if (server->PushUpdate(update) < 0) {
      return fail("the stand-in refused the update " + update);
    }
  }

  std::vector<std::string> env = childEnvironment(*server, token, plan);
  std::filesystem::path scratch_dir;
  if (plan.scratch_bytes >= 0) {
    char dir_template[] = "/tmp/larkwire-example.XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) {
      return fail("cannot make a scratch directory");
    }
    scratch_dir = dir_template;
    const std::string path = (scratch_dir / "scratch.bin").string();
    std::ofstream out(path, std::ios::binary);
    // The fixed seed gives the same bytes on every run, so a run can be repeated with an identical
    // file.
    std::mt19937 bytes(12345);
    for (std::int64_t i = 0; i < plan.scratch_bytes; ++i) {
      out.put(static_cast<char>(bytes() & 0xff));
    }
    if (!out.flush()) {
      return fail("cannot write the scratch file");
    }
    env.push_back("LARKWIRE_EXAMPLE_FILE=" + path);
    for (auto& arg : plan.command) {
      if (auto at = arg.find("{scratch-file}"); at != std::string::npos) {
        // 14 is the length of "{scratch-file}". The first occurrence in each argument is replaced,
        // so "--in={scratch-file}" works as well as the bare word.
        arg.replace(at, 14, path);
      }
    }
  }

  int out_pipe[2];
  // Close-on-exec keeps both original pipe ends out of the program; the copies made by dup2 do not
  // inherit the flag and stay open as its output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    return fail("cannot make a pipe");
  }
  // execve wants null-terminated arrays of char pointers. These point into the strings of
  // plan.command and env, so neither may be changed from here until the child has called execve.
  std::vector<char*> child_argv, child_env;
  for (auto& a : plan.command) {
    child_argv.push_back(a.data());
  }
  child_argv.push_back(nullptr);
  for (auto& e : env) {
    child_env.push_back(e.data());
  }
  child_env.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    return fail("cannot fork");
  }
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    if (plan.watch_stderr) {
      ::dup2(out_pipe[1], STDERR_FILENO);
    }
    ::execve(child_argv[0], child_argv.data(), child_env.data());
    // Reached only when execve fails, since on success it does not return. The child then leaves
    // with 127, which the parent reports as a failed run.
    std::cerr << "example-driver: cannot run " << child_argv[0] << '\n';
    ::_exit(127);
  }
  ::close(out_pipe[1]);

  // Read until the program closes its output or the time limit passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(plan.timeout_seconds);
  std::size_t next_trigger = 0;
  // Holds output that has not yet ended in a newline. A read of "ab\ncd" passes "ab" to watchLine
  // and keeps "cd" for the next read to complete.
  std::string pending;
  bool timed_out = false;
  bool stopped = false;
  for (;;) {
    // The stopped flag keeps SIGTERM to a single delivery. The loop goes on reading afterwards, so
    // what the program prints while it shuts down is still watched.
    if (plan.stop_when_met && !stopped && allMet(plan, *server)) {
      ::kill(pid, SIGTERM);  // the output closes as the program ends
      stopped = true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    // A program that runs until stopped is looked at again at least every 100 ms.
    const auto slice = plan.stop_when_met ? std::min<std::int64_t>(left.count(), 100) : left.count();
    pollfd fd{.fd = out_pipe[0], .events = POLLIN, .revents = 0};
    // When the slice runs out without output, the loop starts over to check the expectations and
    // the deadline again.
    if (::poll(&fd, 1, static_cast<int>(slice)) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    // A read of 0 means that no process holds the write end any more, which is why the parent
    // closed its own copy after the fork.
    if (n <= 0) {
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      watchLine(pending.substr(0, nl), plan, next_trigger, *server);
      pending.erase(0, nl + 1);
    }
  }
  // A last line without a newline still counts for the expectations and the next trigger.
  if (!pending.empty()) {
    watchLine(pending, plan, next_trigger, *server);
  }
  ::close(out_pipe[0]);
  if (timed_out) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!scratch_dir.empty()) {
    // Removed only after waitpid, when the program can no longer be reading the file.
    std::filesystem::remove_all(scratch_dir);
  }

  int failures = 0;
  // Comes before the checks of the status: after a timeout the program was ended by SIGKILL, and
  // that should not be reported as a second failure.
  if (timed_out) {
    failures += fail("the program did not finish within " + std::to_string(plan.timeout_seconds) + " seconds");
  } else if (stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) {
    // Ended as asked, unless it was to stop by itself.
    if (plan.stops_cleanly) failures += fail("the program was ended by SIGTERM instead of stopping cleanly");
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // An end by a signal is shown as a shell would show it, 128 plus the signal number: SIGKILL,
    // number 9, gives 137.
    failures += fail("the program ended with status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  }
  for (const auto& e : plan.outputs) {
    if (!e.met) {
      failures += fail("no output line matched " + e.text);
    }
  }
  // Checked afresh after the program has ended, so a request made just before its exit still
  // counts.
  for (const auto& problem : unmetServiceExpectations(plan, *server)) {
    failures += fail(problem);
  }
  // A trigger left over means that the expected line never came in its turn, so the part of the
  // scenario behind it was not exercised.
  if (next_trigger < plan.triggers.size()) {
    failures += fail("not every --push-on fired");
  }
  return failures == 0 ? 0 : 1;
}
