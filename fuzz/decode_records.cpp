// Decodes arbitrary bytes as every record the library reads from the service. The first
// byte picks the record; the rest is the JSON text. Decoding must never crash; where it
// succeeds, the record's JSON must decode again without error to a record that encodes to
// the same text (a round trip through the encoder is stable). Every text decodes alike
// both ways, the walk over the text and the parsed document: to records whose
// JSON says the same (an object of a kind this version does not model is kept as its bytes
// on the walk, and minified from the parsed document).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fuzz_support.hpp"
#include "larkwire/src/answer_decode.hpp"
#include "larkwire/src/json_reader.hpp"
#include "larkwire/src/record_debug.hpp"
#include "larkwire/src/record_decode.hpp"
#include "larkwire/src/record_encode.hpp"
#include "larkwire/types.hpp"

namespace {

using larkwire::APIResponse;
using larkwire::Error;
using larkwire::fuzz::check;
namespace detail = larkwire::detail;

// What a JSON text says: the text parsed and minified again, or the text itself when it
// does not parse.
std::string meaning(const std::string& json) {
  detail::ParsedJson parsed;
  if (detail::parseJson(json, parsed)) return json;
  return parsed.root.minified();
}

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
  T parsed;  // the parsed document gives the same
  const Error parsed_err = detail::decodeParsed(text, parsed);
  check(err.message() == parsed_err.message(), "the walk and the parsed document give different errors",
        err.message() + " | " + parsed_err.message());
  check(meaning(detail::encode(value).value) == meaning(detail::encode(parsed).value),
        "the walk and the parsed document give different records",
        detail::encode(value).value + "\n  | " + detail::encode(parsed).value);
  static_cast<void>(detail::debugString(value));  // the debug rendering of any outcome
  if (err) {
    check(!err.message().empty(), "a decode error without text");
    static_cast<void>(detail::encode(value));  // what decoded before the error still encodes
    return;
  }
  roundTrip(value);
}

// What the JSON of a decoded value says, or of a batch's updates, with its flags.
template <class T>
std::string encodedOf(const T& value) {
  if constexpr (std::is_same_v<T, detail::UpdateBatch>) {
    std::string flags;
    for (bool f : value.identified) flags += f ? '1' : '0';
    return meaning(detail::encode(value.updates).value) + flags;
  } else {
    return meaning(detail::encode(value).value);
  }
}

// The walk over the text and the parsed document decode every answer alike:
// the same envelope, the same result, the same error, with and without the
// result's raw text kept.
template <class T>
void sameOnBothRoads(std::string_view text) {
  for (auto keep : {detail::ResultText::Keep, detail::ResultText::Drop}) {
    APIResponse walked_env;
    APIResponse parsed_env;
    T walked;
    T parsed;
    const Error walked_err = detail::decodeAnswer(text, walked_env, &walked, keep);
    const Error parsed_err = detail::decodeAnswerParsed(text, parsed_env, &parsed, keep, false);
    check(walked_err.message() == parsed_err.message(), "the walk and the parsed document give different errors",
          walked_err.message() + " | " + parsed_err.message());
    check(
        detail::encode(walked_env).value == detail::encode(parsed_env).value && walked_env.Result == parsed_env.Result,
        "the walk and the parsed document give different envelopes", walked_env.Result + " | " + parsed_env.Result);
    check(encodedOf(walked) == encodedOf(parsed), "the walk and the parsed document give different results",
          encodedOf(walked) + "\n  | " + encodedOf(parsed));
  }
}

// An answer envelope with its result read as T in the same parse.
template <class T>
void decodeAnswerOf(std::string_view text) {
  sameOnBothRoads<T>(text);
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
