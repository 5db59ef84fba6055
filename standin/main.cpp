// larkwire-standin: runs the stand-in Bot API service until SIGINT or SIGTERM.
//
// The token comes from LARKWIRE_BOT_TOKEN or --token-file, never from the command line,
// where other users of the machine could read it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "larkwire/standin/server.hpp"

namespace {

// Goes to stdout with exit status 0 for --help, and to stderr with status 2 when usage() reports a
// problem.
constexpr char kUsage[] =
    "usage: larkwire-standin [--host ADDRESS] [--port N] [--no-tls] [--cert FILE --key FILE]\n"
    "                        [--chat-id N] [--group-chat-id N] [--token-file PATH] [--settings FILE]\n"
    "                        [--no-control]"
    " [--no-webhook-delivery] [--webhook-ca FILE] [--help]\n"
    "\n"
    "Runs a stand-in Bot API service until SIGINT or SIGTERM.\n"
    "  --host ADDRESS     address to listen on (default 127.0.0.1)\n"
    "  --port N           port to listen on (default 0: a free one)\n"
    "  --no-tls           serve plain HTTP instead of HTTPS\n"
    "  --cert, --key      PEM certificate chain and key to serve instead of a generated pair\n"
    "  --chat-id N        id of the private chat and its user (default 100000001)\n"
    "  --group-chat-id N  id of the forum group, negative (default -1001000000001)\n"
    "  --token-file PATH  read the bot token from the first line of PATH\n"
    "  --settings FILE    once listening, write the client settings (KEY=VALUE lines) to FILE;\n"
    "                     it appears whole, and is removed again on exit\n"
    "  --no-control       do not serve the control endpoint (/control/...: 404)\n"
    "  --no-webhook-delivery  keep updates queued even while a loopback webhook is set\n"
    "  --webhook-ca FILE  PEM file to trust for an HTTPS webhook set without a certificate\n"
    "The token is read from LARKWIRE_BOT_TOKEN unless --token-file is given; the control key\n"
    "from LARKWIRE_STANDIN_CONTROL_KEY, or drawn at random.\n";

// Callers return its result straight from main, so a wrong command line exits with 2, while a
// failure at run time (unreadable token file, failed start, unwritable settings) exits with 1. An
// empty problem prints the usage text alone.
int usage(std::string_view problem) {
  if (!problem.empty()) std::cerr << "larkwire-standin: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

template <class T>
bool parseNumber(std::string_view text, T& out) {
  // from_chars takes no leading space or "+", and reports a value that does not fit T through ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up: "80x" parses as 80 but stops at "x", so it is refused. By then
  // out already holds 80, so callers must not use it after false.
  return ec == std::errc{} && end == text.data() + text.size();
}

// False means only that the file could not be opened. An empty file gives true with an empty
// token, which main refuses later as a missing token.
bool readTokenFile(const std::string& path, std::string& token) {
  std::ifstream in(path);
  if (!in) return false;
  // Only the first line counts. The loop below strips the "\r" of a CRLF file and trailing blanks,
  // which would otherwise become part of the token.
  std::getline(in, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  return true;
}

// Writes FILE.tmp, then renames it, so FILE appears only complete. 0600: it holds the control key.
bool writeSettings(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays within one directory and
  // replaces an older settings file in one step.
  const std::string tmp = path + ".tmp";
  // O_TRUNC reuses a leftover temporary file, and O_NOFOLLOW makes the open fail if that name is a
  // symbolic link.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t off = 0;
  // write may take fewer bytes than asked, so off advances by what was accepted; an early break
  // leaves off short of the size, which the check below turns into a failure.
  while (off < text.size()) {
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the final name does not come to point at
  // contents still unwritten.
  const bool ok = off == text.size() && ::fsync(fd) == 0;
  // The order matters: close runs first in every case, so the descriptor is not leaked, and rename
  // is reached only when the write, fsync and close all succeeded.
  if (::close(fd) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  larkwire::standin::Options options;
  std::string token_file, settings_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances the loop's own i, so the next pass skips the value. The next argument is taken
    // whatever it looks like: "--host --no-tls" makes "--no-tls" the host. The view points into
    // argv, which outlives it.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--no-tls") {
      options.TLS = false;
    } else if (arg == "--no-control") {
      options.Control = false;
    } else if (arg == "--no-webhook-delivery") {
      options.DeliverWebhooks = false;
    } else if (arg == "--webhook-ca") {
      if (!value(v)) return usage("--webhook-ca needs a file");
      options.WebhookCAFile = v;
    } else if (arg == "--host") {
      if (!value(v)) return usage("--host needs an address");
      options.Host = v;
    } else if (arg == "--port") {
      // Evaluated left to right: the range is tested only once a number was parsed, so 70000 fits
      // an int but is still refused here.
      if (!value(v) || !parseNumber(v, options.Port) || options.Port < 0 || options.Port > 65535) {
        return usage("--port needs a number 0..65535");
      }
    } else if (arg == "--chat-id") {
      // Zero is refused because in Options it stands for the default id.
      if (!value(v) || !parseNumber(v, options.ChatID) || options.ChatID == 0) {
        return usage("--chat-id needs a non-zero number");
      }
    } else if (arg == "--group-chat-id") {
      if (!value(v) || !parseNumber(v, options.GroupChatID) || options.GroupChatID >= 0) {
        return usage("--group-chat-id needs a negative number");
      }
    } else if (arg == "--cert") {
      if (!value(v)) return usage("--cert needs a file");
      options.CertFile = v;
    } else if (arg == "--key") {
      if (!value(v)) return usage("--key needs a file");
      options.KeyFile = v;
    } else if (arg == "--token-file") {
      if (!value(v)) return usage("--token-file needs a path");
      token_file = v;
    } else if (arg == "--settings") {
      if (!value(v)) return usage("--settings needs a file");
      settings_file = v;
    } else if (arg == "--token") {
      // Has its own branch so the user learns where the token belongs instead of getting "unknown
      // argument".
      return usage("the token is not taken from the command line: set LARKWIRE_BOT_TOKEN or use --token-file");
    } else {
      return usage("unknown argument \"" + std::string(arg) + "\"");
    }
  }
  // Comparing the two empty() results is true when exactly one of the files was given. Both pair
  // checks wait until the loop ends, so the order of the flags does not matter.
  if (options.CertFile.empty() != options.KeyFile.empty()) return usage("--cert and --key go together");
  if (!options.CertFile.empty() && !options.TLS) return usage("--cert and --key cannot go with --no-tls");

  // A token file wins over the environment variable, which is then not read at all.
  if (!token_file.empty()) {
    if (!readTokenFile(token_file, options.Token)) {
      std::cerr << "larkwire-standin: cannot read the token file " << token_file << "\n";
      return 1;
    }
  } else if (const char* env = std::getenv("LARKWIRE_BOT_TOKEN"); env != nullptr) {
    options.Token = env;
  }
  if (options.Token.empty()) return usage("no token: set LARKWIRE_BOT_TOKEN or use --token-file");
  // A variable that is set but empty counts as unset, leaving ControlKey empty so that Start draws
  // a random one.
  if (const char* key = std::getenv("LARKWIRE_STANDIN_CONTROL_KEY"); key != nullptr && *key != '\0') {
    options.ControlKey = key;
  }

  // Blocked before any thread starts, so only sigwait below ever receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Start gets a copy, so options keeps what the user supplied; the key printed further down
  // depends on that difference.
  auto [server, err] = larkwire::standin::Server::Start(options);
  if (err) {
    std::cerr << "larkwire-standin: " << err << "\n";
    return 1;
  }
  // Written only after Start, when the actual port and key are known. On failure the return
  // destroys server, which stops the service.
  if (!settings_file.empty() && !writeSettings(settings_file, server->Settings())) {
    std::cerr << "larkwire-standin: cannot write the settings file " << settings_file << "\n";
    return 1;
  }
  std::cerr << "larkwire-standin: listening on " << server->BaseURL() << std::endl;
  if (options.Control) {
    // A key drawn for this run goes into the address; a key of the user's own stays theirs.
    const std::string key =
        options.ControlKey.empty() ? server->Options().ControlKey : "<LARKWIRE_STANDIN_CONTROL_KEY>";
    std::cerr << "larkwire-standin: chat page at " << server->BaseURL() << "/page/?key=" << key << std::endl;
  }

  int received = 0;
  // A signal that arrived during startup stays pending while blocked, so sigwait returns at once
  // for it.
  sigwait(&signals, &received);
  server->Stop();
  if (!settings_file.empty()) ::unlink(settings_file.c_str());
  std::cerr << "larkwire-standin: stopped\n";
  return 0;
}
