/*
 * Runs a table of named scenarios chosen on the command line and reports them in the style of a
 * test tool. Arguments are parsed first, then the table is checked, then the names are matched,
 * and only after that does a scenario run, so a mistake in any of these runs nothing. Each
 * scenario gets its own Context, which collects log lines and a failed flag under a mutex; the
 * runner reads both once the scenario returns. The exit status is 0 for success, 1 for a failed
 * scenario and 2 for a bad command line, table or expression.
 */
#include "runner.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "settings.hpp"

namespace larkwire::scenarios {

// The flag is only ever raised, so a later step cannot turn a failed scenario back into a passing
// one.
void Context::markFailed() noexcept {
  std::lock_guard lock(mutex_);
  failed_ = true;
}

bool Context::failed() const noexcept {
  std::lock_guard lock(mutex_);
  return failed_;
}

// Returns a copy made under the lock, so the caller can go through the lines while another thread
// is still recording.
std::vector<LogLine> Context::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Keeps only the part of the path after the last slash, so "scenarios/bot_test.cpp" is logged as
// "bot_test.cpp" and the output does not depend on the build directory. A name without a slash
// stays whole.
void Context::record(std::string text, const std::source_location& where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::lock_guard lock(mutex_);
  log_.push_back({std::string(file), where.line(), std::move(text)});
  // Set under the same lock as the new line, so no reader sees the line without the failure.
  failed_ = true;
}

// The steady clock does not jump when the system time is changed. Its value has no meaning as a
// date; only the difference between two readings does.
std::chrono::nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

namespace {

constexpr std::string_view kUsage =
    "usage: larkwire-scenarios [-run REGEX] [-v] [-list REGEX]\n"
    "  -run REGEX   run only the scenarios whose name the regular expression matches anywhere\n"
    "  -v           report every scenario as it runs, not only the failed ones\n"
    "  -list REGEX  print the names that the expression matches, in table order, and run nothing\n"
    "  -h, -help    print this help and run nothing\n"
    "\n"
    "Settings come from the environment; a scenario that needs one that is unset fails\n"
    "with a message naming it, and the others still run. Start the program in the\n"
    "directory that holds tests/ (the sample files).\n";

// The settings' part of the help: one line per variable, names aligned.
std::string settingsHelp() {
  std::size_t width = 0;
  for (const auto& d : kSettingDocs) width = std::max(width, d.Name.size());
  std::string out = "\nenvironment:\n";
  for (const auto& d : kSettingDocs) {
    // Pads each name to the longest one plus two spaces: with a width of 9, a name of 5 characters
    // gets 9 - 5 + 2 = 6. The first loop has found the maximum, so the subtraction cannot go below
    // zero.
    out.append("  ").append(d.Name).append(width - d.Name.size() + 2, ' ').append(d.Meaning).append("\n");
  }
  return out;
}

struct Options {
  std::string run;                  // empty: every scenario
  std::optional<std::string> list;  // set: print the matching names instead of running
  bool verbose = false;
  bool help = false;
};

// The flags: one or two dashes, then "-name=value" or "-name value" for -run
// and -list, "-v" or "-v=BOOL" for the switch; each also under a "-test."
// prefix (-test.v, -test.run). A boolean is 1, t, T, true, TRUE, True or the
// same forms of false.
std::optional<bool> parseBool(std::string_view s) {
  // Only these exact spellings count, so "yes" or "tRUE" gives nullopt, which the caller reports
  // as an invalid value instead of taking it as false.
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == no) return false;
  }
  return std::nullopt;
}

