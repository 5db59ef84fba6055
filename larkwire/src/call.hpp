// call.hpp: the roads BotAPI::Call shares with Send.
#pragma once

#include <memory>
#include <string_view>

#include "larkwire/bot.hpp"
#include "multipart.hpp"

namespace larkwire::detail {

/// Posts a multipart body and judges the answer by its envelope alone, the status aside;
/// the body (and every file it holds) is closed as soon as the exchange ends. With message
/// given, its "result" is decoded too; a result that does not fit is not reported.
Result<APIResponse> postMultipart(const BotAPI& bot, std::string_view endpoint, std::unique_ptr<MultipartBody> body,
                                  Message* message, const ProgressCallback* progress);

/// Sends one of today's chat, file, edit and delete configs by Send's roads, byte for byte
/// as Send sends it, and gives the answer's envelope with its raw "result".
Result<APIResponse> postToday(const BotAPI& bot, const Chattable& config);

}  // namespace larkwire::detail
