// Decodes arbitrary bytes as every record the library reads from the service. The first
// byte picks the record; the rest is the JSON text. Decoding must never crash; where it
// succeeds, the record's JSON must decode again without error to a record that encodes to
// the same text (a round trip through the encoder is stable).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzz_support.hpp"
#include "larkwire/src/records.hpp"

namespace {

using larkwire::APIResponse;
using larkwire::Error;
using larkwire::fuzz::check;
namespace detail = larkwire::detail;

// Encodes a decoded record, decodes that JSON again and checks both encode alike.
template <class T>
void roundTrip(const T& first) {
  auto [json, err] = detail::encode(first);
  check(!err, "a decoded record does not encode", err.message());
  T second;
  Error again = detail::decode(json, second);
  check(!again, "a record's own JSON does not decode", again.message() + " in " + json);
  auto [json2, err2] = detail::encode(second);
  check(!err2 && json2 == json, "a record's JSON changes in a round trip", json + "\n  became " + json2);
}

template <class T>
void decodeOne(std::string_view text) {
  T value;
  const Error err = detail::decode(text, value);
  static_cast<void>(detail::debugString(value));  // the debug rendering of any outcome
  if (err) {
    check(!err.message().empty(), "a decode error without text");
    static_cast<void>(detail::encode(value));  // what decoded before the error still encodes
    return;
  }
  roundTrip(value);
}

// An answer envelope with its result read as T in the same parse.
template <class T>
void decodeAnswerOf(std::string_view text) {
  APIResponse env;
  T result;
  const Error err = detail::decodeAnswer(text, env, &result);
  static_cast<void>(detail::debugString(env));
  if (err) {
    return;
  }
  roundTrip(env);
  if constexpr (!std::is_same_v<T, detail::UpdateBatch>) {
    roundTrip(result);
  } else {
    check(result.updates.size() == result.identified.size(), "a batch with a flag missing per update");
  }
  APIResponse alone;  // the envelope alone decodes as it does with a result
  const Error alone_err = detail::decodeAnswer(text, alone);
  check(!alone_err, "an answer decodes with a result but not alone", alone_err.message());
  check(detail::encode(alone).value == detail::encode(env).value, "the envelope differs when decoded alone");
}

using Decoder = void (*)(std::string_view);

constexpr Decoder kDecoders[] = {
    decodeOne<larkwire::Update>,
    decodeOne<larkwire::Message>,
    decodeOne<larkwire::User>,
    decodeOne<larkwire::Chat>,
    decodeOne<larkwire::File>,
    decodeOne<larkwire::UserProfilePhotos>,
    decodeOne<APIResponse>,
    decodeOne<larkwire::ResponseParameters>,
    decodeOne<larkwire::MessageEntity>,
    decodeOne<larkwire::PhotoSize>,
    decodeOne<larkwire::Audio>,
    decodeOne<larkwire::Document>,
    decodeOne<larkwire::Animation>,
    decodeOne<larkwire::Game>,
    decodeOne<larkwire::Sticker>,
    decodeOne<larkwire::Video>,
    decodeOne<larkwire::VideoNote>,
    decodeOne<larkwire::Voice>,
    decodeOne<larkwire::Contact>,
    decodeOne<larkwire::Location>,
    decodeOne<larkwire::Venue>,
    decodeOne<larkwire::InlineQuery>,
    decodeOne<larkwire::ChosenInlineResult>,
    decodeOne<larkwire::CallbackQuery>,
    decodeOne<std::vector<larkwire::Update>>,
    decodeOne<std::vector<larkwire::MessageEntity>>,
    decodeAnswerOf<larkwire::User>,
    decodeAnswerOf<larkwire::Message>,
    decodeAnswerOf<detail::UpdateBatch>,
    decodeAnswerOf<larkwire::File>,
    decodeAnswerOf<larkwire::UserProfilePhotos>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  constexpr std::size_t kCount = sizeof kDecoders / sizeof kDecoders[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  kDecoders[data[0] % kCount](text);
  return 0;
}