// Returns the error line for a bad command line, or "" when it parsed.
std::string parseOptions(std::span<const std::string_view> args, Options& opts) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A bare "--" ends the flags. As the program takes no other arguments, anything after it is an
    // error.
    if (arg == "--") {
      if (i + 1 < args.size()) return "unexpected argument: " + std::string(args[i + 1]);
      break;
    }
    // An empty argument and a lone "-" are refused here too, so there is at least one character
    // after the first dash below.
    if (arg.size() < 2 || arg[0] != '-') return "unexpected argument: " + std::string(arg);
    std::string_view flag = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    // Splits at the first equals sign only, so "-run=a=b" keeps "a=b" as its value. "-run=" gives
    // an empty value, which differs from none and does not take the next argument.
    if (auto eq = flag.find('='); eq != std::string_view::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    // The prefix is dropped for the comparison, while flag keeps it so that messages repeat what
    // was typed.
    std::string_view name = flag.starts_with("test.") ? flag.substr(5) : flag;
    if (name == "run" || name == "list") {
      if (!value) {
        if (i + 1 == args.size()) return "flag needs an argument: -" + std::string(flag);
        // The next argument is taken whatever it looks like, so "-run -v" uses "-v" as the
        // expression and does not turn on the switch.
        value = args[++i];
      }
      (name == "run" ? opts.run : opts.list.emplace()) = std::string(*value);
    } else if (name == "v") {
      // The switch takes a value only after an equals sign. In "-v false" the switch is turned on
      // and "false" is then refused as an unexpected argument.
      std::optional<bool> on = value ? parseBool(*value) : std::optional<bool>(true);
      if (!on) return "invalid boolean value \"" + std::string(*value) + "\" for -" + std::string(flag);
      opts.verbose = *on;
    } else if (flag == "h" || flag == "help") {
      opts.help = true;
    } else if (!flag.empty() && flag[0] != '-') {
      return "flag provided but not defined: -" + std::string(flag);
    } else {
      // Reached when the name is empty or still begins with a dash, as in "-=x" or "---x".
      return "bad flag syntax: " + std::string(arg);
    }
  }
  return {};
}

// The reason in words of our own: std::regex_error::what() differs between libraries.
std::string_view regexReason(std::regex_constants::error_type code) {
  namespace rc = std::regex_constants;
  struct Reason {
    rc::error_type code;
    std::string_view text;
  };
  static constexpr Reason kReasons[] = {
      {rc::error_collate, "invalid collating element name"},
      {rc::error_ctype, "invalid character class name"},
      {rc::error_escape, "invalid escape or trailing backslash"},
      {rc::error_backref, "invalid back reference"},
      {rc::error_brack, "unbalanced ["},
      {rc::error_paren, "unbalanced parenthesis"},
      {rc::error_brace, "unbalanced {"},
      {rc::error_badbrace, "invalid repeat count in {}"},
      {rc::error_range, "invalid character range"},
      {rc::error_space, "out of memory"},
      {rc::error_badrepeat, "repeat operator without an operand"},
      {rc::error_complexity, "too complex to match"},
      {rc::error_stack, "too complex to match"},
  };
  for (const auto& r : kReasons) {
    if (r.code == code) return r.text;
  }
  // Covers codes beyond the table, since a standard library may define further ones.
  return "invalid expression";
}

std::string elapsedText(std::chrono::nanoseconds elapsed) {
  // A zero or negative duration is shown as "0.00s"; 1,234,000,000 nanoseconds become "1.23s".
  double seconds = elapsed.count() > 0 ? std::chrono::duration<double>(elapsed).count() : 0.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2fs", seconds);
  return buf;
}

// A text with line breaks continues on lines indented by two tabs; a final
// line break ends the text and opens no empty line.
void writeLogLine(std::ostream& out, const LogLine& line) {
  std::string_view text = line.Text;
  if (text.ends_with('\n')) text.remove_suffix(1);
  out << '\t' << line.File << ':' << line.Line << ": ";
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    // On the last piece end is npos, so the count is huge and substr cuts it to what remains. The
    // text "a\nb" is written as "a", a break with two tabs, then "b".
    out << text.substr(start, end - start);
    if (end == std::string_view::npos) break;
    out << "\n\t\t";
    start = end + 1;
  }
  out << '\n' << std::flush;
}

// Runs one scenario to its end; an exception escaping it fails it and the run goes on.
void runOne(const Scenario& scenario, Context& t) {
  try {
    // The handlers catch only what is thrown on this thread; an exception escaping a thread that
    // the scenario started still ends the program.
    scenario.Run(t);
  } catch (const std::exception& e) {
    t.reportError(std::string("scenario ended by an exception: ") + e.what());
  } catch (...) {
    t.reportError("scenario ended by an exception of unknown type");
  }
}

}  // namespace

