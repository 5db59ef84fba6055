// Internal side of the shared logger: secret masking and log-safe rendering.
#pragma once

#include <string>
#include <string_view>

namespace larkwire::detail {

/// What a masked secret is shown as.
inline constexpr std::string_view kRedacted = "<redacted>";

/// Registers a secret (a bot token) that the logger masks in every line from now on.
void addLogSecret(const std::string& secret);
/// Withdraws one registration of a secret.
void removeLogSecret(const std::string& secret);

/// Returns text with every occurrence of secret replaced by kRedacted.
std::string redact(std::string_view text, std::string_view secret);

/// Returns text with CR, LF, tab and the other control bytes written as escapes,
/// so that text from the network can never start a new log line.
std::string escapeControlBytes(std::string_view text);

}  // namespace larkwire::detail
