// examples/common/help.hpp: the examples' answer to -h and --help.
#pragma once

#include <iostream>
#include <string_view>

namespace example {

/// True, after printing the usage line, what the program does and the settings it reads
/// on standard output, when the only argument is -h or --help: the caller then exits 0,
/// before it asks for a token or touches the network.
inline bool answeredHelp(int argc, char** argv, std::string_view usage, std::string_view what,
                         std::string_view settings = {}) {
  if (argc != 2) return false;
  const std::string_view arg = argv[1];
  if (arg != "-h" && arg != "--help") return false;
  std::cout << "usage: " << usage << "\n\n"
            << what << "\n\n"
            << "Settings, from the environment:\n"
            << "  LARKWIRE_BOT_TOKEN   the bot's token (required)\n"
            << "  LARKWIRE_API_URL     the service's base URL (default https://api.telegram.org)\n"
            << "  LARKWIRE_CA_FILE     a PEM file of the CA to trust instead of the system's (the stand-in's)\n"
            << settings;
  return true;
}

}  // namespace example