int runScenarios(std::span<const Scenario> table, std::span<const std::string_view> args, const RunnerIO& io) {
  Options opts;
  if (std::string problem = parseOptions(args, opts); !problem.empty()) {
    io.Err << problem << '\n' << std::flush;
    return 2;
  }
  // Help is answered before the table and the expressions are looked at, so it works even when
  // those are bad.
  if (opts.help) {
    io.Err << kUsage << settingsHelp() << std::flush;
    return 0;
  }

  std::set<std::string_view> names;
  for (const auto& s : table) {
    // The insertion fails for a name already present. Names must be unique because they are how
    // scenarios are selected and reported.
    if (!names.insert(s.Name).second || s.Run == nullptr) {
      io.Err << "bad scenario table: row \"" << s.Name << "\" is " << (s.Run ? "a duplicate" : "without a function")
             << '\n'
             << std::flush;
      return 2;
    }
  }

  // Everything is selected before anything runs, so a bad expression runs nothing.
  std::vector<const Scenario*> selected;
  try {
    // -list takes precedence over -run when both are given. The default empty expression matches
    // every name, which is how a run without flags selects the whole table.
    std::regex pattern(opts.list.value_or(opts.run), std::regex::ECMAScript);
    for (const auto& s : table) {
      // Searches for a match anywhere in the name, so "Photo" also selects
      // TestGetUserProfilePhotos; anchors such as "^TestGetFile$" pick a single one. Searching may
      // throw as well, hence its place inside the try.
      if (std::regex_search(s.Name.begin(), s.Name.end(), pattern)) selected.push_back(&s);
    }
  } catch (const std::regex_error& e) {
    io.Err << "invalid regular expression for " << (opts.list ? "-list" : "-run") << ": " << regexReason(e.code())
           << '\n'
           << std::flush;
    return 2;
  }
  if (opts.list) {
    for (const auto* s : selected) io.Out << s->Name << '\n';
    io.Out << std::flush;
    return 0;
  }

  // An expression that matches nothing is a warning and still counts as success with status 0.
  if (selected.empty()) {
    io.Err << "warning: no scenarios to run\n" << std::flush;
    io.Out << "PASS\n" << std::flush;
    return 0;
  }

  bool any_failed = false;
  for (const Scenario* s : selected) {
    if (opts.verbose) io.Out << "=== RUN   " << s->Name << '\n' << std::flush;
    Context t{std::string(s->Name)};
    // The hooks may be empty, so they are tested before the call. This one runs before the clock
    // is read and AfterEach after it has been read again, so their time is not counted.
    if (io.BeforeEach) io.BeforeEach(opts.verbose);
    auto start = io.Now();
    runOne(*s, t);
    auto elapsed = io.Now() - start;
    // Read once, so that AfterEach, the report line and the exit status agree even if a thread of
    // the scenario records a failure later.
    bool failed = t.failed();
    if (io.AfterEach) io.AfterEach(failed);
    any_failed = any_failed || failed;
    if (failed || opts.verbose) {
      io.Out << "--- " << (failed ? "FAIL" : "PASS") << ": " << s->Name << " (" << elapsedText(elapsed) << ")\n"
             << std::flush;
      for (const auto& line : t.log()) writeLogLine(io.Out, line);
    }
  }
  io.Out << (any_failed ? "FAIL\n" : "PASS\n") << std::flush;
  return any_failed ? 1 : 0;
}

int runMain(std::span<const Scenario> table, int argc, char** argv, std::function<void(bool verbose)> before_each,
            std::function<void(bool failed)> after_each) {
  try {
    // Skips the program name. With argc 3 the range holds argv[1] and argv[2]; with argc 0 both
    // ends are argv and the list is empty.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return runScenarios(table, args,
                        RunnerIO{.Out = std::cout,
                                 .Err = std::cerr,
                                 .BeforeEach = std::move(before_each),
                                 .AfterEach = std::move(after_each)});
  } catch (const std::exception& e) {
    // Exceptions of scenarios are already handled in runOne, so this catches those from the hooks
    // or the runner itself and ends with status 2, apart from the 1 of a failed scenario.
    std::cerr << "larkwire-scenarios: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace larkwire::scenarios
